#pragma once

// Every wait of the serial protocol, at its nominal value in milliseconds.
//
// The tool runs at these values. Tests may compress all of them by one factor
// (setScale) so that long chains finish quickly; the protocol itself never
// changes a value at run time.
namespace timing {

constexpr int kFramePaceMs = 100;        // pause after each tool frame before the reply is taken
constexpr int kScanPeriodMs = 200;       // port watcher period
constexpr int kProbePollMs = 100;        // one poll of WaitForAck
constexpr int kProbePolls = 5;           // polls the probe waits for the tool
constexpr int kPortReadTimeoutMs = 500;  // read time-out set when a port is opened
constexpr int kRecallToWriteMs = 1000;   // wait between RECALL MAX LEVEL and the current write

// Scaled value of a nominal wait (the nominal value itself at the real pace).
// A compressed wait never drops below a floor (nor below its nominal value):
// the other end of the line still needs its turn on a loaded machine, and a
// reply that comes late looks like a silent device.
int ms(int nominalMs);

// Sleeps the calling thread for the scaled value of a nominal wait.
void sleep(int nominalMs);

// Test seam: multiply every wait by factor (1.0 is the real pace).
void setScale(double factor);
double scale();

} // namespace timing

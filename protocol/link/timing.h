#pragma once

// Every wait of the serial protocol, in milliseconds. The sequences hand
// them to their link (FrameLink::pause and the reply waits); the port's
// device lets them pass, a serial port in real time, the simulated tool of
// the tests at once. No value changes at run time.
namespace timing {

constexpr int kFramePaceMs = 100;      // pause after each tool frame before the reply is taken
constexpr int kScanPeriodMs = 200;     // port watcher period
constexpr int kProbePollMs = 100;      // one poll of WaitForAck
constexpr int kProbePolls = 5;         // polls the probe waits for the tool
constexpr int kRecallToWriteMs = 1000; // wait between RECALL MAX LEVEL and the current write

} // namespace timing

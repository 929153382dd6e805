#pragma once
// What the tests share that needs no window: a port object on the simulated
// tool (in this process, or over a pseudo-terminal for the tests that need
// real time), and the frames of the memory sequences.
#include "protocol/link/seriallink.h"
#include "sim/siminprocess.h"
#include "sim/simpty.h"

#include <QList>
#include <QVector>

#include <memory>

// A simulated interface tool and driver and a port object opened on it like
// the tool's own. In this process: the protocol's waits pass at once and show
// in the frame log's times.
struct SimLink
{
    SimLink();
    // A bus of several drivers behind the simulated tool.
    explicit SimLink(QVector<std::shared_ptr<SimDriver>> drivers);
    ~SimLink();
    bool ok() const { return started && port && port->isOpen(); }
    // Bytes of every tool frame the simulated tool received, in order.
    QList<QByteArray> toolFrames() const;

    SimInProcess server;
    SerialPtr port;
    bool started = false;
};

// The same over a pseudo-terminal, at the real pace (CTest label realpace).
struct PtyLink
{
    PtyLink();
    explicit PtyLink(QVector<std::shared_ptr<SimDriver>> drivers);
    ~PtyLink();
    bool ok() const { return started && port && port->isOpen(); }
    QList<QByteArray> toolFrames() const;

    SimPtyServer server;
    SerialPtr port;
    bool started = false;
};

// A gap between two frames in a pseudo-terminal device's log may come out
// shorter than the wait between them by this much: on a loaded machine the
// device can take the earlier frame late. (In this process the times are exact.)
constexpr int kLateReadToleranceMs = 30;

// The frames of one memory-location write sequence, in order.
QList<QByteArray> writeSequenceFrames(int bank, int location, int data);
// The same sequence addressed to short address a: its commands carry 2a+1,
// and a QUERY STATUS to a ends it.
QList<QByteArray> addressedWriteFrames(int a, int bank, int location, int data);
// The frames of one memory-location read sequence, in order.
QList<QByteArray> readSequenceFrames(int bank, int location);
// Three bytes.
QByteArray frame3(int a, int b, int c);
// Bytes of every tool frame a simulated tool received, in order.
QList<QByteArray> toolFrames(const SimTool& tool);
// The gaps between the frames of a log (ms), and the gap between two frames
// given by their index.
qint64 gapBetween(const QVector<SimFrame>& log, int first, int second);

// Holds whoever sends the n-th frame from now on (counting from 1) inside its
// exchange until release(): an operation caught in the middle, at a chosen
// frame, whatever the pace. The rest of the program runs on meanwhile.
class FrameGate
{
public:
    FrameGate(SimTool tool, int frame);
    ~FrameGate(); // releases, and the tool hears no more of the gate
    // Waits (handling events) until the frame's sender is held.
    bool waitReached(int timeoutMs = 10000);
    void release();

private:
    struct State;
    SimTool m_tool;
    std::shared_ptr<State> m_state;
};

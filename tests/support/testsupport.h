#pragma once

#include "sim/simpty.h"
#include "protocol/uart_drv/seriallink.h"

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

// Answers every modal message box that opens while it lives: records its
// title and text and presses `button` (OK by default). A test never leaves a
// box hanging.
class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit ModalAnswerer(QMessageBox::StandardButton button = QMessageBox::Ok,
                           QObject* parent = nullptr);
    // Answer the next boxes with these buttons, in order; then with the default.
    void queue(QMessageBox::StandardButton button) { m_queue << button; }

    QStringList titles;
    QStringList texts;
    QStringList details; // the informative text below each box's text

private:
    void poll();
    QTimer m_timer;
    QMessageBox::StandardButton m_button;
    QList<QMessageBox::StandardButton> m_queue;
};

// A simulated interface tool and driver on a pseudo-terminal, and a port
// object opened on it like the tool's own.
struct SimLink
{
    SimLink();
    // A bus of several drivers behind the simulated tool.
    explicit SimLink(QVector<std::shared_ptr<SimDriver>> drivers);
    ~SimLink();
    bool ok() const { return started && port && port->isOpen(); }
    // Bytes of every tool frame the simulated tool received, in order.
    QList<QByteArray> toolFrames() const;

    SimPtyServer server;
    SerialPtr port;
    bool started = false;
};

// A gap between two frames in a simulated device's log may come out shorter
// than the wait between them by this much: on a loaded machine the device can
// take the earlier frame late.
constexpr int kLateReadToleranceMs = 30;

// Shortens every protocol wait by a factor for the life of the object.
class TimingScale
{
public:
    explicit TimingScale(double factor);
    ~TimingScale();

private:
    double m_previous;
};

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
QList<QByteArray> toolFrames(const SimPtyServer& server);

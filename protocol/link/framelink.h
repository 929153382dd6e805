#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// How a frame's reply is waited for. Every exchange of the protocol is one
// of these; the runner (SerialLink) carries them out, so a sequence states
// what it waits for and never sleeps or reads a port itself.
struct ReplyWait
{
    enum Kind
    {
        None,  // nothing is taken: the frame is written and the exchange ends
        Pace,  // wait `ms`, then take whatever has arrived (one look)
        Polls, // take what has arrived; while nothing has and fewer than `count`
               // polls were made, wait `ms` and take again
        Read   // read up to `count` bytes: the first within `ms`, the rest within
               // `settleMs` once the first is in
    };
    Kind kind = None;
    int ms = 0;
    int count = 0;
    int settleMs = 0;

    static ReplyWait none() { return {}; }
    static ReplyWait pace(int ms) { return {Pace, ms, 0, 0}; }
    static ReplyWait polls(int count, int stepMs) { return {Polls, stepMs, count, 0}; }
    static ReplyWait read(int maxBytes, int timeoutMs, int settleMs)
    {
        return {Read, timeoutMs, maxBytes, settleMs};
    }
};

// What an exchange brought back.
struct Reply
{
    bool portFailed = false; // the port was closed, gone, or failed
    QByteArray bytes;        // the reply as received; may be empty
    qint64 writtenAt = -1;   // the link's time when the frame had been written

    bool silent() const { return !portFailed && bytes.isEmpty(); }
};

// The link every protocol sequence runs on: exchange a frame and get its
// reply, pause, and the link's time. Nothing else: no port, no clock, no
// thread. The port object (SerialLink) is the one runner of the product; its
// device keeps the time, a serial port in real milliseconds, the simulated
// tool of the tests in milliseconds that pass at once.
class FrameLink
{
public:
    // A hold on the link for several exchanges that nothing may come
    // between; released when the object goes.
    class Hold
    {
    public:
        Hold() = default;
        explicit Hold(std::shared_ptr<void> token) : m_token(std::move(token)) {}
        bool held() const { return m_token != nullptr; }
        explicit operator bool() const { return held(); }
        void release() { m_token.reset(); }

    private:
        std::shared_ptr<void> m_token;
    };

    virtual ~FrameLink() = default;

    // Sends `frame` (first dropping whatever has arrived, unless flushFirst is
    // false) and waits for its reply as `wait` says. Holds the link for its
    // own exchange. An empty frame sends nothing: the exchange only waits for
    // what comes.
    virtual Reply exchange(const QByteArray& frame, const ReplyWait& wait,
                           bool flushFirst = true) = 0;
    // Lets `ms` milliseconds of the link's time pass.
    virtual void pause(int ms) = 0;
    // The link's time in milliseconds (a steady clock).
    virtual qint64 now() const = 0;

    // Waits for the link's turn and holds it; nothing is held when the
    // calling thread was asked to stop before its turn came.
    virtual Hold hold() = 0;
    virtual bool isOpen() const = 0;
    virtual QString name() const = 0;

    // A line for the frame trace between frames, telling what a sequence
    // does about them (a location tried again, say); nothing by default.
    virtual void note(const QString& text) { (void)text; }
};

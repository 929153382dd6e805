#pragma once

#include "protocol/link/framelink.h"

#include <atomic>

// A link that counts what goes over another: every frame handed on (an
// exchange that only waits sends none) and the time since it was made. The
// phases of a long job (the scan of a bus, the broadcast write, the
// verification of each driver) measure themselves with it.
class CountingLink : public FrameLink
{
public:
    explicit CountingLink(FrameLink& link) : m_link(link), m_startMs(link.now()) {}

    Reply exchange(const QByteArray& frame, const ReplyWait& wait, bool flushFirst = true) override
    {
        if (!frame.isEmpty())
            ++m_frames;
        return m_link.exchange(frame, wait, flushFirst);
    }
    void pause(int ms) override { m_link.pause(ms); }
    qint64 now() const override { return m_link.now(); }
    Hold hold() override { return m_link.hold(); }
    bool isOpen() const override { return m_link.isOpen(); }
    QString name() const override { return m_link.name(); }

    int frames() const { return m_frames.load(); }
    qint64 elapsedMs() const { return m_link.now() - m_startMs; }

private:
    FrameLink& m_link;
    const qint64 m_startMs;
    std::atomic<int> m_frames{0};
};

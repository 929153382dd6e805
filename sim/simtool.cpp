#include "sim/simtool.h"

#include "sim/simbootloader.h"

#include <QElapsedTimer>
#include <QThread>

namespace {
constexpr quint8 kBootloaderStart = 0xFA;
constexpr int kPartialFrameDropMs = 50;
constexpr int kBlockGiveUpMs = 1000; // a bootloader stops waiting for a block after this much quiet
} // namespace

SimTool::SimTool(std::shared_ptr<SimDriver> driver)
    : SimTool(QVector<std::shared_ptr<SimDriver>>{std::move(driver)})
{
}

SimTool::SimTool(QVector<std::shared_ptr<SimDriver>> drivers)
    : d(std::make_shared<State>(std::move(drivers)))
{
}

SimTool::~SimTool() = default;

void SimTool::setLatencyMs(int ms)
{
    QMutexLocker lock(&d->lock);
    d->latencyMs = ms;
}

void SimTool::addFault(const SimFault& fault)
{
    QMutexLocker lock(&d->lock);
    d->faults.append(fault);
}

void SimTool::clearFaults()
{
    QMutexLocker lock(&d->lock);
    d->faults.clear();
}

void SimTool::setGarbledCollisions(bool on)
{
    QMutexLocker lock(&d->lock);
    d->bus.setGarbledCollisions(on);
}

void SimTool::setFrameSink(std::function<void(const SimFrame&)> sink)
{
    QMutexLocker lock(&d->lock);
    d->sink = std::move(sink);
}

QVector<SimFrame> SimTool::frameLog() const
{
    QMutexLocker lock(&d->lock);
    return d->log;
}

void SimTool::clearLog()
{
    QMutexLocker lock(&d->lock);
    d->log.clear();
}

bool SimTool::waitForFrames(int count, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        {
            QMutexLocker lock(&d->lock);
            if (d->log.size() >= count)
                return true;
        }
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(2);
    }
}

void SimTool::vanish()
{
    QMutexLocker lock(&d->lock);
    d->vanished = true;
    d->pending.clear();
}

bool SimTool::vanished() const
{
    QMutexLocker lock(&d->lock);
    return d->vanished;
}

qint64 SimTool::lineTime() const
{
    QMutexLocker lock(&d->lock);
    return d->lineMs;
}

void SimTool::letPass(int ms)
{
    if (ms <= 0)
        return;
    QMutexLocker lock(&d->lock);
    d->pauses.append({d->lineMs, ms});
    d->lineMs += ms;
}

QVector<SimTool::Pause> SimTool::pauses() const
{
    QMutexLocker lock(&d->lock);
    return d->pauses;
}

QByteArray SimTool::takeDue(qint64 nowMs)
{
    QMutexLocker lock(&d->lock);
    QByteArray out;
    for (int i = 0; i < d->pending.size();) {
        if (d->pending[i].dueMs <= nowMs) {
            out += d->pending[i].bytes;
            d->pending.remove(i);
        } else {
            ++i;
        }
    }
    return d->vanished ? QByteArray() : out;
}

qint64 SimTool::nextDueMs() const
{
    QMutexLocker lock(&d->lock);
    qint64 next = -1;
    for (const Pending& p : d->pending)
        if (next < 0 || p.dueMs < next)
            next = p.dueMs;
    return next;
}

void SimTool::lineQuiet(qint64 nowMs)
{
    QMutexLocker lock(&d->lock);
    SimBootloader* bl = d->bus.bootloader();
    if (bl && bl->pendingBlockBytes() > 0 && nowMs - d->lastRxMs > kBlockGiveUpMs) {
        bl->lineIdle();
        d->rx.clear();
    } else if (!d->rx.isEmpty() && nowMs - d->lastRxMs > kPartialFrameDropMs &&
               !(bl && bl->pendingBlockBytes() > 0)) {
        d->rx.clear();
    }
}

void SimTool::receive(const QByteArray& bytes, qint64 nowMs)
{
    QVector<SimFrame> heard;
    std::function<void(const SimFrame&)> sink;
    {
        QMutexLocker lock(&d->lock);
        d->rx += bytes;
        d->lastRxMs = nowMs;
        while (!d->rx.isEmpty() && !d->vanished) {
            SimBootloader* bl = d->bus.bootloader();
            if (bl && bl->pendingBlockBytes() > 0) {
                const int need = bl->pendingBlockBytes();
                if (d->rx.size() < need)
                    break;
                const QByteArray block = d->rx.left(need);
                d->rx.remove(0, need);
                dispatch(SimFrame::Block, block, nowMs, heard);
                continue;
            }
            if (quint8(d->rx[0]) == kBootloaderStart) {
                if (d->rx.size() < 2)
                    break;
                const int len = quint8(d->rx[1]);
                if (len < 4) {
                    d->rx.remove(0, 1);
                    continue;
                }
                if (d->rx.size() < len)
                    break;
                const QByteArray frame = d->rx.left(len);
                d->rx.remove(0, len);
                dispatch(SimFrame::Bootloader, frame, nowMs, heard);
                continue;
            }
            if (d->rx.size() < 3)
                break;
            const QByteArray frame = d->rx.left(3);
            d->rx.remove(0, 3);
            dispatch(SimFrame::Tool, frame, nowMs, heard);
        }
        sink = d->sink;
    }
    if (sink)
        for (const SimFrame& f : heard)
            sink(f);
}

// Called with the lock held.
void SimTool::dispatch(SimFrame::Kind kind, const QByteArray& frame, qint64 now,
                       QVector<SimFrame>& heard)
{
    SimFrame f;
    f.kind = kind;
    f.bytes = frame;
    f.dtr0 = d->bus.at(0).dtr0();
    f.dtr1 = d->bus.at(0).dtr1();
    f.atMs = now;

    // Every rule sees every frame (counting matchers rely on it); the first one that hits applies.
    SimFault* hit = nullptr;
    for (SimFault& rule : d->faults) {
        if (rule.times == 0 || !rule.match)
            continue;
        if (rule.match(f) && !hit)
            hit = &rule;
    }
    const SimFault::Kind faultKind = hit ? hit->kind : SimFault::NoReply;
    if (hit && hit->times > 0)
        --hit->times;

    if (hit && faultKind == SimFault::Vanish) {
        d->log.append(f);
        heard.append(f);
        d->vanished = true;
        d->pending.clear();
        return;
    }

    QByteArray reply;
    const bool forwarded = !(hit && faultKind == SimFault::FailStatus);
    if (forwarded) {
        SimBootloader* bl = d->bus.bootloader();
        switch (kind) {
        case SimFrame::Tool:
            if (hit && faultKind == SimFault::StoreOther && quint8(frame[0]) == 0xC7) {
                QByteArray stored = frame;
                stored[1] = char(hit->value);
                reply = d->bus.handleToolFrame(stored, &f.acted);
                if (reply.size() >= 2)
                    reply[1] = frame[1];
            } else {
                reply = d->bus.handleToolFrame(frame, &f.acted);
            }
            break;
        case SimFrame::Bootloader:
            reply = bl ? bl->handleFrame(frame) : QByteArray();
            break;
        case SimFrame::Block:
            reply = bl ? bl->handleBlock(frame) : QByteArray();
            break;
        }
    }
    qint64 delay = d->latencyMs;
    if (hit) {
        switch (faultKind) {
        case SimFault::NoReply:
            reply.clear();
            break;
        case SimFault::FailStatus:
            reply = QByteArray(1, char(hit->value));
            break;
        case SimFault::WrongEcho:
            if (reply.size() >= 2)
                reply[1] = char(hit->value);
            break;
        case SimFault::LateReply:
            delay = hit->value;
            break;
        case SimFault::StrayBefore:
            d->pending.append({now + delay + hit->value, hit->bytes});
            break;
        case SimFault::NoAnswerByte:
            reply = reply.left(1);
            break;
        case SimFault::StoreOther:
        case SimFault::Vanish:
            break;
        }
    }
    f.reply = reply;
    d->log.append(f);
    heard.append(f);
    if (!reply.isEmpty())
        d->pending.append({now + delay, reply});
}

#include "protocol/dali/driveroperations.h"

#include "protocol/dali/busscan.h"
#include "protocol/dali/locationretry.h"
#include "protocol/dali/memoryaccess.h"
#include "protocol/dali/toolframes.h"
#include "protocol/link/timing.h"

namespace driverops {

ProbeResult probe(FrameLink& link)
{
    const Reply r = link.exchange(toolframe::checkTool(),
                                  ReplyWait::polls(timing::kProbePolls, timing::kProbePollMs));
    if (r.portFailed)
        return r.writtenAt < 0 ? ProbeResult::NotSent : ProbeResult::PortFailure;
    if (r.bytes.isEmpty())
        return ProbeResult::Silent;
    return quint8(r.bytes.at(0)) == toolframe::kStatusOk ? ProbeResult::Tool
                                                         : ProbeResult::OtherDevice;
}

Presence queryPresence(FrameLink& link, DaliTarget target)
{
    QByteArray reply;
    if (exchangeToolFrame(link, target.commandByte(), toolframe::kQueryControlGearPresent, 3,
                          reply) == Exchange::PortFailure)
        return Presence::PortFailure;
    switch (classifyPresenceReply(reply)) {
    case PresenceReply::None:
        return Presence::Nobody;
    case PresenceReply::Present:
        return Presence::One;
    case PresenceReply::Several:
        break;
    }
    return Presence::Several;
}

bool severalDriversAnswered(FrameLink& link, const MemoryResult& failed, DaliTarget target)
{
    if (!target.isBroadcast() || failed.ok() || !failed.unclean)
        return false;
    return queryPresence(link, target) == Presence::Several;
}

namespace {
// An arc power frame (DAPC, GO TO SCENE) as one exchange, after the
// presence check of an addressed target.
DimResult arcPower(FrameLink& link, const QByteArray& frame, DaliTarget target)
{
    if (!target.isBroadcast()) {
        const Presence p = queryPresence(link, target);
        if (p == Presence::PortFailure)
            return DimResult::PortFailure;
        if (p == Presence::Nobody)
            return DimResult::NoDriver;
    }
    QByteArray reply;
    switch (exchangeToolFrame(link, quint8(frame[0]), quint8(frame[1]), quint8(frame[2]), reply)) {
    case Exchange::Reply:
        return DimResult::Sent;
    case Exchange::NoReply:
        return DimResult::ToolSilent;
    case Exchange::PortFailure:
        break;
    }
    return DimResult::PortFailure;
}
} // namespace

DimResult dimLevel(FrameLink& link, int level, DaliTarget target)
{
    return arcPower(link, toolframe::dapc(level, target), target);
}

DimResult goToScene(FrameLink& link, int scene, DaliTarget target)
{
    return arcPower(link, toolframe::goToScene(scene, target), target);
}

bool recallMaxLevel(FrameLink& link, DaliTarget target)
{
    // The frame, its pace, then the rest of the second with the link free.
    const Reply r =
        link.exchange(toolframe::recallMaxLevel(target), ReplyWait::pace(timing::kFramePaceMs));
    link.pause(timing::kRecallToWriteMs - timing::kFramePaceMs);
    return !r.portFailed;
}

namespace {
bool cancelled(const Control& c)
{
    return c.cancelled && c.cancelled();
}

void report(const Control& c, int done, int total)
{
    if (c.progress)
        c.progress(done, total);
}
} // namespace

TransferResult readCells(FrameLink& link, const QVector<MemoryCell>& cells, const Control& control,
                         DaliTarget target)
{
    TransferResult r;
    LocationRetry retry(link, control, target, r);
    for (const MemoryCell& cell : cells) {
        if (cancelled(control)) {
            r.outcome = TransferResult::Cancelled;
            r.failedCell = cell;
            return r;
        }
        MemoryResult m;
        for (;;) {
            m = readLocation(link, cell.bank, cell.location, target);
            if (m.ok() && m.value() >= 0)
                break;
            int status = m.ok() ? memstatus::kNoReply : m.status();
            if (!retry.again(cell, status, QStringLiteral("read"))) {
                r.outcome = TransferResult::Failed;
                r.status = status;
                r.failedCell = cell;
                return r;
            }
        }
        r.values.insert(cell, m.value());
        report(control, ++r.done, cells.size());
    }
    return r;
}

bool oneDriverAnswers(FrameLink& link, const QVector<MemoryCell>& cells, DaliTarget target,
                      TransferResult& stopped)
{
    if (!target.isBroadcast() || cells.isEmpty())
        return true;
    const Presence p = queryPresence(link, target);
    if (p == Presence::One)
        return true;
    stopped = TransferResult();
    stopped.outcome = TransferResult::Failed;
    stopped.status = p == Presence::PortFailure ? memstatus::kPortError : memstatus::kNoReply;
    stopped.failedCell = cells.first();
    stopped.severalDrivers = p == Presence::Several;
    stopped.noDriver = p == Presence::Nobody;
    return false;
}

TransferResult readCellsOfOne(FrameLink& link, const QVector<MemoryCell>& cells,
                              const Control& control, DaliTarget target)
{
    TransferResult stopped;
    if (!oneDriverAnswers(link, cells, target, stopped))
        return stopped;
    return readCells(link, cells, control, target);
}

TransferResult writeCells(FrameLink& link, const QVector<MemoryWrite>& writes,
                          const Control& control, DaliTarget target)
{
    TransferResult r;
    LocationRetry retry(link, control, target, r);
    for (const MemoryWrite& w : writes) {
        if (cancelled(control)) {
            r.outcome = TransferResult::Cancelled;
            r.failedCell = w.cell;
            return r;
        }
        if (w.recallMaxLevelFirst && !recallMaxLevel(link, target)) {
            r.outcome = TransferResult::Failed;
            r.status = memstatus::kPortError;
            r.failedCell = w.cell;
            r.recallFailed = true;
            return r;
        }
        // A retry is the whole sequence again, unlock included: the value is
        // the same, and a write that did land is only stored once more. The
        // second after RECALL MAX LEVEL has long passed by then.
        for (;;) {
            const MemoryResult m =
                writeLocation(link, w.cell.bank, w.cell.location, w.value, target);
            if (m.ok())
                break;
            int status = m.status();
            if (!retry.again(w.cell, status, QStringLiteral("write"))) {
                r.outcome = TransferResult::Failed;
                r.status = status;
                r.failedCell = w.cell;
                // Refused by the driver, or by several at once? Only a
                // broadcast can meet several, and one query tells (unless the
                // retry asked it already).
                if (target.isBroadcast() && r.status != memstatus::kPortError &&
                    !retry.presenceAsked())
                    r.severalDrivers = queryPresence(link, target) == Presence::Several;
                return r;
            }
        }
        report(control, ++r.done, writes.size());
    }
    return r;
}

ReadBack readBackOf(const QVector<MemoryWrite>& writes)
{
    ReadBack b;
    for (const MemoryWrite& w : writes) {
        if (!b.expected.contains(w.cell))
            b.cells.append(w.cell);
        b.expected.insert(w.cell, w.value);
    }
    return b;
}

VerifyResult verifyWrites(FrameLink& link, const QVector<MemoryWrite>& writes,
                          const Control& control, DaliTarget target)
{
    const ReadBack b = readBackOf(writes);
    VerifyResult v;
    v.transfer = readCells(link, b.cells, control, target);
    if (!v.transfer.ok())
        return v;
    for (const MemoryCell& cell : b.cells) {
        const int got = v.transfer.values.value(cell);
        if (got != b.expected.value(cell))
            v.differences.append({cell, b.expected.value(cell), got});
    }
    return v;
}

QString statusText(int status)
{
    switch (status) {
    case memstatus::kNoReply:
        return QStringLiteral("no reply, a failing reply or a value not echoed");
    case memstatus::kPortError:
        return QStringLiteral("port failure");
    default:
        return QStringLiteral("tool status %1, no clean answer (a disturbed bus, or several "
                              "drivers answering at once)")
            .arg(status);
    }
}

} // namespace driverops

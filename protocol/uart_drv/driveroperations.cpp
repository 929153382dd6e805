#include "driveroperations.h"

#include "busscan.h"
#include "memoryaccess.h"
#include "memorylocation.h"
#include "timing.h"
#include "toolframes.h"

#include <QElapsedTimer>

namespace driverops {

ProbeResult probe(SerialLink& port)
{
    SerialLink::Sequence seq = port.lockSequence();
    if (!port.isOpen() || !port.discard() || !port.write(toolframe::checkTool()))
        return ProbeResult::PortFailure;
    QByteArray reply;
    for (int poll = 0; poll < timing::kProbePolls; ++poll) {
        timing::sleep(timing::kProbePollMs);
        QByteArray more;
        if (!port.takeAvailable(more))
            return ProbeResult::PortFailure;
        reply += more;
        if (!reply.isEmpty())
            return quint8(reply.at(0)) == toolframe::kStatusOk ? ProbeResult::Tool
                                                               : ProbeResult::OtherDevice;
    }
    return ProbeResult::Silent;
}

Presence queryPresence(SerialLink& port, DaliTarget target)
{
    SerialLink::Sequence seq = port.lockSequence();
    if (!seq || !port.isOpen())
        return Presence::PortFailure;
    QByteArray reply;
    if (exchangeToolFrame(port, target.commandByte(), toolframe::kQueryControlGearPresent, 3,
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

DimResult dimLevel(SerialLink& port, int level, DaliTarget target)
{
    if (!target.isBroadcast()) {
        const Presence p = queryPresence(port, target);
        if (p == Presence::PortFailure)
            return DimResult::PortFailure;
        if (p == Presence::Nobody)
            return DimResult::NoDriver;
    }
    SerialLink::Sequence seq = port.lockSequence();
    if (!seq || !port.isOpen())
        return DimResult::PortFailure;
    const QByteArray frame = toolframe::dapc(level, target);
    QByteArray reply;
    switch (exchangeToolFrame(port, quint8(frame[0]), quint8(frame[1]), quint8(frame[2]), reply)) {
    case Exchange::Reply:
        return DimResult::Sent;
    case Exchange::NoReply:
        return DimResult::ToolSilent;
    case Exchange::PortFailure:
        break;
    }
    return DimResult::PortFailure;
}

bool recallMaxLevel(SerialLink& port, DaliTarget target)
{
    bool sent = false;
    {
        SerialLink::Sequence seq = port.lockSequence();
        sent = port.isOpen() && port.discard() && port.write(toolframe::recallMaxLevel(target));
    }
    timing::sleep(timing::kRecallToWriteMs);
    return sent;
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

TransferResult readCells(SerialLink& port, const QVector<MemoryCell>& cells, const Control& control,
                         DaliTarget target)
{
    TransferResult r;
    for (const MemoryCell& cell : cells) {
        if (cancelled(control)) {
            r.outcome = TransferResult::Cancelled;
            r.failedCell = cell;
            return r;
        }
        const MemoryResult m = readLocation(port, cell.bank, cell.location, target);
        if (!m.ok() || m.value() < 0) {
            r.outcome = TransferResult::Failed;
            r.status = m.ok() ? memstatus::kNoReply : m.status();
            r.failedCell = cell;
            return r;
        }
        r.values.insert(cell, m.value());
        report(control, ++r.done, cells.size());
    }
    return r;
}

TransferResult readCellsOfOne(SerialLink& port, const QVector<MemoryCell>& cells,
                              const Control& control, DaliTarget target)
{
    if (target.isBroadcast() && !cells.isEmpty()) {
        const Presence p = queryPresence(port, target);
        if (p != Presence::One) {
            TransferResult r;
            r.outcome = TransferResult::Failed;
            r.status = p == Presence::PortFailure ? memstatus::kPortError : memstatus::kNoReply;
            r.failedCell = cells.first();
            r.severalDrivers = p == Presence::Several;
            r.noDriver = p == Presence::Nobody;
            return r;
        }
    }
    return readCells(port, cells, control, target);
}

TransferResult writeCells(SerialLink& port, const QVector<MemoryWrite>& writes,
                          const Control& control, DaliTarget target)
{
    TransferResult r;
    for (const MemoryWrite& w : writes) {
        if (cancelled(control)) {
            r.outcome = TransferResult::Cancelled;
            r.failedCell = w.cell;
            return r;
        }
        if (w.recallMaxLevelFirst && !recallMaxLevel(port, target)) {
            r.outcome = TransferResult::Failed;
            r.status = memstatus::kPortError;
            r.failedCell = w.cell;
            r.recallFailed = true;
            return r;
        }
        const MemoryResult m = writeLocation(port, w.cell.bank, w.cell.location, w.value, target);
        if (!m.ok()) {
            r.outcome = TransferResult::Failed;
            r.status = m.status();
            r.failedCell = w.cell;
            // Refused by the driver, or by several at once? Only a broadcast
            // can meet several, and one query tells.
            if (target.isBroadcast() && r.status != memstatus::kPortError)
                r.severalDrivers = queryPresence(port, target) == Presence::Several;
            return r;
        }
        report(control, ++r.done, writes.size());
    }
    return r;
}

VerifyResult verifyWrites(SerialLink& port, const QVector<MemoryWrite>& writes,
                          const Control& control, DaliTarget target)
{
    QVector<MemoryCell> cells;
    MemoryValues expected;
    for (const MemoryWrite& w : writes) {
        if (!expected.contains(w.cell))
            cells.append(w.cell);
        expected.insert(w.cell, w.value);
    }
    VerifyResult v;
    v.transfer = readCells(port, cells, control, target);
    if (!v.transfer.ok())
        return v;
    for (const MemoryCell& cell : cells) {
        const int got = v.transfer.values.value(cell);
        if (got != expected.value(cell))
            v.differences.append({cell, expected.value(cell), got});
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
        return QStringLiteral("tool status %1, no clean answer (several drivers may have "
                              "answered at once)")
            .arg(status);
    }
}

} // namespace driverops

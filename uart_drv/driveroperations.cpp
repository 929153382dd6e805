/*
 * Carries out lists of memory reads and writes one location at a time, and sends the few broadcast
 * frames that touch no memory. The transfer loops hold no lock of their own: each location locks
 * the port for itself, so other threads can get in between two locations. Both loops return at the
 * first failure or cancellation, and the result then still tells how far they came. Verification
 * is built on the read loop and compares only once that has completed.
 */
#include "driveroperations.h"

#include "memoryaccess.h"
#include "memorylocation.h"
#include "timing.h"
#include "toolframes.h"

#include <QElapsedTimer>

namespace driverops {

ProbeResult probe(SerialLink& port)
{
    // Held through the polling too, so no other thread's frame can draw a reply that would be
    // taken for the answer to this one.
    SerialLink::Sequence seq = port.lockSequence();
    // The discard must come before the write: a byte left over from earlier traffic would
    // otherwise be judged as the reply.
    if (!port.isOpen() || !port.discard() || !port.write(toolframe::checkTool()))
        return ProbeResult::PortFailure;
    QByteArray reply;
    for (int poll = 0; poll < timing::kProbePolls; ++poll) {
        timing::sleep(timing::kProbePollMs);
        QByteArray more;
        if (!port.takeAvailable(more))
            return ProbeResult::PortFailure;
        reply += more;
        // The first byte alone decides, so polling ends as soon as anything at all has arrived.
        if (!reply.isEmpty())
            return quint8(reply.at(0)) == toolframe::kStatusOk ? ProbeResult::Tool
                                                               : ProbeResult::OtherDevice;
    }
    return ProbeResult::Silent;
}

bool sendDimLevel(SerialLink& port, int level)
{
    SerialLink::Sequence seq = port.lockSequence();
    return port.isOpen() && port.discard() && port.write(toolframe::dapc(level));
}

bool recallMaxLevel(SerialLink& port)
{
    bool sent = false;
    {
        // The inner block frees the port before the long wait, so other threads are not held up by
        // it.
        SerialLink::Sequence seq = port.lockSequence();
        sent = port.isOpen() && port.discard() && port.write(toolframe::recallMaxLevel());
    }
    timing::sleep(timing::kRecallToWriteMs);
    return sent;
}

namespace {
bool cancelled(const Control& c)
{
    // An empty function means that the caller does not want to cancel; report() treats a missing
    // progress function alike.
    return c.cancelled && c.cancelled();
}

void report(const Control& c, int done, int total)
{
    if (c.progress)
        c.progress(done, total);
}
} // namespace

TransferResult readCells(SerialLink& port, const QVector<MemoryCell>& cells, const Control& control)
{
    TransferResult r;
    for (const MemoryCell& cell : cells) {
        if (cancelled(control)) {
            r.outcome = TransferResult::Cancelled;
            return r;
        }
        const MemoryResult m = readLocation(port, cell.bank, cell.location);
        // A reply can be ok and still yield a negative value, meaning no usable one. Its own
        // status would then read as success, so kNoReply is put in its place.
        if (!m.ok() || m.value() < 0) {
            r.outcome = TransferResult::Failed;
            r.status = m.ok() ? memstatus::kNoReply : m.status();
            r.failedCell = cell;
            return r;
        }
        r.values.insert(cell, m.value());
        // Counted before it is reported: three cells give 1/3, 2/3 and 3/3.
        report(control, ++r.done, cells.size());
    }
    return r;
}

TransferResult writeCells(SerialLink& port, const QVector<MemoryWrite>& writes,
                          const Control& control)
{
    TransferResult r;
    for (const MemoryWrite& w : writes) {
        if (cancelled(control)) {
            r.outcome = TransferResult::Cancelled;
            return r;
        }
        // When the recall fails, the write is not attempted; failedCell then names the cell that
        // was to be written next.
        if (w.recallMaxLevelFirst && !recallMaxLevel(port)) {
            r.outcome = TransferResult::Failed;
            r.status = memstatus::kPortError;
            r.failedCell = w.cell;
            r.recallFailed = true;
            return r;
        }
        const MemoryResult m = writeLocation(port, w.cell.bank, w.cell.location, w.value);
        if (!m.ok()) {
            r.outcome = TransferResult::Failed;
            r.status = m.status();
            r.failedCell = w.cell;
            return r;
        }
        report(control, ++r.done, writes.size());
    }
    return r;
}

VerifyResult verifyWrites(SerialLink& port, const QVector<MemoryWrite>& writes,
                          const Control& control)
{
    QVector<MemoryCell> cells;
    MemoryValues expected;
    for (const MemoryWrite& w : writes) {
        // Writes A=5, B=7, A=9 give the cells A, B and expect A=9: each cell is read once, and the
        // later value replaces the earlier one.
        if (!expected.contains(w.cell))
            cells.append(w.cell);
        expected.insert(w.cell, w.value);
    }
    VerifyResult v;
    v.transfer = readCells(port, cells, control);
    // Nothing has been compared here, so an empty difference list means a match only when the
    // transfer is ok.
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
        return QStringLiteral("status %1").arg(status);
    }
}

} // namespace driverops

#include "protocol/dali/memoryburst.h"

#include "protocol/dali/locationretry.h"
#include "protocol/dali/memoryaccess.h"
#include "protocol/dali/toolframes.h"
#include "protocol/link/timing.h"

#include <QHash>

namespace driverops {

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

// Ends the transfer at cell; false, for the caller to return.
bool fail(TransferResult& r, const MemoryCell& cell, int status)
{
    r.outcome = TransferResult::Failed;
    r.status = status;
    r.failedCell = cell;
    return false;
}

bool stop(TransferResult& r, const MemoryCell& cell)
{
    r.outcome = TransferResult::Cancelled;
    r.failedCell = cell;
    return false;
}

// The end of the bank that starts at `begin` (burst order keeps a bank together).
template <typename T, typename CellOf> int bankEnd(const QVector<T>& list, int begin, CellOf cellOf)
{
    int i = begin + 1;
    while (i < list.size() && cellOf(list.at(i)).bank == cellOf(list.at(begin)).bank)
        ++i;
    return i;
}

const auto cellOfCell = [](const MemoryCell& c) { return c; };
const auto cellOfWrite = [](const MemoryWrite& w) { return w.cell; };

// Whether the driver moves DTR0 on with each memory access, as the first
// check of a burst found it.
enum class Stepping
{
    Unknown,
    Moves,
    Stays
};

// Whether DTR0 has moved on to `expected`: QUERY CONTENT DTR0 to the target.
// No clean answer counts as not moved.
enum class Dtr0Check
{
    Moved,
    NotMoved,
    PortFailure
};
Dtr0Check checkDtr0(FrameLink& link, DaliTarget target, int expected)
{
    QByteArray reply;
    switch (exchangeToolFrame(link, target.commandByte(), toolframe::kQueryContentDtr0, 3, reply)) {
    case Exchange::PortFailure:
        return Dtr0Check::PortFailure;
    case Exchange::NoReply:
        return Dtr0Check::NotMoved;
    case Exchange::Reply:
        break;
    }
    const bool moved = quint8(reply.at(0)) == toolframe::kStatusOk && reply.size() > 1 &&
                       quint8(reply.at(1)) == expected;
    return moved ? Dtr0Check::Moved : Dtr0Check::NotMoved;
}

// Where DTR0 stands after a run of `length` locations from `first` on a
// driver that moves it on: by one each time, up to 255, where it stays.
int dtr0AfterRun(int first, int length)
{
    return qMin(first + length, 255);
}

// The outcome of one frame: memstatus::kSuccess, or why it failed.
// Selection frames of a read (DTR0, DTR1) need some reply; every other frame
// of a write is held to the strict test of the per-location write, and where
// echo >= 0 its answer must be that value.
//
// Where the drivers' answers collide (a write to every driver of a bus at
// once), any reply of the tool will do.
int writeFrame(FrameLink& link, int address, int data, int mode, int echo, bool collide = false)
{
    QByteArray reply;
    if (collide) {
        switch (exchangeToolFrame(link, address, data, mode, reply)) {
        case Exchange::PortFailure:
            return memstatus::kPortError;
        case Exchange::NoReply:
            return memstatus::kNoReply;
        case Exchange::Reply:
            return memstatus::kSuccess;
        }
    }
    const int status = strictExchange(link, address, data, mode, reply);
    if (status != memstatus::kSuccess)
        return status;
    if (echo >= 0 && (reply.size() < 2 || quint8(reply.at(1)) != echo))
        return memstatus::kNoReply;
    return memstatus::kSuccess;
}

int selectFrame(FrameLink& link, int address, int data)
{
    QByteArray reply;
    switch (exchangeToolFrame(link, address, data, 1, reply)) {
    case Exchange::PortFailure:
        return memstatus::kPortError;
    case Exchange::NoReply:
        return memstatus::kNoReply;
    case Exchange::Reply:
        break;
    }
    return memstatus::kSuccess;
}

// READ MEMORY LOCATION at whatever DTR0 holds. As the per-location read: a
// failing status is the status, a success without an answer byte no reply.
int readFrame(FrameLink& link, DaliTarget target, int& value)
{
    QByteArray reply;
    switch (
        exchangeToolFrame(link, target.commandByte(), toolframe::kReadMemoryLocation, 3, reply)) {
    case Exchange::PortFailure:
        return memstatus::kPortError;
    case Exchange::NoReply:
        return memstatus::kNoReply;
    case Exchange::Reply:
        break;
    }
    if (quint8(reply.at(0)) != toolframe::kStatusOk)
        return quint8(reply.at(0));
    if (reply.size() < 2)
        return memstatus::kNoReply;
    value = quint8(reply.at(1));
    return memstatus::kSuccess;
}

// Where a burst stands within its bank: the next cell to do (an index into
// the burst order), the run it belongs to, and what the driver was last told.
struct BankPosition
{
    int next = 0;            // index of the next cell
    int runStart = 0;        // index of the first cell of its run
    bool fresh = true;       // the bank must be selected (and unlocked) first
    int dtr0 = -1;           // where DTR0 points, as far as the frames sent tell; -1: unknown
    bool afterQuery = false; // a write: QUERY CONTENT DTR0 went out since its last write
};

// --- Writing ---
//
// A location that fails is tried again from a bank selected and unlocked
// anew, with DTR0 set to it: whatever the lost or garbled frame did to the
// driver (DTR0 moved on or not, its write enable ended), the retry starts
// from a known state. Nothing written before it is touched again.

// One bank's burst write, on the link already held; writes[begin, end) are
// of one bank, locations ascending. `collide`: to every driver of a bus at
// once, whose answers collide (see burstWriteToAll).
bool writeBank(FrameLink& link, const QVector<MemoryWrite>& writes, int begin, int end,
               const Control& control, DaliTarget target, TransferResult& r, Stepping& stepping,
               LocationRetry& retry, bool collide = false)
{
    using namespace toolframe;
    const MemoryWrite& first = writes.at(begin);
    qint64 recallAt = -1;
    if (first.recallMaxLevelFirst) {
        // RECALL MAX LEVEL ends a write enable, so it goes before the bank's.
        const Reply recall =
            link.exchange(toolframe::recallMaxLevel(target), ReplyWait::pace(timing::kFramePaceMs));
        if (recall.portFailed) {
            r.recallFailed = true;
            return fail(r, first.cell, memstatus::kPortError);
        }
        recallAt = recall.writtenAt;
    }
    const int enable = target.commandByte();
    BankPosition at;
    at.next = at.runStart = begin;
    while (at.next < end) {
        const int i = at.next;
        const MemoryWrite& w = writes.at(i);
        if (i > begin && i == r.done && cancelled(control))
            return stop(r, w.cell);
        int status = memstatus::kSuccess;
        if (at.fresh) {
            const struct
            {
                int address, data, mode, echo;
            } unlock[] = {{kSetDtr1, w.cell.bank, 1, -1},
                          {kSetDtr0, kLockByteLocation, 1, -1},
                          {enable, kEnableWriteMemory, 2, -1},
                          {enable, kEnableWriteMemory, 1, -1},
                          {kWriteMemory, kUnlockValue, 3, kUnlockValue}};
            for (const auto& f : unlock) {
                status = writeFrame(link, f.address, f.data, f.mode, f.echo, collide);
                if (status != memstatus::kSuccess)
                    break;
            }
            // Not after the unlock: a driver that does not move DTR0 on
            // would put a run starting at location 3 into the lock byte,
            // lock the bank and refuse its next run.
            at.dtr0 = -1;
            at.fresh = status != memstatus::kSuccess;
        }
        if (status == memstatus::kSuccess &&
            (w.cell.location != at.dtr0 || stepping == Stepping::Stays))
            status = writeFrame(link, kSetDtr0, w.cell.location, 1, -1);
        if (status == memstatus::kSuccess) {
            if (recallAt >= 0) {
                const qint64 due = recallAt + timing::kRecallToWriteMs;
                const qint64 now = link.now();
                if (now < due)
                    link.pause(int(due - now));
                recallAt = -1;
            }
            status = writeFrame(link, kWriteMemory, w.value, 3, w.value, collide);
        }
        if (status == memstatus::kNoReply && at.afterQuery) {
            // QUERY CONTENT DTR0 keeps memory writes enabled (IEC 62386-102),
            // but a driver that ends them there refuses the next write:
            // writing enabled again, and that write again, once, for nothing.
            at.afterQuery = false;
            link.note(QStringLiteral("bank %1 location %2: not written after QUERY CONTENT "
                                     "DTR0; writing enabled again")
                          .arg(w.cell.bank)
                          .arg(w.cell.location));
            status = writeFrame(link, enable, kEnableWriteMemory, 2, -1);
            if (status == memstatus::kSuccess)
                status = writeFrame(link, enable, kEnableWriteMemory, 1, -1);
            if (status == memstatus::kSuccess) {
                at.dtr0 = -1;
                continue;
            }
        }
        if (status != memstatus::kSuccess) {
            if (!retry.again(w.cell, status, QStringLiteral("write")))
                return fail(r, w.cell, status);
            at.fresh = true;
            continue;
        }
        at.afterQuery = false;
        at.dtr0 = w.cell.location + 1;
        if (i == r.done)
            report(control, ++r.done, writes.size());
        at.next = i + 1;
        const bool runEnds =
            at.next == end || writes.at(at.next).cell.location != w.cell.location + 1;
        if (!runEnds)
            continue;
        const int length = at.next - at.runStart;
        if (stepping == Stepping::Unknown && length > 1) {
            const MemoryCell runFirst = writes.at(at.runStart).cell;
            switch (checkDtr0(link, target, dtr0AfterRun(runFirst.location, length))) {
            case Dtr0Check::PortFailure:
                return fail(r, writes.at(at.next - 1).cell, memstatus::kPortError);
            case Dtr0Check::Moved:
                stepping = Stepping::Moves;
                break;
            case Dtr0Check::NotMoved:
                // Every write of the run after its first landed on the run's
                // first location: the run again, location by location, and
                // so the rest of the write.
                stepping = Stepping::Stays;
                r.dtr0Stays = true;
                r.dtr0StaysAt = runFirst;
                at.next = at.runStart;
                r.done = at.runStart;
                report(control, r.done, writes.size());
                break;
            }
            at.afterQuery = true;
        }
        at.runStart = at.next;
    }
    return true;
}

// --- Reading ---
//
// A location that fails is read again with the whole per-location selection
// (DTR1 := bank, DTR0 := location) before its READ, and the burst goes on from
// there.

// One bank's burst read, on the link already held; cells[begin, end) are of
// one bank, locations ascending.
bool readBank(FrameLink& link, const QVector<MemoryCell>& cells, int begin, int end,
              const Control& control, DaliTarget target, TransferResult& r, Stepping& stepping,
              LocationRetry& retry)
{
    BankPosition at;
    at.next = at.runStart = begin;
    while (at.next < end) {
        const int i = at.next;
        const MemoryCell& cell = cells.at(i);
        if (i > begin && i == r.done && cancelled(control))
            return stop(r, cell);
        int status = memstatus::kSuccess;
        if (at.fresh) {
            status = selectFrame(link, toolframe::kSetDtr1, cell.bank);
            at.dtr0 = -1;
            at.fresh = status != memstatus::kSuccess;
        }
        if (status == memstatus::kSuccess &&
            (cell.location != at.dtr0 || stepping == Stepping::Stays))
            status = selectFrame(link, toolframe::kSetDtr0, cell.location);
        int value = 0;
        if (status == memstatus::kSuccess)
            status = readFrame(link, target, value);
        if (status != memstatus::kSuccess) {
            if (!retry.again(cell, status, QStringLiteral("read")))
                return fail(r, cell, status);
            at.fresh = true;
            continue;
        }
        at.dtr0 = cell.location + 1;
        r.values.insert(cell, value);
        if (i == r.done)
            report(control, ++r.done, cells.size());
        at.next = i + 1;
        const bool runEnds = at.next == end || cells.at(at.next).location != cell.location + 1;
        if (!runEnds)
            continue;
        const int length = at.next - at.runStart;
        if (stepping == Stepping::Unknown && length > 1) {
            const MemoryCell runFirst = cells.at(at.runStart);
            switch (checkDtr0(link, target, dtr0AfterRun(runFirst.location, length))) {
            case Dtr0Check::PortFailure:
                return fail(r, cells.at(at.runStart + 1), memstatus::kPortError);
            case Dtr0Check::Moved:
                stepping = Stepping::Moves;
                break;
            case Dtr0Check::NotMoved:
                // The run after its first location was not read where it was
                // meant to be: read it again, location by location, and so
                // the rest of the read.
                stepping = Stepping::Stays;
                r.dtr0Stays = true;
                r.dtr0StaysAt = runFirst;
                at.next = at.runStart + 1;
                break;
            }
        }
        at.runStart = at.next;
    }
    return true;
}

} // namespace

QVector<MemoryCell> burstOrder(const QVector<MemoryCell>& cells)
{
    QVector<int> banks;
    QHash<int, QMap<int, MemoryCell>> byBank;
    for (const MemoryCell& c : cells) {
        if (!byBank.contains(c.bank))
            banks.append(c.bank);
        byBank[c.bank].insert(c.location, c);
    }
    QVector<MemoryCell> order;
    for (int bank : banks)
        for (const MemoryCell& c : byBank.value(bank))
            order.append(c);
    return order;
}

QVector<MemoryWrite> burstOrder(const QVector<MemoryWrite>& writes)
{
    QVector<int> banks;
    QHash<int, QMap<int, MemoryWrite>> byBank;
    QHash<int, bool> recall;
    for (const MemoryWrite& w : writes) {
        if (!byBank.contains(w.cell.bank))
            banks.append(w.cell.bank);
        byBank[w.cell.bank].insert(w.cell.location, w);
        recall[w.cell.bank] = recall.value(w.cell.bank) || w.recallMaxLevelFirst;
    }
    QVector<MemoryWrite> order;
    for (int bank : banks) {
        bool first = true;
        for (MemoryWrite w : byBank.value(bank)) {
            w.recallMaxLevelFirst = first && recall.value(bank);
            first = false;
            order.append(w);
        }
    }
    return order;
}

TransferResult burstWriteCells(FrameLink& link, const QVector<MemoryWrite>& writes,
                               const Control& control, DaliTarget target)
{
    const QVector<MemoryWrite> order = burstOrder(writes);
    TransferResult r;
    LocationRetry retry(link, control, target, r);
    Stepping stepping = Stepping::Unknown;
    for (int begin = 0; begin < order.size();) {
        const int end = bankEnd(order, begin, cellOfWrite);
        const MemoryCell& first = order.at(begin).cell;
        if (cancelled(control)) {
            stop(r, first);
            return r;
        }
        bool written = false;
        {
            const FrameLink::Hold hold = link.hold();
            if (!hold || !link.isOpen()) {
                fail(r, first, memstatus::kPortError);
                return r;
            }
            written = writeBank(link, order, begin, end, control, target, r, stepping, retry);
            // As every addressed write: QUERY STATUS to the same driver clears
            // its write enable (also after a failure or a stop, which may have
            // left it enabled). Only a port failure counts.
            if (!target.isBroadcast() && r.status != memstatus::kPortError) {
                QByteArray reply;
                if (exchangeToolFrame(link, target.commandByte(), toolframe::kQueryStatus, 1,
                                      reply) == Exchange::PortFailure) {
                    const MemoryCell at = written ? order.at(end - 1).cell : r.failedCell;
                    fail(r, at, memstatus::kPortError);
                    return r;
                }
            }
        }
        if (!written) {
            // Refused by the driver, or by several at once? Only a broadcast
            // can meet several, and one query tells.
            if (r.outcome == TransferResult::Failed && target.isBroadcast() &&
                r.status != memstatus::kPortError && !retry.presenceAsked())
                r.severalDrivers = queryPresence(link, target) == Presence::Several;
            return r;
        }
        begin = end;
    }
    return r;
}

TransferResult burstWriteToAll(FrameLink& link, const QVector<MemoryWrite>& writes,
                               const Control& control)
{
    const QVector<MemoryWrite> order = burstOrder(writes);
    TransferResult r;
    // Collided answers tell nothing to try again or to check DTR0 with: the
    // read back of each driver does.
    Control once = control;
    once.retries = 0;
    LocationRetry retry(link, once, DaliTarget::broadcast(), r);
    Stepping stepping = Stepping::Moves;
    for (int begin = 0; begin < order.size();) {
        const int end = bankEnd(order, begin, cellOfWrite);
        if (cancelled(control)) {
            stop(r, order.at(begin).cell);
            return r;
        }
        const FrameLink::Hold hold = link.hold();
        if (!hold || !link.isOpen()) {
            fail(r, order.at(begin).cell, memstatus::kPortError);
            return r;
        }
        if (!writeBank(link, order, begin, end, once, DaliTarget::broadcast(), r, stepping, retry,
                       true))
            return r;
        begin = end;
    }
    return r;
}

TransferResult burstReadCells(FrameLink& link, const QVector<MemoryCell>& cells,
                              const Control& control, DaliTarget target)
{
    const QVector<MemoryCell> order = burstOrder(cells);
    TransferResult r;
    LocationRetry retry(link, control, target, r);
    Stepping stepping = Stepping::Unknown;
    for (int begin = 0; begin < order.size();) {
        const int end = bankEnd(order, begin, cellOfCell);
        if (cancelled(control)) {
            stop(r, order.at(begin));
            return r;
        }
        const FrameLink::Hold hold = link.hold();
        if (!hold || !link.isOpen()) {
            fail(r, order.at(begin), memstatus::kPortError);
            return r;
        }
        if (!readBank(link, order, begin, end, control, target, r, stepping, retry))
            return r;
        begin = end;
    }
    return r;
}

TransferResult burstReadCellsOfOne(FrameLink& link, const QVector<MemoryCell>& cells,
                                   const Control& control, DaliTarget target)
{
    TransferResult stopped;
    if (!oneDriverAnswers(link, cells, target, stopped))
        return stopped;
    return burstReadCells(link, cells, control, target);
}

VerifyResult burstVerifyWrites(FrameLink& link, const QVector<MemoryWrite>& writes,
                               const Control& control, DaliTarget target)
{
    const ReadBack b = readBackOf(writes);
    VerifyResult v;
    v.transfer = burstReadCells(link, b.cells, control, target);
    if (!v.transfer.ok())
        return v;
    LocationRetry retry(link, control, target, v.transfer);
    for (const MemoryCell& cell : b.cells) {
        const int expected = b.expected.value(cell);
        if (v.transfer.values.value(cell) == expected)
            continue;
        if (cancelled(control)) {
            stop(v.transfer, cell);
            return v;
        }
        MemoryResult m;
        for (;;) {
            m = readLocation(link, cell.bank, cell.location, target);
            if (m.ok() && m.value() >= 0)
                break;
            int status = m.ok() ? memstatus::kNoReply : m.status();
            if (!retry.again(cell, status, QStringLiteral("read"))) {
                fail(v.transfer, cell, status);
                return v;
            }
        }
        v.transfer.values.insert(cell, m.value());
        if (m.value() != expected)
            v.differences.append({cell, expected, m.value()});
    }
    return v;
}

TransferResult readCellsOfOne(AccessMode mode, FrameLink& link, const QVector<MemoryCell>& cells,
                              const Control& control, DaliTarget target)
{
    return mode == AccessMode::Burst ? burstReadCellsOfOne(link, cells, control, target)
                                     : readCellsOfOne(link, cells, control, target);
}

TransferResult writeCells(AccessMode mode, FrameLink& link, const QVector<MemoryWrite>& writes,
                          const Control& control, DaliTarget target)
{
    return mode == AccessMode::Burst ? burstWriteCells(link, writes, control, target)
                                     : writeCells(link, writes, control, target);
}

VerifyResult verifyWrites(AccessMode mode, FrameLink& link, const QVector<MemoryWrite>& writes,
                          const Control& control, DaliTarget target)
{
    return mode == AccessMode::Burst ? burstVerifyWrites(link, writes, control, target)
                                     : verifyWrites(link, writes, control, target);
}

QVector<MemoryWrite> sendingOrder(AccessMode mode, const QVector<MemoryWrite>& writes)
{
    return mode == AccessMode::Burst ? burstOrder(writes) : writes;
}

} // namespace driverops

#include "protocol/dali/memoryburst.h"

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

// The end of the run of consecutive locations that starts at `begin`.
template <typename T, typename CellOf>
int runEnd(const QVector<T>& list, int begin, int end, CellOf cellOf)
{
    int i = begin + 1;
    while (i < end && cellOf(list.at(i)).location == cellOf(list.at(i - 1)).location + 1)
        ++i;
    return i;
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

// --- Writing ---

// One frame of a burst write: status byte 1 required, and where echo >= 0 an
// answer equal to it.
bool writeFrame(FrameLink& link, int address, int data, int mode, int echo, TransferResult& r,
                const MemoryCell& cell)
{
    QByteArray reply;
    const int status = strictExchange(link, address, data, mode, reply);
    if (status != memstatus::kSuccess)
        return fail(r, cell, status);
    if (echo >= 0 && (reply.size() < 2 || quint8(reply.at(1)) != echo))
        return fail(r, cell, memstatus::kNoReply);
    return true;
}

// One bank's burst write, on the link already held; writes[begin, end) are
// of one bank, locations ascending.
bool writeBank(FrameLink& link, const QVector<MemoryWrite>& writes, int begin, int end,
               const Control& control, DaliTarget target, TransferResult& r)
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
    const struct
    {
        int address, data, mode, echo;
    } unlock[] = {{kSetDtr1, first.cell.bank, 1, -1},
                  {kSetDtr0, kLockByteLocation, 1, -1},
                  {enable, kEnableWriteMemory, 2, -1},
                  {enable, kEnableWriteMemory, 1, -1},
                  {kWriteMemory, kUnlockValue, 3, kUnlockValue}};
    for (const auto& s : unlock) {
        if (!writeFrame(link, s.address, s.data, s.mode, s.echo, r, first.cell))
            return false;
    }
    // Where DTR0 points, as far as the frames sent tell. Not after the unlock:
    // a driver that does not move DTR0 on would put a run starting at
    // location 3 into the lock byte, lock the bank and refuse its next run.
    int dtr0 = -1;
    for (int i = begin; i < end; ++i) {
        const MemoryWrite& w = writes.at(i);
        if (i > begin && cancelled(control))
            return stop(r, w.cell);
        if (w.cell.location != dtr0 &&
            !writeFrame(link, kSetDtr0, w.cell.location, 1, -1, r, w.cell))
            return false;
        if (recallAt >= 0) {
            const qint64 due = recallAt + timing::kRecallToWriteMs;
            const qint64 now = link.now();
            if (now < due)
                link.pause(int(due - now));
            recallAt = -1;
        }
        if (!writeFrame(link, kWriteMemory, w.value, 3, w.value, r, w.cell))
            return false;
        dtr0 = w.cell.location + 1;
        report(control, ++r.done, writes.size());
    }
    return true;
}

// --- Reading ---

// A selection frame of a read (DTR1, DTR0): some reply must come.
bool selectFrame(FrameLink& link, int address, int data, TransferResult& r, const MemoryCell& cell)
{
    QByteArray reply;
    switch (exchangeToolFrame(link, address, data, 1, reply)) {
    case Exchange::PortFailure:
        return fail(r, cell, memstatus::kPortError);
    case Exchange::NoReply:
        return fail(r, cell, memstatus::kNoReply);
    case Exchange::Reply:
        break;
    }
    return true;
}

// READ MEMORY LOCATION at whatever DTR0 holds. As the per-location read: a
// failing status is the status, a success without an answer byte no reply.
bool readFrame(FrameLink& link, DaliTarget target, TransferResult& r, const MemoryCell& cell,
               int& value)
{
    QByteArray reply;
    switch (
        exchangeToolFrame(link, target.commandByte(), toolframe::kReadMemoryLocation, 3, reply)) {
    case Exchange::PortFailure:
        return fail(r, cell, memstatus::kPortError);
    case Exchange::NoReply:
        return fail(r, cell, memstatus::kNoReply);
    case Exchange::Reply:
        break;
    }
    if (quint8(reply.at(0)) != toolframe::kStatusOk)
        return fail(r, cell, quint8(reply.at(0)));
    if (reply.size() < 2)
        return fail(r, cell, memstatus::kNoReply);
    value = quint8(reply.at(1));
    return true;
}

// DTR0 := location, READ MEMORY LOCATION: one location read on its own
// within the selected bank.
bool readAt(FrameLink& link, DaliTarget target, TransferResult& r, const MemoryCell& cell,
            int& value)
{
    return selectFrame(link, toolframe::kSetDtr0, cell.location, r, cell) &&
           readFrame(link, target, r, cell, value);
}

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

// One bank's burst read, on the link already held; cells[begin, end) are of
// one bank, locations ascending.
bool readBank(FrameLink& link, const QVector<MemoryCell>& cells, int begin, int end,
              const Control& control, DaliTarget target, TransferResult& r, Stepping& stepping)
{
    if (!selectFrame(link, toolframe::kSetDtr1, cells.at(begin).bank, r, cells.at(begin)))
        return false;
    for (int run = begin; run < end;) {
        const int runStop = runEnd(cells, run, end, cellOfCell);
        for (int i = run; i < runStop; ++i) {
            const MemoryCell& cell = cells.at(i);
            if (i > begin && cancelled(control))
                return stop(r, cell);
            const bool select = i == run || stepping == Stepping::Stays;
            if (select && !selectFrame(link, toolframe::kSetDtr0, cell.location, r, cell))
                return false;
            int value = 0;
            if (!readFrame(link, target, r, cell, value))
                return false;
            r.values.insert(cell, value);
            report(control, ++r.done, cells.size());
        }
        const int length = runStop - run;
        if (stepping == Stepping::Unknown && length > 1) {
            // DTR0 moves on by one up to 255 and stays there.
            const int expected = qMin(cells.at(run).location + length, 255);
            switch (checkDtr0(link, target, expected)) {
            case Dtr0Check::PortFailure:
                return fail(r, cells.at(run + 1), memstatus::kPortError);
            case Dtr0Check::Moved:
                stepping = Stepping::Moves;
                break;
            case Dtr0Check::NotMoved:
                // The run after its first location was not read where it
                // was meant to be: read it again, location by location.
                stepping = Stepping::Stays;
                r.dtr0Stays = true;
                for (int i = run + 1; i < runStop; ++i) {
                    int value = 0;
                    if (!readAt(link, target, r, cells.at(i), value))
                        return false;
                    r.values.insert(cells.at(i), value);
                }
                break;
            }
        }
        run = runStop;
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
            written = writeBank(link, order, begin, end, control, target, r);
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
                r.status != memstatus::kPortError)
                r.severalDrivers = queryPresence(link, target) == Presence::Several;
            return r;
        }
        begin = end;
    }
    return r;
}

TransferResult burstReadCells(FrameLink& link, const QVector<MemoryCell>& cells,
                              const Control& control, DaliTarget target)
{
    const QVector<MemoryCell> order = burstOrder(cells);
    TransferResult r;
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
        if (!readBank(link, order, begin, end, control, target, r, stepping))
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
    for (const MemoryCell& cell : b.cells) {
        const int expected = b.expected.value(cell);
        if (v.transfer.values.value(cell) == expected)
            continue;
        if (cancelled(control)) {
            stop(v.transfer, cell);
            return v;
        }
        const MemoryResult m = readLocation(link, cell.bank, cell.location, target);
        if (!m.ok() || m.value() < 0) {
            fail(v.transfer, cell, m.ok() ? memstatus::kNoReply : m.status());
            return v;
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

#include "protocol/dali/busread.h"

#include "protocol/dali/locationretry.h"
#include "protocol/dali/memoryaccess.h"
#include "protocol/dali/toolframes.h"

#include <memory>
#include <vector>

namespace driverops {

namespace {

bool live(const DriverRead& d)
{
    return d.result.outcome == TransferResult::Done;
}

void failDriver(DriverRead& d, const MemoryCell& cell, int status)
{
    d.result.outcome = TransferResult::Failed;
    d.result.status = status;
    d.result.failedCell = cell;
}

// One read of the bus, its drivers and how far it got.
class BusReader
{
public:
    BusReader(AccessMode mode, FrameLink& link, const QVector<MemoryCell>& cells,
              QVector<DriverRead>& drivers, const Control& control, StepCheck check, int perHold)
        : m_mode(mode), m_link(link), m_cells(cells), m_drivers(drivers), m_control(control),
          m_check(check), m_perHold(qMax(1, perHold)), m_total(cells.size() * drivers.size())
    {
        for (DriverRead& d : m_drivers)
            m_retries.push_back(
                std::make_unique<LocationRetry>(m_link, m_control, d.target, d.result));
    }

    void run()
    {
        for (int begin = 0; begin < m_cells.size();) {
            int end = begin + 1;
            while (end < m_cells.size() && m_cells.at(end).bank == m_cells.at(begin).bank)
                ++end;
            QVector<int> group;
            for (int k = 0; k < m_drivers.size(); ++k) {
                if (!live(m_drivers[k]))
                    continue;
                group.append(k);
                if (group.size() == m_perHold) {
                    if (!readGroup(group, begin, end))
                        return;
                    group.clear();
                }
            }
            if (!group.isEmpty() && !readGroup(group, begin, end))
                return;
            begin = end;
        }
    }

private:
    bool cancelled() const { return m_control.cancelled && m_control.cancelled(); }

    // Every read still going ends: a port failure, or a stop.
    bool endAll(const MemoryCell& cell, TransferResult::Outcome outcome)
    {
        for (DriverRead& d : m_drivers) {
            if (!live(d))
                continue;
            d.result.outcome = outcome;
            d.result.failedCell = cell;
            if (outcome == TransferResult::Failed)
                d.result.status = memstatus::kPortError;
        }
        return false;
    }

    // DTR1 or DTR0: some reply must come. False ends the whole read (a port
    // failure) or, with `failed` set, the group's (the tool stayed silent).
    bool select(int address, int data, const MemoryCell& cell, bool& failed)
    {
        QByteArray reply;
        switch (exchangeToolFrame(m_link, address, data, 1, reply)) {
        case Exchange::PortFailure:
            return endAll(cell, TransferResult::Failed);
        case Exchange::NoReply:
            failed = true;
            return true;
        case Exchange::Reply:
            break;
        }
        return true;
    }

    // READ MEMORY LOCATION to the driver at whatever its DTR0 holds: the
    // memory status (kSuccess with the value, a failing one, or a port error).
    int readHere(const DriverRead& d, int& value)
    {
        QByteArray reply;
        switch (exchangeToolFrame(m_link, d.target.commandByte(), toolframe::kReadMemoryLocation, 3,
                                  reply)) {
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

    // DTR0 := the cell's location, then its READ: a driver's location read
    // on its own. False ends the whole read; a failure of the driver ends
    // its read alone.
    bool readAlone(DriverRead& d, const MemoryCell& cell)
    {
        bool silent = false;
        if (!select(toolframe::kSetDtr0, cell.location, cell, silent))
            return false;
        if (silent) {
            failDriver(d, cell, memstatus::kNoReply);
            return true;
        }
        int value = 0;
        const int status = readHere(d, value);
        if (status == memstatus::kPortError)
            return endAll(cell, TransferResult::Failed);
        if (status != memstatus::kSuccess)
            failDriver(d, cell, status);
        else
            d.result.values.insert(cell, value);
        return true;
    }

    // One bank, cells [begin, end), of the drivers in `group`, the link held.
    bool readGroup(const QVector<int>& group, int begin, int end)
    {
        const MemoryCell& first = m_cells.at(begin);
        if (cancelled())
            return endAll(first, TransferResult::Cancelled);
        const FrameLink::Hold hold = m_link.hold();
        if (!hold || !m_link.isOpen())
            return endAll(first, TransferResult::Failed);
        bool silent = false;
        if (!select(toolframe::kSetDtr1, first.bank, first, silent))
            return false;
        if (silent) {
            for (int k : group)
                failDriver(m_drivers[k], first, memstatus::kNoReply);
            return true;
        }
        for (int run = begin; run < end;) {
            int runStop = run + 1;
            if (m_mode == AccessMode::Burst)
                while (runStop < end &&
                       m_cells.at(runStop).location == m_cells.at(runStop - 1).location + 1)
                    ++runStop;
            // Where the DTR0 of the drivers not yet read in this run points.
            int shared = -1;
            for (int k : group) {
                DriverRead& d = m_drivers[k];
                if (!live(d))
                    continue;
                if (!readRun(d, run, runStop, shared))
                    return false;
            }
            run = runStop;
        }
        return true;
    }

    // One driver through the run [run, runStop).
    bool readRun(DriverRead& d, int run, int runStop, int& shared)
    {
        const bool alone = m_mode == AccessMode::PerLocation || d.stepping == Dtr0Stepping::Stays;
        for (int i = run; i < runStop; ++i) {
            const MemoryCell& cell = m_cells.at(i);
            if (m_done > 0 && cancelled())
                return endAll(cell, TransferResult::Cancelled);
            const bool select = i == run ? shared != cell.location : alone;
            if (select) {
                bool silent = false;
                if (!this->select(toolframe::kSetDtr0, cell.location, cell, silent))
                    return false;
                if (silent) {
                    failDriver(d, cell, memstatus::kNoReply);
                    return true;
                }
                // Every driver's DTR0 is where this frame put it.
                shared = i == run ? cell.location : -1;
            }
            int value = 0;
            int status = readHere(d, value);
            if (status != memstatus::kSuccess && status != memstatus::kPortError) {
                status = readAgain(d, cell, status, value);
                // Every driver's DTR0 is where the retry put it.
                shared = -1;
            }
            if (status == memstatus::kPortError)
                return endAll(cell, TransferResult::Failed);
            if (status != memstatus::kSuccess) {
                failDriver(d, cell, status);
                return true;
            }
            d.result.values.insert(cell, value);
            ++d.result.done;
            if (m_control.progress)
                m_control.progress(++m_done, m_total);
        }
        const int length = runStop - run;
        if (m_mode != AccessMode::Burst || d.stepping != Dtr0Stepping::Unknown || length < 2)
            return true;
        if (!findStepping(d, run, runStop))
            return false;
        if (d.stepping == Dtr0Stepping::Moves)
            return true;
        // The run after its first location was not read where it was meant
        // to be: read it again, location by location.
        d.result.dtr0Stays = true;
        shared = -1;
        for (int i = run + 1; i < runStop && live(d); ++i)
            if (!readAlone(d, m_cells.at(i)))
                return false;
        return true;
    }

    // A location of the driver that failed with `status`, tried again
    // (Control::retries) with the whole selection: DTR1 := bank, DTR0 :=
    // location, its READ. The last status; the driver's DTR0 stands after
    // the location, as a burst's would.
    int readAgain(DriverRead& d, const MemoryCell& cell, int status, int& value)
    {
        LocationRetry& retry = *m_retries.at(size_t(&d - m_drivers.data()));
        while (retry.again(cell, status, QStringLiteral("read"))) {
            QByteArray reply;
            Exchange e = exchangeToolFrame(m_link, toolframe::kSetDtr1, cell.bank, 1, reply);
            if (e == Exchange::Reply)
                e = exchangeToolFrame(m_link, toolframe::kSetDtr0, cell.location, 1, reply);
            if (e == Exchange::PortFailure)
                return memstatus::kPortError;
            status = e == Exchange::NoReply ? int(memstatus::kNoReply) : readHere(d, value);
            if (status == memstatus::kSuccess || status == memstatus::kPortError)
                return status;
        }
        return status;
    }

    // Whether the driver moved its DTR0 on through the run just read.
    bool findStepping(DriverRead& d, int run, int runStop)
    {
        const int length = runStop - run;
        if (m_check == StepCheck::OneValueRereads) {
            const int value = d.result.values.value(m_cells.at(run));
            bool one = true;
            for (int i = run + 1; i < runStop && one; ++i)
                one = d.result.values.value(m_cells.at(i)) == value;
            d.stepping = one ? Dtr0Stepping::Stays : Dtr0Stepping::Moves;
            return true;
        }
        // DTR0 moves on by one up to 255 and stays there.
        const int expected = qMin(m_cells.at(run).location + length, 255);
        QByteArray reply;
        switch (exchangeToolFrame(m_link, d.target.commandByte(), toolframe::kQueryContentDtr0, 3,
                                  reply)) {
        case Exchange::PortFailure:
            return endAll(m_cells.at(run + 1), TransferResult::Failed);
        case Exchange::NoReply:
            d.stepping = Dtr0Stepping::Stays;
            return true;
        case Exchange::Reply:
            break;
        }
        const bool moved = quint8(reply.at(0)) == toolframe::kStatusOk && reply.size() > 1 &&
                           quint8(reply.at(1)) == expected;
        d.stepping = moved ? Dtr0Stepping::Moves : Dtr0Stepping::Stays;
        return true;
    }

    const AccessMode m_mode;
    FrameLink& m_link;
    const QVector<MemoryCell>& m_cells;
    QVector<DriverRead>& m_drivers;
    const Control& m_control;
    const StepCheck m_check;
    const int m_perHold;
    const int m_total;
    int m_done = 0;
    std::vector<std::unique_ptr<LocationRetry>> m_retries; // by driver
};

} // namespace

void readCellsOfEach(AccessMode mode, FrameLink& link, const QVector<MemoryCell>& cells,
                     QVector<DriverRead>& drivers, const Control& control, StepCheck check,
                     int driversPerHold)
{
    const QVector<MemoryCell> order = burstOrder(cells);
    for (DriverRead& d : drivers)
        d.result = TransferResult();
    BusReader(mode, link, order, drivers, control, check, driversPerHold).run();
}

} // namespace driverops

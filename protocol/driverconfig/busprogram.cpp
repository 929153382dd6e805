#include "protocol/driverconfig/busprogram.h"

#include "protocol/dali/busidentity.h"
#include "protocol/dali/memoryaccess.h"
#include "protocol/dali/writetoall.h"
#include "protocol/driverconfig/configsettings.h"
#include "protocol/driverconfig/driverfamily.h"
#include "protocol/link/countinglink.h"

namespace driverops {

namespace {

bool portError(const TransferResult& t)
{
    return t.outcome == TransferResult::Failed && t.status == memstatus::kPortError;
}

// The frames and time of each phase, as the counting link tells.
class Phases
{
public:
    Phases(CountingLink& link, BusProgramResult& r, const BusProgramOptions& o)
        : m_link(link), m_result(r), m_options(o)
    {
    }
    ~Phases() { end(); }
    void begin(const QString& name)
    {
        end();
        m_result.phases.append({name, 0, 0});
        m_frames = m_link.frames();
        m_ms = m_link.elapsedMs();
        m_open = true;
        if (m_options.phaseStarted)
            m_options.phaseStarted(name);
    }
    void end()
    {
        if (!m_open)
            return;
        m_result.phases.last().frames = m_link.frames() - m_frames;
        m_result.phases.last().ms = m_link.elapsedMs() - m_ms;
        m_open = false;
    }

private:
    CountingLink& m_link;
    BusProgramResult& m_result;
    const BusProgramOptions& m_options;
    int m_frames = 0;
    qint64 m_ms = 0;
    bool m_open = false;
};

// Every driver still without an outcome gets this one.
void endOthers(BusProgramResult& r, BusDriverResult::Outcome outcome, const QString& step,
               const TransferResult& why)
{
    for (BusDriverResult& d : r.drivers) {
        if (d.outcome != BusDriverResult::NotWritten)
            continue;
        d.outcome = outcome;
        d.failedStep = step;
        d.failure = why;
    }
}

bool cancelled(const Control& c)
{
    return c.cancelled && c.cancelled();
}

// The job's outcome from its drivers': a port failure, or a stop.
void finish(BusProgramResult& r)
{
    for (const BusDriverResult& d : r.drivers) {
        if (portError(d.failure) || d.daliFailure.portFailed)
            r.outcome = BusProgramResult::Failed;
        else if (d.outcome == BusDriverResult::Cancelled && r.outcome == BusProgramResult::Done)
            r.outcome = BusProgramResult::Cancelled;
    }
}

// A driver's dali group written (and read back) by its address: what it
// did not hold, what still differs, or how it failed.
void takeDali(BusDriverResult& d, const dalisettings::WriteResult& w, bool rewrite)
{
    if (!w.outcome.ok()) {
        d.outcome = w.outcome.kind == dalisettings::Outcome::Cancelled ? BusDriverResult::Cancelled
                                                                       : BusDriverResult::Failed;
        d.failedStep = QStringLiteral("DALI settings");
        d.daliFailure = w.outcome;
        if (w.outcome.portFailed)
            d.failure.status = memstatus::kPortError;
        return;
    }
    if (rewrite)
        d.daliRewritten = w.plan.commands;
    d.daliDifferences = w.differences;
    if (!w.differences.isEmpty())
        d.outcome = BusDriverResult::Differs;
    else if (rewrite && !w.plan.commands.isEmpty() && d.outcome == BusDriverResult::Verified)
        d.outcome = BusDriverResult::Rewritten;
}

// The dali group to every driver at once (in the order the first driver's
// plan chose), then each driver read back and sent, by its address, what it
// does not hold.
void daliTogether(CountingLink& link, const dalisettings::StandardSettings& dali,
                  const QVector<dalisettings::Plan>& plans, const BusProgramOptions& options,
                  BusProgramResult& r)
{
    const QVector<dalisettings::Command> commands =
        plans.isEmpty() ? dalisettings::commandsOf(dali) : plans.first().commands;
    const dalisettings::SendResult sent =
        dalisettings::sendCommands(link, commands, DaliTarget::broadcast(), options.control);
    if (!sent.outcome.ok()) {
        for (BusDriverResult& d : r.drivers) {
            if (!d.ok())
                continue;
            d.outcome = sent.outcome.kind == dalisettings::Outcome::Cancelled
                            ? BusDriverResult::Cancelled
                            : BusDriverResult::Failed;
            d.failedStep = QStringLiteral("DALI settings");
            d.daliFailure = sent.outcome;
        }
        r.outcome = sent.outcome.kind == dalisettings::Outcome::Cancelled
                        ? BusProgramResult::Cancelled
                        : BusProgramResult::Failed;
        return;
    }
    for (BusDriverResult& d : r.drivers) {
        if (!d.ok() && d.outcome != BusDriverResult::Differs)
            continue;
        takeDali(d,
                 dalisettings::writeSettings(link, dali, DaliTarget::shortAddress(d.address), true,
                                             options.control),
                 true);
        d.doneAtMs = link.elapsedMs();
        if (d.daliFailure.portFailed || d.outcome == BusDriverResult::Cancelled)
            break;
    }
    finish(r);
}

// The dali group to each driver by its address, as planned.
void daliEachInTurn(CountingLink& link, const dalisettings::StandardSettings& dali,
                    const QVector<dalisettings::Plan>& plans, const BusProgramOptions& options,
                    BusProgramResult& r)
{
    for (int i = 0; i < r.drivers.size(); ++i) {
        BusDriverResult& d = r.drivers[i];
        if (!d.ok() && d.outcome != BusDriverResult::Differs)
            continue;
        const dalisettings::StandardSettings known = plans.value(i).driver;
        takeDali(d,
                 dalisettings::writeSettings(link, dali, DaliTarget::shortAddress(d.address), false,
                                             options.control, &known),
                 false);
        d.doneAtMs = link.elapsedMs();
        if (d.daliFailure.portFailed || d.outcome == BusDriverResult::Cancelled)
            break;
    }
    finish(r);
}

// Each driver by its address, one after another: the write and its read back.
void writeEachInTurn(CountingLink& link, const QVector<MemoryWrite>& writes,
                     const BusProgramOptions& options, BusProgramResult& r)
{
    for (BusDriverResult& d : r.drivers) {
        const DaliTarget target = DaliTarget::shortAddress(d.address);
        const TransferResult wrote =
            writeCells(options.mode, link, writes, options.control, target);
        d.writtenByAddress = wrote.done;
        d.retries += wrote.retries;
        const VerifyResult v =
            wrote.ok() ? verifyWrites(options.mode, link, writes, options.control, target)
                       : VerifyResult{wrote, {}};
        d.doneAtMs = link.elapsedMs();
        d.dtr0Stays = v.transfer.dtr0Stays;
        if (wrote.ok())
            d.retries += v.transfer.retries;
        if (!v.transfer.ok()) {
            const bool stop = v.transfer.outcome == TransferResult::Cancelled;
            d.outcome = stop ? BusDriverResult::Cancelled : BusDriverResult::Failed;
            d.failedStep = wrote.ok() ? QStringLiteral("verify read") : QStringLiteral("write");
            d.failure = v.transfer;
            if (stop || portError(v.transfer)) {
                r.outcome = stop ? BusProgramResult::Cancelled : BusProgramResult::Failed;
                endOthers(r, d.outcome, d.failedStep, v.transfer);
                return;
            }
            continue;
        }
        d.differences = v.differences;
        d.outcome = v.differences.isEmpty() ? BusDriverResult::Verified : BusDriverResult::Differs;
    }
}

} // namespace

BusProgramResult programBus(FrameLink& outer, const QVector<int>& addresses,
                            const QVector<MemoryWrite>& writes, const BusProgramOptions& options)
{
    CountingLink link(outer);
    BusProgramResult r;
    Phases phases(link, r, options);
    const Control& control = options.control;
    const AccessMode mode = options.mode;

    // 1. Who is there, and of this family?
    phases.begin(QStringLiteral("identity"));
    const QVector<UnitIdentity> ids =
        readUnitIdentities(link, addresses, mode, control, options.driversPerHold);
    bool stopped = false;
    const TransferResult* portFailure = nullptr;
    for (int i = 0; i < addresses.size(); ++i) {
        BusDriverResult d;
        d.address = addresses.at(i);
        d.identity = ids.at(i).identity;
        d.retries = d.identity.transfer.retries;
        stopped = stopped || d.identity.outcome == IdentityRead::Cancelled;
        if (portError(d.identity.transfer))
            portFailure = &ids.at(i).identity.transfer;
        r.drivers.append(d);
    }
    if (portFailure || stopped) {
        r.outcome = portFailure ? BusProgramResult::Failed : BusProgramResult::Cancelled;
        endOthers(r, portFailure ? BusDriverResult::Failed : BusDriverResult::Cancelled,
                  QStringLiteral("identity"), portFailure ? *portFailure : TransferResult());
        return r;
    }
    for (BusDriverResult& d : r.drivers) {
        d.familyMismatch = driverconfig::notOfFamily(d.identity);
        if (!d.familyMismatch.isEmpty()) {
            d.outcome = BusDriverResult::NotOfFamily;
            d.failedStep = QStringLiteral("identity");
            d.failure = d.identity.transfer;
            r.outcome = BusProgramResult::Refused;
        }
    }
    if (r.outcome == BusProgramResult::Refused)
        return r;
    // The dali group planned for each driver before anything is written.
    QVector<dalisettings::Plan> plans;
    if (options.dali) {
        for (BusDriverResult& d : r.drivers) {
            const dalisettings::PlanResult p = dalisettings::planWrite(
                link, *options.dali, DaliTarget::shortAddress(d.address), false, control);
            plans.append(p.plan);
            if (p.outcome.ok())
                continue;
            if (p.outcome.kind != dalisettings::Outcome::Refused) {
                r.outcome = p.outcome.kind == dalisettings::Outcome::Cancelled
                                ? BusProgramResult::Cancelled
                                : BusProgramResult::Failed;
                d.outcome = p.outcome.kind == dalisettings::Outcome::Cancelled
                                ? BusDriverResult::Cancelled
                                : BusDriverResult::Failed;
                d.failedStep = QStringLiteral("DALI settings");
                d.daliFailure = p.outcome;
                if (p.outcome.portFailed)
                    d.failure.status = memstatus::kPortError;
                endOthers(r, d.outcome, QStringLiteral("identity"), TransferResult());
                return r;
            }
            d.outcome = BusDriverResult::DaliRefused;
            d.failedStep = QStringLiteral("DALI settings");
            d.daliFailure = p.outcome;
            r.outcome = BusProgramResult::Refused;
        }
        if (r.outcome == BusProgramResult::Refused)
            return r;
    }

    if (!options.together) {
        phases.begin(QStringLiteral("write"));
        writeEachInTurn(link, writes, options, r);
        if (options.dali && r.outcome == BusProgramResult::Done) {
            phases.begin(QStringLiteral("dali"));
            daliEachInTurn(link, *options.dali, plans, options, r);
        }
        return r;
    }

    // 2. The document to every driver at once.
    phases.begin(QStringLiteral("write"));
    r.broadcast = writeCellsToAll(mode, link, writes, control);
    if (!r.broadcast.ok()) {
        const bool stop = r.broadcast.outcome == TransferResult::Cancelled;
        r.outcome = stop ? BusProgramResult::Cancelled : BusProgramResult::Failed;
        endOthers(r, stop ? BusDriverResult::Cancelled : BusDriverResult::Failed,
                  QStringLiteral("write"), r.broadcast);
        return r;
    }

    // 3. Every driver read back by its address.
    phases.begin(QStringLiteral("verify"));
    const ReadBack expected = readBackOf(writes);
    QVector<DriverRead> reads;
    for (int i = 0; i < r.drivers.size(); ++i)
        reads.append({DaliTarget::shortAddress(r.drivers[i].address), ids.at(i).stepping, {}});
    readCellsOfEach(mode, link, expected.cells, reads, control, StepCheck::QueryDtr0,
                    options.driversPerHold);
    for (int i = 0; i < r.drivers.size(); ++i) {
        BusDriverResult& d = r.drivers[i];
        const DriverRead& read = reads.at(i);
        const DaliTarget target = read.target;
        d.dtr0Stays = read.stepping == Dtr0Stepping::Stays;
        d.retries += read.result.retries;
        if (!read.result.ok()) {
            d.outcome = read.result.outcome == TransferResult::Cancelled
                            ? BusDriverResult::Cancelled
                            : BusDriverResult::Failed;
            d.failedStep = QStringLiteral("verify read");
            d.failure = read.result;
            continue;
        }
        MemoryValues values = read.result.values;
        for (const MemoryCell& cell : expected.cells) {
            if (d.outcome != BusDriverResult::NotWritten ||
                values.value(cell) == expected.expected.value(cell) || mode != AccessMode::Burst)
                continue;
            // A burst's difference counts only when the three-frame read agrees.
            TransferResult again;
            again.failedCell = cell;
            if (cancelled(control)) {
                again.outcome = TransferResult::Cancelled;
                d.outcome = BusDriverResult::Cancelled;
            } else {
                const MemoryResult m = readLocation(link, cell.bank, cell.location, target);
                if (m.ok() && m.value() >= 0) {
                    values.insert(cell, m.value());
                    continue;
                }
                again.outcome = TransferResult::Failed;
                again.status = m.ok() ? memstatus::kNoReply : m.status();
                d.outcome = BusDriverResult::Failed;
            }
            d.failedStep = QStringLiteral("verify read");
            d.failure = again;
        }
        if (d.outcome != BusDriverResult::NotWritten)
            continue;
        d.rewritten = driverconfig::changedWrites(writes, values);
        if (d.rewritten.isEmpty()) {
            d.outcome = BusDriverResult::Verified;
            d.doneAtMs = link.elapsedMs();
        }
    }

    // 4. What a driver does not hold, written again by its address.
    bool anyRewrite = false;
    for (BusDriverResult& d : r.drivers) {
        if (d.outcome != BusDriverResult::NotWritten || d.rewritten.isEmpty())
            continue;
        if (!anyRewrite)
            phases.begin(QStringLiteral("rewrite"));
        anyRewrite = true;
        const DaliTarget target = DaliTarget::shortAddress(d.address);
        const AccessMode own = d.dtr0Stays ? AccessMode::PerLocation : mode;
        const TransferResult wrote = writeCells(own, link, d.rewritten, control, target);
        d.writtenByAddress = wrote.done;
        d.retries += wrote.retries;
        if (!wrote.ok()) {
            d.outcome = wrote.outcome == TransferResult::Cancelled ? BusDriverResult::Cancelled
                                                                   : BusDriverResult::Failed;
            d.failedStep = QStringLiteral("write again");
            d.failure = wrote;
            if (wrote.outcome == TransferResult::Cancelled || portError(wrote))
                endOthers(r, d.outcome, QStringLiteral("write again"), wrote);
            continue;
        }
        const VerifyResult v = verifyWrites(own, link, d.rewritten, control, target);
        d.doneAtMs = link.elapsedMs();
        d.retries += v.transfer.retries;
        if (!v.transfer.ok()) {
            d.outcome = v.transfer.outcome == TransferResult::Cancelled ? BusDriverResult::Cancelled
                                                                        : BusDriverResult::Failed;
            d.failedStep = QStringLiteral("verify again");
            d.failure = v.transfer;
            if (v.transfer.outcome == TransferResult::Cancelled || portError(v.transfer))
                endOthers(r, d.outcome, QStringLiteral("write again"), v.transfer);
            continue;
        }
        d.differences = v.differences;
        d.outcome = v.differences.isEmpty() ? BusDriverResult::Rewritten : BusDriverResult::Differs;
    }

    finish(r);
    if (options.dali && r.outcome == BusProgramResult::Done) {
        phases.begin(QStringLiteral("dali"));
        daliTogether(link, *options.dali, plans, options, r);
    }
    return r;
}

} // namespace driverops

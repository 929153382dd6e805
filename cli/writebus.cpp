#include "writebus.h"

#include "cancellation.h"
#include "transfermessages.h"

#include "protocol/driverconfig/busprogram.h"
#include "protocol/driverconfig/configsettings.h"

#include <QJsonArray>

namespace cli {

namespace {

using driverops::BusDriverResult;
using driverops::BusProgramResult;

QStringList settingsOf(const QVector<MemoryWrite>& writes)
{
    QStringList names;
    for (const MemoryWrite& w : writes) {
        const QString s = driverconfig::settingOfCell(w.cell);
        if (!names.contains(s))
            names << s;
    }
    return names;
}

QString locations(int n)
{
    return n == 1 ? QStringLiteral("1 location") : QStringLiteral("%1 locations").arg(n);
}

QStringList daliNames(const QVector<dalisettings::Command>& commands)
{
    QStringList names;
    for (const dalisettings::Command& c : commands)
        names << dalisettings::settingName(c.setting);
    return names;
}

QJsonArray jsonList(const QStringList& list)
{
    QJsonArray a;
    for (const QString& s : list)
        a.append(s);
    return a;
}

QJsonObject differenceJson(const driverops::Difference& d)
{
    return QJsonObject{{QStringLiteral("bank"), d.cell.bank},
                       {QStringLiteral("location"), d.cell.location},
                       {QStringLiteral("written"), d.written},
                       {QStringLiteral("read"), d.readBack}};
}

QString outcomeOf(const driverops::TransferResult& t)
{
    return t.outcome == driverops::TransferResult::Cancelled ? kOutcomeInterrupted
                                                             : kOutcomeTransferFailed;
}

// One driver's outcome into its report and its lines on stderr.
void reportDriver(const BusDriverResult& d, const BusProgramResult& r, bool together,
                  const QVector<MemoryWrite>& writes, driverops::AccessMode mode,
                  const QString& refusedBy, int refusedCode, UnitOutput& out, UnitReport& report)
{
    const QString& name = report.label;
    report.identity = d.identity;
    report.retries = d.retries;
    report.extra.insert(QStringLiteral("written_together"), together);
    if (together) {
        report.extra.insert(QStringLiteral("locations_written"), r.broadcast.done);
        report.extra.insert(QStringLiteral("locations_rewritten"), d.writtenByAddress);
        report.extra.insert(QStringLiteral("rewritten_settings"),
                            jsonList(settingsOf(d.rewritten) + daliNames(d.daliRewritten)));
    } else {
        report.extra.insert(QStringLiteral("locations_written"), d.writtenByAddress);
    }
    const QString how =
        together ? QStringLiteral(" (written with every driver at once)") : QString();
    const int count = driverops::readBackOf(writes).cells.size();
    switch (d.outcome) {
    case BusDriverResult::Verified:
        out.message(name, QStringLiteral("wrote and verified %1 locations%2").arg(count).arg(how));
        return;
    case BusDriverResult::Rewritten: {
        const QStringList again = settingsOf(d.rewritten) + daliNames(d.daliRewritten);
        QStringList amounts;
        if (!d.rewritten.isEmpty())
            amounts << locations(d.writtenByAddress);
        if (!d.daliRewritten.isEmpty())
            amounts << QStringLiteral("%1 DALI setting(s)").arg(d.daliRewritten.size());
        out.message(name, QStringLiteral("after the write to every driver it did not hold %1: "
                                         "written again by its address and verified (%2); it "
                                         "holds the whole document")
                              .arg(settingsText(again), amounts.join(QStringLiteral(" and "))));
        return;
    }
    case BusDriverResult::Differs: {
        QStringList lines;
        for (const driverops::Difference& diff : d.differences) {
            report.differences.append(differenceJson(diff));
            lines << QStringLiteral("%1: bank %2 location %3: written %4, read back %5")
                         .arg(driverconfig::settingOfCell(diff.cell))
                         .arg(diff.cell.bank)
                         .arg(diff.cell.location)
                         .arg(diff.written)
                         .arg(diff.readBack);
            out.message(name, lines.last());
        }
        for (const dalisettings::Difference& diff : d.daliDifferences) {
            lines << dalisettings::differenceText(diff);
            out.message(name, lines.last());
        }
        const int n = d.differences.size() + d.daliDifferences.size();
        const QString what =
            d.daliDifferences.isEmpty()
                ? locations(n)
                : QStringLiteral("%1 place(s) (locations and DALI settings)").arg(n);
        const QString closing =
            together
                ? QStringLiteral("written again by its address, it still differs from the "
                                 "document in %1")
                      .arg(what)
                : QStringLiteral("it differs from the document in %1 after the write").arg(what);
        out.message(name, closing);
        lines << closing;
        report.fail(kOutcomeVerifyFailed, kExitVerifyFailed, lines.join(QStringLiteral("; ")));
        return;
    }
    case BusDriverResult::DaliRefused: {
        const QString line = QStringLiteral("the dali group cannot be written: %1; nothing was "
                                            "written to any driver")
                                 .arg(d.daliFailure.failure);
        out.message(name, line);
        report.fail(kOutcomeRefused, kExitUsage, line, namedStep(QStringLiteral("DALI settings")));
        return;
    }
    case BusDriverResult::Failed:
    case BusDriverResult::Cancelled: {
        QString line;
        if (d.failedStep == QLatin1String("DALI settings")) {
            line = daliFailure(QStringLiteral("write of the DALI settings"), d.daliFailure) +
                   QStringLiteral("; the same command again writes and verifies it");
            out.message(name, line);
            QJsonObject step = namedStep(d.failedStep);
            step.insert(QStringLiteral("command"), d.daliFailure.step);
            report.fail(d.outcome == BusDriverResult::Cancelled ? kOutcomeInterrupted
                                                                : kOutcomeTransferFailed,
                        kExitTransferFailed, line, step);
            return;
        }
        if (d.failedStep == QLatin1String("identity")) {
            line = transferFailure(QStringLiteral("identity read"), d.failure) +
                   QStringLiteral("; nothing was written");
        } else if (d.failedStep == QLatin1String("write") && together) {
            line = QStringLiteral("not read back: the write to every driver did not finish "
                                  "(the same command again writes every driver and reads each "
                                  "back)");
        } else {
            const QString op = d.failedStep == QLatin1String("write") ? QStringLiteral("write")
                               : d.failedStep == QLatin1String("write again")
                                   ? QStringLiteral("write again by its address")
                               : d.failedStep == QLatin1String("verify again")
                                   ? QStringLiteral("verify read after writing again")
                                   : QStringLiteral("verify read");
            line = transferFailure(op, d.failure);
            if (d.failedStep.startsWith(QLatin1String("write"))) {
                const QVector<MemoryWrite> sent = driverops::sendingOrder(
                    d.dtr0Stays ? driverops::AccessMode::PerLocation : mode,
                    d.failedStep == QLatin1String("write") ? writes : d.rewritten);
                report.extra.insert(QStringLiteral("settings"),
                                    writeStateJson(writeState(sent, d.failure.done)));
            }
            line += QStringLiteral("; the same command again writes and verifies it");
        }
        out.message(name, line);
        const QJsonObject step = d.failedStep == QLatin1String("identity")
                                     ? namedStep(d.failedStep)
                                     : locationStep(d.failedStep, d.failure.failedCell);
        report.fail(outcomeOf(d.failure), kExitTransferFailed, line, step);
        return;
    }
    case BusDriverResult::NotOfFamily: {
        if (d.identity.outcome == driverops::IdentityRead::Failed) {
            // Not known to be of another kind: its bank 0 failed half way.
            const QString line =
                QStringLiteral("%1; nothing was written to any driver, the same command again "
                               "tries it")
                    .arg(driverops::identityFailureText(d.identity));
            out.message(name, line);
            report.fail(kOutcomeTransferFailed, kExitTransferFailed, line,
                        locationStep(QStringLiteral("identity"), d.identity.transfer.failedCell));
            return;
        }
        const QString line =
            QStringLiteral("not of this family: %1; nothing was written to any driver")
                .arg(d.familyMismatch);
        out.message(name, line);
        report.fail(kOutcomeRefused, kExitBusConflict, line, namedStep(QStringLiteral("identity")));
        return;
    }
    case BusDriverResult::NotWritten:
        report.fail(kOutcomeRefused, refusedCode,
                    QStringLiteral("not written: the bus was refused (%1)").arg(refusedBy),
                    namedStep(QStringLiteral("identity")));
        return;
    }
}

} // namespace

void writeBus(SerialLink& port, UnitOutput& out, const driverops::Control& control,
              const BusDrivers& bus, UnitReport& busReport, std::vector<UnitReport>& drivers,
              const QVector<MemoryWrite>& writes,
              const std::optional<dalisettings::StandardSettings>& dali, driverops::AccessMode mode)
{
    const QString& name = busReport.label;
    driverops::BusProgramOptions options;
    options.mode = mode;
    options.dali = dali;
    options.together = bus.shared.isEmpty() && !bus.unaddressed;
    // The command line has the port to itself: the whole bus in one hold.
    options.driversPerHold = DaliTarget::kLastShortAddress + 1;
    options.control = control;
    bool inPhase = false;
    options.phaseStarted = [&](const QString& phase) {
        if (inPhase)
            out.finishProgress(name);
        inPhase = true;
        out.startProgress(name, phase);
    };
    if (!options.together)
        out.message(name, QStringLiteral("a write to every driver at once would reach drivers "
                                         "that cannot be read back: each driver that answers "
                                         "alone is written by its address, one after another"));

    QVector<int> addresses;
    for (const UnitReport& r : drivers)
        addresses.append(r.target.address());
    const BusProgramResult r = driverops::programBus(port, addresses, writes, options);
    if (inPhase)
        out.finishProgress(name);

    QJsonArray phases = busReport.extra.value(QStringLiteral("phases")).toArray();
    // The drivers' times count from the start on the port: the scan's too.
    qint64 total = 0;
    for (const QJsonValue& p : phases)
        total += p.toObject().value(QStringLiteral("ms")).toVariant().toLongLong();
    const qint64 scanMs = total;
    for (const BusProgramResult::Phase& p : r.phases)
        phases.append(QJsonObject{{QStringLiteral("phase"), p.name},
                                  {QStringLiteral("frames"), p.frames},
                                  {QStringLiteral("ms"), p.ms}});
    busReport.extra.insert(QStringLiteral("phases"), phases);
    busReport.extra.insert(QStringLiteral("written_together"), options.together);

    for (const BusProgramResult::Phase& p : r.phases)
        total += p.ms;
    QStringList refused, unread, daliRefused;
    for (const BusDriverResult& d : r.drivers) {
        if (d.outcome == BusDriverResult::DaliRefused)
            daliRefused << QString::number(d.address);
        if (d.outcome != BusDriverResult::NotOfFamily)
            continue;
        (d.identity.outcome == driverops::IdentityRead::Failed ? unread : refused)
            << QString::number(d.address);
    }
    QStringList refusedBy;
    if (!refused.isEmpty())
        refusedBy << QStringLiteral("not of this family: address %1")
                         .arg(refused.join(QStringLiteral(", ")));
    if (!unread.isEmpty())
        refusedBy << QStringLiteral("identity not read: address %1")
                         .arg(unread.join(QStringLiteral(", ")));
    if (!daliRefused.isEmpty())
        refusedBy << QStringLiteral("the dali group cannot be written: address %1")
                         .arg(daliRefused.join(QStringLiteral(", ")));
    for (int i = 0; i < r.drivers.size(); ++i) {
        UnitReport& report = drivers[size_t(i)];
        reportDriver(r.drivers.at(i), r, options.together, writes, mode,
                     refusedBy.join(QStringLiteral("; ")),
                     refused.isEmpty() && unread.isEmpty() ? int(kExitUsage)
                                                           : int(kExitBusConflict),
                     out, report);
        report.durationMs = r.drivers.at(i).ok() ? scanMs + r.drivers.at(i).doneAtMs : total;
    }

    if (r.outcome == BusProgramResult::Refused) {
        busReport.extra.insert(QStringLiteral("not_of_family"), jsonList(refused));
        const auto who = [](const QStringList& a) {
            return a.size() == 1
                       ? QStringLiteral("the driver at address ") + a.first()
                       : QStringLiteral("the drivers at addresses ") + a.join(QStringLiteral(", "));
        };
        if (!refused.isEmpty())
            out.message(name, QStringLiteral("the bus was refused: %1 %2 not of this family (a "
                                             "driver of this family tells device type 6 and "
                                             "memory banks up to 201 in its identity); nothing "
                                             "was written")
                                  .arg(who(refused), refused.size() == 1 ? QStringLiteral("is")
                                                                         : QStringLiteral("are")));
        else if (!unread.isEmpty())
            out.message(name, QStringLiteral("the bus was refused: the identity of %1 could not "
                                             "be read; nothing was written")
                                  .arg(who(unread)));
        else
            out.message(name, QStringLiteral("the bus was refused: %1 cannot take the dali group "
                                             "of the document; nothing was written")
                                  .arg(who(daliRefused)));
    } else if (options.together && !r.broadcast.ok() &&
               r.drivers.constFirst().failedStep == QLatin1String("write")) {
        out.message(name, transferFailure(QStringLiteral("write to every driver"), r.broadcast) +
                              QStringLiteral("; no driver was read back, the same command again "
                                             "writes every driver and reads each back"));
    }
}

} // namespace cli

// novira-cli write: a configuration document into one or several drivers.
#include "command.h"
#include "documentsubject.h"
#include "transfermessages.h"

#include "writebus.h"

#include "protocol/dali/driveroperations.h"
#include "protocol/dali/memoryburst.h"
#include "protocol/dali/settingstransfer.h"
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/driverconfig/configsettings.h"

#include <QJsonArray>

namespace cli {

int runWrite(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Validates FILE (a configuration document), writes the settings it holds in the order "
        "address mode, bus power, trigger point, currents, constant lumen, timer dim, then the "
        "standard DALI settings (dali: levels, fade, groups, scenes), and reads every written "
        "location and setting back. An invalid document is refused before anything is sent, "
        "with one line per error; so is a dali.minLevel below the driver's physical minimum "
        "(asked first)."));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The configuration document."));
    Command cmd(ctx, QStringLiteral("write"),
                Command::SeveralUnits | Command::Address | Command::GroupRefused | Command::Log |
                    Command::PresenceFirst | Command::UnitIdentity | Command::Retries |
                    Command::AllDrivers);
    cmd.addOptions(parser);
    const QCommandLineOption noVerifyOption(
        QStringLiteral("no-verify"), QStringLiteral("Do not read the written locations back."));
    const QCommandLineOption dryRunOption(
        QStringLiteral("dry-run"),
        QStringLiteral("Validate and print one line per write, 'bank B location L value V', "
                       "and one per DALI setting, 'dali COMMAND [DTR0]', without opening a "
                       "port."));
    const QCommandLineOption burstOption(
        QStringLiteral("burst"),
        QStringLiteral("Write and verify bank by bank in bursts: unlock a bank once, then one "
                       "frame per location. For drivers that move DTR0 on by one with each "
                       "memory read and write and keep writing enabled across them; checked "
                       "once, and a driver that does not is written location by location from "
                       "there. Always verified; a location that reads back different is read "
                       "again location by location before it counts."));
    const QCommandLineOption changedOnlyOption(
        QStringLiteral("changed-only"),
        QStringLiteral("Read the document's locations (and DALI settings) first and write only "
                       "those that differ (RECALL MAX LEVEL only when a current changes); verify "
                       "those."));
    parser.addOption(noVerifyOption);
    parser.addOption(dryRunOption);
    parser.addOption(burstOption);
    parser.addOption(changedOnlyOption);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("write"));
    if (parsed >= 0)
        return parsed;
    const bool burst = parser.isSet(burstOption);
    const bool changedOnly = parser.isSet(changedOnlyOption);
    const QJsonObject options{{QStringLiteral("burst"), burst},
                              {QStringLiteral("changed_only"), changedOnly}};
    cmd.setSubject(documentSubject(std::nullopt, options));
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return cmd.refuse(kExitUsage,
                          QStringLiteral("write takes one FILE (try 'novira-cli write --help')"));
    if (burst && parser.isSet(noVerifyOption))
        return cmd.refuse(kExitUsage,
                          QStringLiteral("a burst write is always verified: --burst cannot go "
                                         "with --no-verify"));
    if (changedOnly && parser.isSet(dryRunOption))
        return cmd.refuse(kExitUsage,
                          QStringLiteral("--changed-only reads the driver first: it cannot go "
                                         "with --dry-run"));
    if (cmd.allDrivers() && changedOnly)
        return cmd.refuse(kExitUsage,
                          QStringLiteral("--address all writes every driver at once and then, "
                                         "by its address, only what one does not hold: it "
                                         "cannot go with --changed-only"));
    if (cmd.allDrivers() && parser.isSet(noVerifyOption))
        return cmd.refuse(kExitUsage,
                          QStringLiteral("--address all reads every driver back to know what it "
                                         "holds: it cannot go with --no-verify"));

    int refused = 0;
    const std::optional<driverconfig::DriverConfig> config =
        commandDocument(cmd, positional.first(), options, refused);
    if (!config)
        return refused;
    const QVector<MemoryWrite> writes = driverconfig::documentWrites(*config);
    const driverops::AccessMode mode =
        burst ? driverops::AccessMode::Burst : driverops::AccessMode::PerLocation;
    cmd.setUnitAccess(mode);

    if (parser.isSet(dryRunOption)) {
        for (const MemoryWrite& w : driverops::sendingOrder(mode, writes))
            ctx.out << "bank " << w.cell.bank << " location " << w.cell.location << " value "
                    << w.value << '\n';
        if (config->dali)
            for (const dalisettings::Command& c : dalisettings::commandsOf(*config->dali))
                ctx.out << "dali " << dalisettings::commandText(c) << '\n';
        ctx.out << Qt::flush;
        return kExitOk;
    }

    const bool verify = !parser.isSet(noVerifyOption);
    const QVector<MemoryCell> documentCells = driverconfig::comparisonCells(*config);
    const std::optional<dalisettings::StandardSettings> dali = driverconfig::daliToWrite(*config);
    cmd.setBusWork([&](SerialLink& port, UnitOutput& out, const BusDrivers& bus,
                       UnitReport& busReport, std::vector<UnitReport>& drivers) {
        writeBus(port, out, cmd.control(out, busReport.label), bus, busReport, drivers, writes,
                 dali, mode);
    });
    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString& name = report.label;
        const DaliTarget target = report.target;
        const QString where = QStringLiteral("%1%2").arg(
            report.port, target.isBroadcast() ? QString() : QStringLiteral(" at ") + target.text());
        const driverops::Control control = cmd.control(out, name);
        const auto outcomeOf = [](const driverops::TransferResult& r) {
            return r.outcome == driverops::TransferResult::Cancelled ? kOutcomeInterrupted
                                                                     : kOutcomeTransferFailed;
        };
        const auto daliOutcomeOf = [](const dalisettings::Outcome& o) {
            return o.kind == dalisettings::Outcome::Cancelled ? kOutcomeInterrupted
                                                              : kOutcomeTransferFailed;
        };
        const auto daliStep = [](const QString& operation, const dalisettings::Outcome& o) {
            QJsonObject step = namedStep(operation);
            step.insert(QStringLiteral("command"), o.step);
            return step;
        };
        const auto written = [&report](int count) {
            report.extra.insert(QStringLiteral("locations_written"), count);
        };

        // The DALI settings first: what they need of the driver is read
        // before anything is sent, so that a refusal sends nothing.
        QVector<dalisettings::Command> daliCommands;
        int daliRight = 0;
        if (dali) {
            out.startProgress(name,
                              changedOnly ? QStringLiteral("compare DALI settings")
                                          : QStringLiteral("read DALI levels"),
                              QStringLiteral("queries"));
            const dalisettings::PlanResult plan =
                dalisettings::planWrite(port, *dali, target, changedOnly, control);
            out.finishProgress(name);
            if (!plan.outcome.ok()) {
                written(0);
                if (plan.outcome.kind == dalisettings::Outcome::Refused) {
                    const QString line =
                        daliFailure(cmd.withTarget(QStringLiteral("write"), target), plan.outcome) +
                        QStringLiteral("; nothing was sent");
                    out.message(name, line);
                    report.fail(kOutcomeRefused, kExitUsage, line);
                    return;
                }
                const QString line =
                    daliFailure(cmd.withTarget(QStringLiteral("compare read of the DALI "
                                                              "settings"),
                                               target),
                                plan.outcome) +
                    QStringLiteral("; nothing was written");
                out.message(name, line);
                report.fail(daliOutcomeOf(plan.outcome), kExitTransferFailed, line,
                            daliStep(QStringLiteral("compare read"), plan.outcome));
                return;
            }
            daliCommands = plan.plan.commands;
            daliRight = plan.plan.alreadyRight;
            if (changedOnly)
                report.extra.insert(QStringLiteral("dali_settings_already_right"), daliRight);
        }
        QStringList daliNames;
        for (const dalisettings::Command& c : daliCommands)
            daliNames << dalisettings::settingName(c.setting);
        const auto daliWritten = [&report, &daliNames](int count) {
            report.extra.insert(QStringLiteral("dali_settings_written"),
                                QJsonArray::fromStringList(daliNames.mid(0, count)));
        };
        if (dali)
            daliWritten(0);

        QVector<MemoryWrite> toWrite = writes;
        int memoryRight = 0;
        // The mode of this unit: a burst compare read that finds the driver
        // keeps DTR0 where it is goes on location by location, so that no
        // value is knowingly written to a wrong place.
        driverops::AccessMode unitMode = mode;
        if (changedOnly && !writes.isEmpty()) {
            out.startProgress(name, QStringLiteral("compare"));
            const driverops::TransferResult held =
                driverops::readCellsOfOne(mode, port, documentCells, control, target);
            out.finishProgress(name);
            Command::countRetries(report, held);
            if (held.dtr0Stays) {
                unitMode = driverops::AccessMode::PerLocation;
                out.message(name, dtr0StaysNote(Dtr0Stays::WrittenPerLocation));
            }
            if (!held.ok()) {
                const QString line =
                    transferFailure(cmd.withTarget(QStringLiteral("compare read"), target), held) +
                    QStringLiteral("; nothing was written");
                out.message(name, line);
                report.fail(outcomeOf(held), kExitTransferFailed, line,
                            locationStep(QStringLiteral("compare read"), held.failedCell));
                written(0);
                return;
            }
            toWrite = driverconfig::changedWrites(writes, held.values);
            memoryRight = documentCells.size() - driverops::readBackOf(toWrite).cells.size();
            report.extra.insert(QStringLiteral("locations_already_right"), memoryRight);
        }
        // "44 locations and 3 DALI settings", of what the document holds.
        const auto amount = [&](int locations, int settings) {
            QStringList parts;
            if (!writes.isEmpty() || !dali)
                parts << (locations == 1 && dali ? QStringLiteral("1 location")
                                                 : QStringLiteral("%1 locations").arg(locations));
            if (dali)
                parts << (settings == 1 ? QStringLiteral("1 DALI setting")
                                        : QStringLiteral("%1 DALI settings").arg(settings));
            return parts.join(QStringLiteral(" and "));
        };
        const QString alreadyRight =
            !changedOnly ? QString()
            : dali       ? QStringLiteral("; %1 already right").arg(amount(memoryRight, daliRight))
                         : QStringLiteral("; %1 already right").arg(memoryRight);
        if (changedOnly && toWrite.isEmpty() && daliCommands.isEmpty()) {
            written(0);
            out.message(name, QStringLiteral("the driver%1 already holds all %2 of the document; "
                                             "nothing written")
                                  .arg(out.several() ? QString() : QStringLiteral(" on ") + where)
                                  .arg(amount(memoryRight, daliRight)));
            return;
        }

        driverops::TransferResult wrote;
        if (!toWrite.isEmpty()) {
            out.startProgress(name, QStringLiteral("write"));
            wrote = driverops::writeCells(unitMode, port, toWrite, control, target);
            out.finishProgress(name);
            Command::countRetries(report, wrote);
        }
        written(wrote.done);
        if (wrote.dtr0Stays) {
            // Found by the write's own look at DTR0: written location by
            // location from there, and verified so (the line comes once).
            unitMode = driverops::AccessMode::PerLocation;
            out.message(name, dtr0StaysNote(Dtr0Stays::WrittenFromThere, wrote.dtr0StaysAt));
        }
        if (!wrote.ok()) {
            const QVector<MemoryWrite> sent = driverops::sendingOrder(unitMode, toWrite);
            QStringList lines =
                writeStateLines(cmd.withTarget(QStringLiteral("write"), target), wrote, sent);
            WriteState state = writeState(sent, wrote.done);
            if (!daliNames.isEmpty()) {
                lines.insert(lines.size() - 1, QStringLiteral("not sent (old values kept): %1")
                                                   .arg(daliNames.join(QStringLiteral(", "))));
                state.notWritten << daliNames;
            }
            for (const QString& line : lines)
                out.message(name, line);
            report.fail(outcomeOf(wrote), kExitTransferFailed, lines.join(QStringLiteral("; ")),
                        locationStep(QStringLiteral("write"), wrote.failedCell));
            report.extra.insert(QStringLiteral("settings"), writeStateJson(state));
            return;
        }

        if (!daliCommands.isEmpty()) {
            out.startProgress(name, QStringLiteral("write DALI settings"),
                              QStringLiteral("settings"));
            const dalisettings::SendResult sent =
                dalisettings::sendCommands(port, daliCommands, target, control);
            out.finishProgress(name);
            daliWritten(sent.done);
            if (!sent.outcome.ok()) {
                const QStringList done = daliNames.mid(0, sent.done);
                const QStringList left = daliNames.mid(sent.done);
                QStringList lines{
                    daliFailure(cmd.withTarget(QStringLiteral("write"), target), sent.outcome)};
                if (!toWrite.isEmpty())
                    lines << QStringLiteral("written (new values): the %1 locations of the "
                                            "memory banks")
                                 .arg(wrote.done);
                if (!done.isEmpty())
                    lines << QStringLiteral("written (new values): %1")
                                 .arg(done.join(QStringLiteral(", ")));
                lines << QStringLiteral("not written (old values kept): %1")
                             .arg(left.join(QStringLiteral(", ")));
                lines << (sent.outcome.kind == dalisettings::Outcome::Cancelled
                              ? QStringLiteral("the same command again finishes the job")
                              : QStringLiteral("once the cause is mended, the same command again "
                                               "finishes the job"));
                for (const QString& line : lines)
                    out.message(name, line);
                report.fail(daliOutcomeOf(sent.outcome), kExitTransferFailed,
                            lines.join(QStringLiteral("; ")),
                            daliStep(QStringLiteral("write DALI settings"), sent.outcome));
                WriteState state =
                    writeState(driverops::sendingOrder(unitMode, toWrite), wrote.done);
                state.written << done;
                state.notWritten << left;
                report.extra.insert(QStringLiteral("settings"), writeStateJson(state));
                return;
            }
        }
        const QString count = amount(wrote.done, daliCommands.size());
        if (!verify) {
            out.message(name,
                        out.several()
                            ? QStringLiteral("wrote %1 (not verified)%2%3")
                                  .arg(count, alreadyRight, retriesText(report.retries))
                            : QStringLiteral("wrote %1 to %2 (not verified)%3%4")
                                  .arg(count, where, alreadyRight, retriesText(report.retries)));
            return;
        }

        QStringList lines;
        if (!toWrite.isEmpty()) {
            out.startProgress(name, QStringLiteral("verify"));
            const driverops::VerifyResult verified =
                driverops::verifyWrites(unitMode, port, toWrite, control, target);
            out.finishProgress(name);
            Command::countRetries(report, verified.transfer);
            if (verified.transfer.dtr0Stays)
                out.message(name, dtr0StaysNote());
            if (!verified.transfer.ok()) {
                const QString line =
                    transferFailure(cmd.withTarget(QStringLiteral("verify read"), target),
                                    verified.transfer) +
                    QStringLiteral("; every setting is written, the same command "
                                   "again writes and verifies them");
                out.message(name, line);
                report.fail(
                    outcomeOf(verified.transfer), kExitTransferFailed, line,
                    locationStep(QStringLiteral("verify read"), verified.transfer.failedCell));
                return;
            }
            for (const driverops::Difference& d : verified.differences) {
                report.differences.append(QJsonObject{{QStringLiteral("bank"), d.cell.bank},
                                                      {QStringLiteral("location"), d.cell.location},
                                                      {QStringLiteral("written"), d.written},
                                                      {QStringLiteral("read"), d.readBack}});
                lines << differenceLine(d);
                out.message(name, lines.last());
            }
        }
        if (!daliCommands.isEmpty()) {
            out.startProgress(name, QStringLiteral("verify DALI settings"),
                              QStringLiteral("queries"));
            const dalisettings::VerifyResult verified =
                dalisettings::verifyCommands(port, daliCommands, target, control);
            out.finishProgress(name);
            if (!verified.outcome.ok()) {
                const QString line =
                    daliFailure(
                        cmd.withTarget(QStringLiteral("verify read of the DALI settings"), target),
                        verified.outcome) +
                    QStringLiteral("; every setting is written, the same command again writes "
                                   "and verifies them");
                out.message(name, line);
                report.fail(daliOutcomeOf(verified.outcome), kExitTransferFailed, line,
                            daliStep(QStringLiteral("verify read"), verified.outcome));
                return;
            }
            for (const dalisettings::Difference& d : verified.differences) {
                report.differences.append(
                    QJsonObject{{QStringLiteral("setting"), dalisettings::settingName(d.setting)},
                                {QStringLiteral("bank"), QJsonValue::Null},
                                {QStringLiteral("location"), QJsonValue::Null},
                                {QStringLiteral("written"), d.expected},
                                {QStringLiteral("read"), d.readBack}});
                lines << QStringLiteral("verify: ") + dalisettings::differenceText(d);
                out.message(name, lines.last());
            }
        }
        if (!lines.isEmpty()) {
            report.fail(kOutcomeVerifyFailed, kExitVerifyFailed, lines.join(QStringLiteral("; ")));
            return;
        }
        out.message(name, out.several()
                              ? QStringLiteral("wrote and verified %1%2%3")
                                    .arg(count, alreadyRight, retriesText(report.retries))
                              : QStringLiteral("wrote and verified %1 on %2%3%4")
                                    .arg(count, where, alreadyRight, retriesText(report.retries)));
    });
}

} // namespace cli

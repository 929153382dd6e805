// novira-cli write: a configuration document into one or several drivers.
#include "cancellation.h"
#include "command.h"
#include "documentsubject.h"
#include "transfermessages.h"

#include "protocol/dali/driveroperations.h"
#include "protocol/dali/memoryburst.h"
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/driverconfig/configsettings.h"

namespace cli {

int runWrite(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Validates FILE (a configuration document), writes the settings it holds in the order "
        "address mode, bus power, trigger point, currents, constant lumen, timer dim, and reads "
        "every written location back. An invalid document is refused before anything is sent, "
        "with one line per error."));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The configuration document."));
    Command cmd(ctx, QStringLiteral("write"),
                Command::SeveralUnits | Command::Address | Command::Log | Command::PresenceFirst |
                    Command::UnitIdentity);
    cmd.addOptions(parser);
    const QCommandLineOption noVerifyOption(
        QStringLiteral("no-verify"), QStringLiteral("Do not read the written locations back."));
    const QCommandLineOption dryRunOption(
        QStringLiteral("dry-run"),
        QStringLiteral("Validate and print one line per write, 'bank B location L value V', "
                       "without opening a port."));
    const QCommandLineOption burstOption(
        QStringLiteral("burst"),
        QStringLiteral("Write and verify bank by bank in bursts: unlock a bank once, then one "
                       "frame per location. For drivers that move DTR0 on by one with each "
                       "memory read and write and keep writing enabled across them. Always "
                       "verified; a location that reads back different is read again location "
                       "by location before it counts."));
    const QCommandLineOption changedOnlyOption(
        QStringLiteral("changed-only"),
        QStringLiteral("Read the document's locations first and write only those whose bytes "
                       "differ (RECALL MAX LEVEL only when a current changes); verify those."));
    parser.addOption(noVerifyOption);
    parser.addOption(dryRunOption);
    parser.addOption(burstOption);
    parser.addOption(changedOnlyOption);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("write"));
    if (parsed >= 0)
        return parsed;
    const bool burst = parser.isSet(burstOption);
    const bool changedOnly = parser.isSet(changedOnlyOption);
    const auto subject = [burst, changedOnly](const std::optional<QByteArray>& text) {
        QJsonObject s = documentSubject(text);
        s.insert(QStringLiteral("burst"), burst);
        s.insert(QStringLiteral("changed_only"), changedOnly);
        return s;
    };
    cmd.setSubject(subject(std::nullopt));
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

    QString error;
    const std::optional<QByteArray> text = readDocumentFile(positional.first(), error);
    if (!text)
        return cmd.refuse(kExitUsage, error);
    cmd.setSubject(subject(text));
    const driverconfig::ReadResult doc = driverconfig::parseDocument(*text);
    if (!doc.ok())
        return cmd.refuse(kExitUsage,
                          QStringLiteral("%1: %2 error(s); nothing was sent")
                              .arg(positional.first())
                              .arg(doc.errors.size()),
                          doc.errors);
    const QVector<MemoryWrite> writes = driverconfig::documentWrites(doc.config);
    const driverops::AccessMode mode =
        burst ? driverops::AccessMode::Burst : driverops::AccessMode::PerLocation;
    cmd.setUnitAccess(mode);

    if (parser.isSet(dryRunOption)) {
        for (const MemoryWrite& w : driverops::sendingOrder(mode, writes))
            ctx.out << "bank " << w.cell.bank << " location " << w.cell.location << " value "
                    << w.value << '\n';
        ctx.out << Qt::flush;
        return kExitOk;
    }

    const bool verify = !parser.isSet(noVerifyOption);
    const DaliTarget target = cmd.target();
    const QVector<MemoryCell> documentCells = driverconfig::comparisonCells(doc.config);
    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString& name = report.port;
        const QString where = QStringLiteral("%1%2").arg(
            name, target.isBroadcast() ? QString() : QStringLiteral(" at ") + target.text());
        driverops::Control control;
        control.progress = [&out, &name](int done, int total) { out.progress(name, done, total); };
        control.cancelled = [] { return cancelRequested(); };
        const auto outcomeOf = [](const driverops::TransferResult& r) {
            return r.outcome == driverops::TransferResult::Cancelled ? kOutcomeInterrupted
                                                                     : kOutcomeTransferFailed;
        };
        const auto written = [&report](int count) {
            report.extra.insert(QStringLiteral("locations_written"), count);
        };

        QVector<MemoryWrite> toWrite = writes;
        QString alreadyRight;
        // The mode of this unit: a burst compare read that finds the driver
        // keeps DTR0 where it is goes on location by location, so that no
        // value is knowingly written to a wrong place.
        driverops::AccessMode unitMode = mode;
        if (changedOnly) {
            out.startProgress(name, QStringLiteral("compare"));
            const driverops::TransferResult held =
                driverops::readCellsOfOne(mode, port, documentCells, control, target);
            out.finishProgress(name);
            if (held.dtr0Stays) {
                unitMode = driverops::AccessMode::PerLocation;
                out.message(name, dtr0StaysNote(Dtr0Stays::WrittenPerLocation));
            }
            if (!held.ok()) {
                const QString line =
                    transferFailure(cmd.withTarget(QStringLiteral("compare read")), held) +
                    QStringLiteral("; nothing was written");
                out.message(name, line);
                report.fail(outcomeOf(held), kExitTransferFailed, line,
                            locationStep(QStringLiteral("compare read"), held.failedCell));
                written(0);
                return;
            }
            toWrite = driverconfig::changedWrites(writes, held.values);
            const int right = documentCells.size() - driverops::readBackOf(toWrite).cells.size();
            report.extra.insert(QStringLiteral("locations_already_right"), right);
            alreadyRight = QStringLiteral("; %1 already right").arg(right);
            if (toWrite.isEmpty()) {
                written(0);
                out.message(name,
                            QStringLiteral("the driver%1 already holds all %2 locations of "
                                           "the document; nothing written")
                                .arg(out.several() ? QString() : QStringLiteral(" on ") + where)
                                .arg(right));
                return;
            }
        }

        out.startProgress(name, QStringLiteral("write"));
        const driverops::TransferResult wrote =
            driverops::writeCells(unitMode, port, toWrite, control, target);
        out.finishProgress(name);
        written(wrote.done);
        if (!wrote.ok()) {
            const QVector<MemoryWrite> sent = driverops::sendingOrder(unitMode, toWrite);
            const QStringList lines =
                writeStateLines(cmd.withTarget(QStringLiteral("write")), wrote, sent);
            for (const QString& line : lines)
                out.message(name, line);
            report.fail(outcomeOf(wrote), kExitTransferFailed, lines.join(QStringLiteral("; ")),
                        locationStep(QStringLiteral("write"), wrote.failedCell));
            report.extra.insert(QStringLiteral("settings"),
                                writeStateJson(writeState(sent, wrote.done)));
            return;
        }
        if (!verify) {
            out.message(name, out.several()
                                  ? QStringLiteral("wrote %1 locations (not verified)%2")
                                        .arg(wrote.done)
                                        .arg(alreadyRight)
                                  : QStringLiteral("wrote %1 locations to %2 (not verified)%3")
                                        .arg(wrote.done)
                                        .arg(where, alreadyRight));
            return;
        }

        out.startProgress(name, QStringLiteral("verify"));
        const driverops::VerifyResult verified =
            driverops::verifyWrites(unitMode, port, toWrite, control, target);
        out.finishProgress(name);
        if (verified.transfer.dtr0Stays)
            out.message(name, dtr0StaysNote());
        if (!verified.transfer.ok()) {
            const QString line =
                transferFailure(cmd.withTarget(QStringLiteral("verify read")), verified.transfer) +
                QStringLiteral("; every setting is written, the same command again writes and "
                               "verifies them");
            out.message(name, line);
            report.fail(outcomeOf(verified.transfer), kExitTransferFailed, line,
                        locationStep(QStringLiteral("verify read"), verified.transfer.failedCell));
            return;
        }
        if (!verified.differences.isEmpty()) {
            QStringList lines;
            for (const driverops::Difference& d : verified.differences) {
                report.differences.append(QJsonObject{{QStringLiteral("bank"), d.cell.bank},
                                                      {QStringLiteral("location"), d.cell.location},
                                                      {QStringLiteral("written"), d.written},
                                                      {QStringLiteral("read"), d.readBack}});
                lines << differenceLine(d);
                out.message(name, lines.last());
            }
            report.fail(kOutcomeVerifyFailed, kExitVerifyFailed, lines.join(QStringLiteral("; ")));
            return;
        }
        out.message(name, out.several() ? QStringLiteral("wrote and verified %1 locations%2")
                                              .arg(wrote.done)
                                              .arg(alreadyRight)
                                        : QStringLiteral("wrote and verified %1 locations on %2%3")
                                              .arg(wrote.done)
                                              .arg(where, alreadyRight));
    });
}

} // namespace cli

// novira-cli write: a configuration document into one or several drivers.
#include "cancellation.h"
#include "command.h"
#include "documentsubject.h"
#include "transfermessages.h"

#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/uart_drv/driveroperations.h"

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
                Command::SeveralUnits | Command::Address | Command::Log);
    cmd.addOptions(parser);
    const QCommandLineOption noVerifyOption(
        QStringLiteral("no-verify"), QStringLiteral("Do not read the written locations back."));
    const QCommandLineOption dryRunOption(
        QStringLiteral("dry-run"),
        QStringLiteral("Validate and print one line per write, 'bank B location L value V', "
                       "without opening a port."));
    parser.addOption(noVerifyOption);
    parser.addOption(dryRunOption);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("write"));
    if (parsed >= 0)
        return parsed;
    cmd.setSubject(documentSubject(std::nullopt));
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return cmd.refuse(kExitUsage,
                          QStringLiteral("write takes one FILE (try 'novira-cli write --help')"));

    QString error;
    const std::optional<QByteArray> text = readDocumentFile(positional.first(), error);
    if (!text)
        return cmd.refuse(kExitUsage, error);
    cmd.setSubject(documentSubject(text));
    const driverconfig::ReadResult doc = driverconfig::parseDocument(*text);
    if (!doc.ok())
        return cmd.refuse(kExitUsage,
                          QStringLiteral("%1: %2 error(s); nothing was sent")
                              .arg(positional.first())
                              .arg(doc.errors.size()),
                          doc.errors);
    const QVector<MemoryWrite> writes = driverconfig::documentWrites(doc.config);

    if (parser.isSet(dryRunOption)) {
        for (const MemoryWrite& w : writes)
            ctx.out << "bank " << w.cell.bank << " location " << w.cell.location << " value "
                    << w.value << '\n';
        ctx.out << Qt::flush;
        return kExitOk;
    }

    const bool verify = !parser.isSet(noVerifyOption);
    const DaliTarget target = cmd.target();
    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString& name = report.port;
        const QString where = QStringLiteral("%1%2").arg(
            name, target.isBroadcast() ? QString() : QStringLiteral(" at ") + target.text());
        driverops::Control control;
        control.progress = [&out, &name](int done, int total) { out.progress(name, done, total); };
        control.cancelled = [] { return cancelRequested(); };

        out.startProgress(name, QStringLiteral("write"));
        const driverops::TransferResult written =
            driverops::writeCells(port, writes, control, target);
        out.finishProgress(name);
        if (!written.ok()) {
            const bool interrupted = written.outcome == driverops::TransferResult::Cancelled;
            const QStringList lines =
                writeStateLines(cmd.withTarget(QStringLiteral("write")), written, writes);
            for (const QString& line : lines)
                out.message(name, line);
            const MemoryCell at = written.failedCell;
            report.fail(interrupted ? kOutcomeInterrupted : kOutcomeTransferFailed,
                        kExitTransferFailed, lines.join(QStringLiteral("; ")),
                        locationStep(QStringLiteral("write"), at));
            report.extra.insert(QStringLiteral("settings"),
                                writeStateJson(writeState(writes, written.done)));
            return;
        }
        if (!verify) {
            out.message(name,
                        out.several()
                            ? QStringLiteral("wrote %1 locations (not verified)").arg(written.done)
                            : QStringLiteral("wrote %1 locations to %2 (not verified)")
                                  .arg(written.done)
                                  .arg(where));
            return;
        }

        out.startProgress(name, QStringLiteral("verify"));
        const driverops::VerifyResult verified =
            driverops::verifyWrites(port, writes, control, target);
        out.finishProgress(name);
        if (!verified.transfer.ok()) {
            const bool interrupted =
                verified.transfer.outcome == driverops::TransferResult::Cancelled;
            const QString line =
                transferFailure(cmd.withTarget(QStringLiteral("verify read")), verified.transfer) +
                QStringLiteral("; every setting is written, the same command again writes and "
                               "verifies them");
            out.message(name, line);
            report.fail(interrupted ? kOutcomeInterrupted : kOutcomeTransferFailed,
                        kExitTransferFailed, line,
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
        out.message(name, out.several()
                              ? QStringLiteral("wrote and verified %1 locations").arg(written.done)
                              : QStringLiteral("wrote and verified %1 locations on %2")
                                    .arg(written.done)
                                    .arg(where));
    });
}

} // namespace cli

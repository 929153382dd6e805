#include "clicontext.h"
#include "transfermessages.h"
#include "unitcommands.h"

#include "driverconfig/configmemory.h"
#include "driverconfig/configreader.h"
#include "uart_drv/driveroperations.h"

#include <QFile>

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
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Serial port name or device path; "
                                                       "repeat it, or 'all', for several units "
                                                       "(default: the first port with a tool)."),
                                        QStringLiteral("NAME"));
    const QCommandLineOption noVerifyOption(
        QStringLiteral("no-verify"), QStringLiteral("Do not read the written locations back."));
    const QCommandLineOption dryRunOption(
        QStringLiteral("dry-run"),
        QStringLiteral("Validate and print one line per write, 'bank B location L value V', "
                       "without opening a port."));
    parser.addOption(portOption);
    parser.addOption(noVerifyOption);
    parser.addOption(dryRunOption);
    const QCommandLineOption targetOption = addressOption();
    parser.addOption(targetOption);
    const QCommandLineOption log = logOption();
    parser.addOption(log);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("write"));
    if (parsed >= 0)
        return parsed;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        ctx.message(QStringLiteral("write takes one FILE (try 'novira-cli write --help')"));
        return kExitUsage;
    }
    DaliTarget target;
    if (const int bad = parseTarget(ctx, parser, targetOption, target); bad >= 0)
        return bad;

    QFile file(positional.first());
    if (!file.open(QIODevice::ReadOnly)) {
        ctx.message(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        return kExitUsage;
    }
    const QByteArray text = file.readAll();
    const driverconfig::ReadResult doc = driverconfig::parseDocument(text);
    UnitLog unitLog;
    if (!parser.isSet(dryRunOption) && !openLog(ctx, unitLog, parser.value(log)))
        return kExitUsage;
    if (!doc.ok()) {
        logRefused(unitLog, parser.values(portOption), QStringLiteral("write"),
                   withAddress(documentSubject(text), target), kExitUsage);
        for (const QString& e : doc.errors)
            ctx.err << e << '\n';
        ctx.err << Qt::flush;
        ctx.message(QStringLiteral("%1: %2 error(s); nothing was sent")
                        .arg(file.fileName())
                        .arg(doc.errors.size()));
        return kExitUsage;
    }
    const QVector<MemoryWrite> writes = driverconfig::documentWrites(doc.config);

    if (parser.isSet(dryRunOption)) {
        for (const MemoryWrite& w : writes)
            ctx.out << "bank " << w.cell.bank << " location " << w.cell.location << " value "
                    << w.value << '\n';
        ctx.out << Qt::flush;
        return kExitOk;
    }

    const QStringList named = parser.values(portOption);
    if (severalPorts(named) || unitLog.isOpen()) {
        const QStringList ports = unitPorts(ctx, named);
        if (ports.isEmpty())
            return kExitNoTool;
        return writeOnUnits(ctx, ports, writes, !parser.isSet(noVerifyOption),
                            withAddress(documentSubject(text), target), target, &unitLog);
    }

    SerialPtr port = connectTool(ctx, parser.value(portOption));
    if (!port)
        return kExitNoTool;

    const driverops::Control control = ctx.transferControl();
    ctx.progress.start(QStringLiteral("write"));
    const driverops::TransferResult written = driverops::writeCells(*port, writes, control, target);
    ctx.progress.finish();
    if (!written.ok()) {
        port->close();
        ctx.message(transferFailure(withTarget(QStringLiteral("write"), target), written));
        return kExitTransferFailed;
    }
    if (parser.isSet(noVerifyOption)) {
        port->close();
        ctx.message(QStringLiteral("wrote %1 locations to %2 (not verified)")
                        .arg(written.done)
                        .arg(withTarget(port->name(), target)));
        return kExitOk;
    }

    ctx.progress.start(QStringLiteral("verify"));
    const driverops::VerifyResult verified =
        driverops::verifyWrites(*port, writes, control, target);
    ctx.progress.finish();
    port->close();
    if (!verified.transfer.ok()) {
        ctx.message(
            transferFailure(withTarget(QStringLiteral("verify read"), target), verified.transfer));
        return kExitTransferFailed;
    }
    if (!verified.differences.isEmpty()) {
        for (const driverops::Difference& d : verified.differences)
            ctx.message(differenceLine(d));
        return kExitVerifyFailed;
    }
    ctx.message(QStringLiteral("wrote and verified %1 locations on %2")
                    .arg(written.done)
                    .arg(withTarget(port->name(), target)));
    return kExitOk;
}

} // namespace cli

#include "clicontext.h"
#include "transfermessages.h"
#include "unitcommands.h"

#include "driverconfig/configwriter.h"
#include "uart_drv/configtransfer.h"

#include <QFileInfo>
#include <QSaveFile>

namespace cli {

int runRead(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reads every setting of the driver and prints the configuration document "
                       "(JSON) on stdout, or writes it to FILE."));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Serial port name or device path; "
                                                       "repeat it, or 'all', for several units "
                                                       "(default: the first port with a tool)."),
                                        QStringLiteral("NAME"));
    const QCommandLineOption outputOption(
        QStringList{QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write the document to FILE."), QStringLiteral("FILE"));
    const QCommandLineOption targetOption = addressOption();
    parser.addOption(portOption);
    parser.addOption(outputOption);
    parser.addOption(targetOption);
    const QCommandLineOption log = logOption();
    const QCommandLineOption outputDir = outputDirOption();
    parser.addOption(log);
    parser.addOption(outputDir);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("read"));
    if (parsed >= 0)
        return parsed;
    if (!parser.positionalArguments().isEmpty()) {
        ctx.message(QStringLiteral("read takes no arguments (try 'novira-cli read --help')"));
        return kExitUsage;
    }
    DaliTarget target;
    if (const int bad = parseTarget(ctx, parser, targetOption, target); bad >= 0)
        return bad;

    const QStringList named = parser.values(portOption);
    if (severalPorts(named) || parser.isSet(outputDir) || parser.isSet(log)) {
        if (!parser.isSet(outputDir) || parser.isSet(outputOption)) {
            ctx.message(QStringLiteral("read on several ports or with --log takes --output-dir "
                                       "DIR (one document per unit, named by its port), not "
                                       "--output"));
            return kExitUsage;
        }
        if (!QFileInfo(parser.value(outputDir)).isDir()) {
            ctx.message(QStringLiteral("%1 is not a directory").arg(parser.value(outputDir)));
            return kExitUsage;
        }
        UnitLog unitLog;
        if (!openLog(ctx, unitLog, parser.value(log)))
            return kExitUsage;
        const QStringList ports = unitPorts(ctx, named);
        if (ports.isEmpty())
            return kExitNoTool;
        return readOnUnits(ctx, ports, parser.value(outputDir), target, &unitLog);
    }

    // The output file is opened first, so that a path that cannot be written
    // ends the command before anything is sent.
    std::unique_ptr<QSaveFile> file;
    if (parser.isSet(outputOption)) {
        file = std::make_unique<QSaveFile>(parser.value(outputOption));
        if (!file->open(QIODevice::WriteOnly)) {
            ctx.message(
                QStringLiteral("cannot write %1: %2").arg(file->fileName(), file->errorString()));
            return kExitUsage;
        }
    }

    SerialPtr port = connectTool(ctx, parser.value(portOption));
    if (!port)
        return kExitNoTool;

    const driverops::Control control = ctx.transferControl();
    ctx.progress.start(QStringLiteral("read"));
    const driverops::ConfigRead r = driverops::readConfig(*port, control, target);
    ctx.progress.finish();
    port->close();
    if (!r.transfer.ok()) {
        ctx.message(transferFailure(withTarget(QStringLiteral("read"), target), r.transfer));
        return kExitTransferFailed;
    }

    const QByteArray document = driverconfig::writeDocument(r.config);
    if (file) {
        if (file->write(document) != document.size() || !file->commit()) {
            ctx.message(
                QStringLiteral("cannot write %1: %2").arg(file->fileName(), file->errorString()));
            return kExitUsage;
        }
    } else {
        ctx.out << QString::fromUtf8(document) << Qt::flush;
    }
    ctx.message(QStringLiteral("read %1 locations from %2")
                    .arg(r.transfer.done)
                    .arg(withTarget(port->name(), target)));
    return kExitOk;
}

} // namespace cli

#include "clicontext.h"
#include "unitcommands.h"

#include "uart_drv/driveroperations.h"

namespace cli {

int runDim(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sends one direct dimming level (DAPC), 0..254, to every driver or to "
                       "the one at --address."));
    parser.addPositionalArgument(QStringLiteral("LEVEL"), QStringLiteral("Level 0..254."));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Serial port name or device path; "
                                                       "repeat it, or 'all', for several units "
                                                       "(default: the first port with a tool)."),
                                        QStringLiteral("NAME"));
    const QCommandLineOption targetOption = addressOption();
    parser.addOption(portOption);
    parser.addOption(targetOption);
    const QCommandLineOption log = logOption();
    parser.addOption(log);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("dim"));
    if (parsed >= 0)
        return parsed;
    const QStringList positional = parser.positionalArguments();
    bool isNumber = false;
    const int level = positional.size() == 1 ? positional.first().toInt(&isNumber) : -1;
    if (!isNumber || level < 0 || level > 254) {
        ctx.message(QStringLiteral("dim takes one LEVEL, a whole number 0..254"));
        return kExitUsage;
    }
    DaliTarget target;
    if (const int bad = parseTarget(ctx, parser, targetOption, target); bad >= 0)
        return bad;
    UnitLog unitLog;
    if (!openLog(ctx, unitLog, parser.value(log)))
        return kExitUsage;
    const QStringList named = parser.values(portOption);
    if (severalPorts(named) || unitLog.isOpen()) {
        const QStringList ports = unitPorts(ctx, named);
        if (ports.isEmpty())
            return kExitNoTool;
        return dimOnUnits(ctx, ports, level, target, &unitLog);
    }
    SerialPtr port = connectTool(ctx, parser.value(portOption));
    if (!port)
        return kExitNoTool;
    const bool sent = driverops::sendDimLevel(*port, level, target);
    port->close();
    if (!sent) {
        ctx.message(QStringLiteral("dim failed: the DAPC frame could not be sent"));
        return kExitTransferFailed;
    }
    ctx.message(
        QStringLiteral("level %1 sent on %2").arg(level).arg(withTarget(port->name(), target)));
    return kExitOk;
}

} // namespace cli

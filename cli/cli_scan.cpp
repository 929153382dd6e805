#include "clicontext.h"

#include "uart_drv/busscan.h"

namespace cli {

int runScan(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Scans the DALI bus: asks every short address 0..63 whether a driver is there (QUERY "
        "CONTROL GEAR PRESENT, about 6.4 s) and prints the addresses that answer, one per line. "
        "An address where several drivers answer at once is printed too and named on stderr. "
        "Exit code 0 also when no driver answers."));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Serial port name or device path "
                                                       "(default: the first port with a tool)."),
                                        QStringLiteral("NAME"));
    parser.addOption(portOption);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("scan"));
    if (parsed >= 0)
        return parsed;
    if (!parser.positionalArguments().isEmpty()) {
        ctx.message(QStringLiteral("scan takes no arguments (try 'novira-cli scan --help')"));
        return kExitUsage;
    }
    SerialPtr port = connectTool(ctx, parser.value(portOption));
    if (!port)
        return kExitNoTool;

    ctx.progress.start(QStringLiteral("scan"));
    const driverops::ScanResult r = driverops::scanBus(*port, ctx.transferControl());
    ctx.progress.finish();
    port->close();
    for (const driverops::GearPresence& g : r.answered) {
        ctx.out << g.address << '\n';
        if (g.kind == driverops::GearPresence::Several)
            ctx.message(QStringLiteral("address %1: several answers (more than one driver has "
                                       "this short address)")
                            .arg(g.address));
    }
    ctx.out << Qt::flush;
    if (r.outcome == driverops::TransferResult::Cancelled) {
        ctx.message(QStringLiteral("scan interrupted after %1 addresses").arg(r.addressesDone));
        return kExitTransferFailed;
    }
    if (r.outcome == driverops::TransferResult::Failed) {
        ctx.message(QStringLiteral("scan failed at address %1: port failure").arg(r.addressesDone));
        return kExitTransferFailed;
    }
    ctx.message(
        QStringLiteral("%1 address(es) answered on %2").arg(r.answered.size()).arg(port->name()));
    return kExitOk;
}

} // namespace cli

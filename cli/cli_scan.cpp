// novira-cli scan: the DALI short addresses that answer on the bus.
#include "cancellation.h"
#include "command.h"

#include "protocol/dali/busscan.h"

#include <QJsonArray>

namespace cli {

int runScan(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Scans the DALI bus: asks every short address 0..63 whether a driver is there (QUERY "
        "CONTROL GEAR PRESENT, about 6.4 s) and prints the addresses that answer, one per line. "
        "An address where several drivers answer at once is printed too and named on stderr. "
        "Then asks whether drivers without a short address are there (QUERY MISSING SHORT "
        "ADDRESS); when they answer, a line on stderr says so. Exit code 0 also when no driver "
        "answers."));
    Command cmd(ctx, QStringLiteral("scan"), Command::Log);
    cmd.addOptions(parser);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("scan"));
    if (parsed >= 0)
        return parsed;
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    if (!parser.positionalArguments().isEmpty())
        return cmd.refuse(kExitUsage,
                          QStringLiteral("scan takes no arguments (try 'novira-cli scan --help')"));

    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString& name = report.port;
        driverops::Control control;
        control.progress = [&out, &name](int done, int total) { out.progress(name, done, total); };
        control.cancelled = [] { return cancelRequested(); };
        out.startProgress(name, QStringLiteral("scan"), QStringLiteral("addresses"));
        const driverops::ScanResult r = driverops::scanBus(port, control);
        out.finishProgress(name);
        QJsonArray found;
        for (const driverops::GearPresence& g : r.answered) {
            ctx.out << g.address << '\n';
            found.append(g.address);
            if (g.kind == driverops::GearPresence::Several)
                out.message(name, QStringLiteral("address %1: several answers (more than one "
                                                 "driver has this short address)")
                                      .arg(g.address));
        }
        ctx.out << Qt::flush;
        report.extra.insert(QStringLiteral("addresses"), found);
        if (r.outcome == driverops::TransferResult::Cancelled) {
            const QString line =
                QStringLiteral("scan interrupted after %1 addresses").arg(r.addressesDone);
            out.message(name, line);
            report.fail(kOutcomeInterrupted, kExitTransferFailed, line,
                        namedStep(QStringLiteral("scan")));
            return;
        }
        if (r.outcome == driverops::TransferResult::Failed) {
            const QString line =
                QStringLiteral("scan failed at address %1: port failure").arg(r.addressesDone);
            out.message(name, line);
            report.fail(kOutcomeTransferFailed, kExitTransferFailed, line,
                        namedStep(QStringLiteral("scan")));
            return;
        }
        report.extra.insert(QStringLiteral("unaddressed"), r.unaddressed);
        if (r.unaddressed)
            out.message(name, QStringLiteral("drivers without a short address answer too: "
                                             "'novira-cli commission' gives them one"));
        out.message(
            name, QStringLiteral("%1 address(es) answered on %2").arg(r.answered.size()).arg(name));
    });
}

} // namespace cli

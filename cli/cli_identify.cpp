// novira-cli identify: the lamp of one driver flashes, so that people on
// site see which luminaire has the address.
#include "cancellation.h"
#include "command.h"

#include "protocol/dali/commissioning.h"

namespace cli {

// Returns -1 for text that is not a whole number and for numbers outside the range: '63' gives 63,
// while '64', '-1' and 'x' give -1. Zero is a valid address, so callers must test for a negative
// result and not for zero.
int parseShortAddress(const QString& text)
{
    bool ok = false;
    const int a = text.toInt(&ok);
    return ok && a >= 0 && a <= DaliTarget::kLastShortAddress ? a : -1;
}

int runIdentify(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Flashes the lamp of the driver at short address A (full level and off, "
                       "twice a second) and then sets the level it had again. Ctrl-C ends the "
                       "flashing early (exit code 0 once the level is set again)."));
    parser.addPositionalArgument(QStringLiteral("A"), QStringLiteral("Short address 0..63."));
    const QCommandLineOption seconds(
        QStringLiteral("seconds"),
        QStringLiteral("How long the lamp flashes, 1..600 (default %1).")
            .arg(commissioning::kIdentifySeconds),
        QStringLiteral("S"), QString::number(commissioning::kIdentifySeconds));
    parser.addOption(seconds);
    Command cmd(ctx, QStringLiteral("identify"),
                Command::SeveralUnits | Command::Log | Command::UnitIdentity);
    cmd.addOptions(parser);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("identify"));
    if (parsed >= 0)
        return parsed;
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    const QStringList positional = parser.positionalArguments();
    const int address = positional.size() == 1 ? parseShortAddress(positional.first()) : -1;
    if (address < 0)
        return cmd.refuse(
            kExitUsage, QStringLiteral("identify takes one short address A, a whole number 0..63"));
    bool ok = false;
    const int s = parser.value(seconds).toInt(&ok);
    if (!ok || s < 1 || s > 600)
        return cmd.refuse(kExitUsage,
                          QStringLiteral("--seconds takes a whole number of seconds, 1..600"));
    cmd.setSubject(
        QJsonObject{{QStringLiteral("address"), address}, {QStringLiteral("seconds"), s}});
    cmd.setUnitTarget(DaliTarget::shortAddress(address));

    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString& name = report.port;
        driverops::Control control;
        control.progress = [&out, &name](int done, int total) {
            out.percent(name, int(qint64(done) * 100 / total));
        };
        control.cancelled = [] { return cancelRequested(); };
        out.startProgress(name, QStringLiteral("identify %1").arg(address));
        const commissioning::Identify r = commissioning::identify(port, address, s, control);
        out.finishProgress(name);
        if (r.level >= 0)
            report.extra.insert(QStringLiteral("level"), r.level);
        const QString after = commissioning::levelAfter(r);
        if (r.ok) {
            out.message(
                name,
                QStringLiteral("address %1 flashed for %2 s; %3").arg(address).arg(s).arg(after));
            return;
        }
        if (r.cancelled && r.failure.isEmpty()) {
            // Ctrl-C is how one stops the flashing once the luminaire is found.
            report.extra.insert(QStringLiteral("stopped_early"), true);
            out.message(name,
                        QStringLiteral("identify stopped; address %1: %2").arg(address).arg(after));
            return;
        }
        const QString line = r.level < 0
                                 ? r.failure
                                 : QStringLiteral("identify failed: %1 (the driver at %2 may "
                                                  "not be back at level %3)")
                                       .arg(r.failure)
                                       .arg(address)
                                       .arg(r.level);
        out.message(name, line);
        report.fail(kOutcomeTransferFailed, kExitTransferFailed, line,
                    namedStep(QStringLiteral("identify")));
    });
}

} // namespace cli

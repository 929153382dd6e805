// novira-cli dim: one direct dimming level.
#include "command.h"

#include "protocol/dali/driveroperations.h"

namespace cli {

int runDim(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sends one direct dimming level (DAPC), 0..254, to every driver or to the one at "
        "--address, and waits for the tool's answer (exit code 4 when it stays silent, or when "
        "no driver answers at the address)."));
    parser.addPositionalArgument(QStringLiteral("LEVEL"), QStringLiteral("Level 0..254."));
    Command cmd(ctx, QStringLiteral("dim"),
                Command::SeveralUnits | Command::Address | Command::Log | Command::UnitIdentity);
    cmd.addOptions(parser);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("dim"));
    if (parsed >= 0)
        return parsed;
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    const QStringList positional = parser.positionalArguments();
    bool isNumber = false;
    const int level = positional.size() == 1 ? positional.first().toInt(&isNumber) : -1;
    if (!isNumber || level < 0 || level > 254)
        return cmd.refuse(kExitUsage, QStringLiteral("dim takes one LEVEL, a whole number 0..254"));
    cmd.setSubject(QJsonObject{{QStringLiteral("level"), level}});

    const DaliTarget target = cmd.target();
    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString& name = report.port;
        QString why;
        switch (driverops::dimLevel(port, level, target)) {
        case driverops::DimResult::Sent:
            out.message(name,
                        out.several()
                            ? QStringLiteral("level %1 sent").arg(level)
                            : QStringLiteral("level %1 sent on %2")
                                  .arg(level)
                                  .arg(target.isBroadcast()
                                           ? name
                                           : QStringLiteral("%1 at %2").arg(name, target.text())));
            return;
        case driverops::DimResult::ToolSilent:
            why = QStringLiteral("dim failed: the interface tool did not answer the DAPC frame");
            break;
        case driverops::DimResult::NoDriver:
            why = QStringLiteral("no driver answers at address %1").arg(target.address());
            break;
        case driverops::DimResult::PortFailure:
            why = QStringLiteral("dim failed: the DAPC frame could not be sent (port failure)");
            break;
        }
        out.message(name, why);
        report.fail(kOutcomeTransferFailed, kExitTransferFailed, why,
                    namedStep(QStringLiteral("dim")));
    });
}

} // namespace cli

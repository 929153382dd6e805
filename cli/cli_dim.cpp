// novira-cli dim: one direct dimming level; novira-cli scene: GO TO SCENE.
#include "command.h"

#include "protocol/dali/driveroperations.h"

namespace cli {

namespace {

// "on /dev/ttyUSB0", "on /dev/ttyUSB0 at group 3": where a frame went.
QString onWhere(const QString& port, DaliTarget target)
{
    return target.isBroadcast() ? port : QStringLiteral("%1 at %2").arg(port, target.text());
}

// Sends one arc power frame per unit: `operation` is the command ("dim"),
// `sent` what it sent ("level 77") and `frame` the frame's name ("DAPC").
int runArcPower(Command& cmd, const QString& operation, const QString& sent, const QString& frame,
                const std::function<driverops::DimResult(SerialLink&, DaliTarget)>& send)
{
    const DaliTarget target = cmd.target();
    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString& name = report.port;
        QString why;
        switch (send(port, target)) {
        case driverops::DimResult::Sent:
            out.message(name,
                        out.several()
                            ? QStringLiteral("%1 sent").arg(sent)
                            : QStringLiteral("%1 sent on %2").arg(sent, onWhere(name, target)));
            return;
        case driverops::DimResult::ToolSilent:
            why = QStringLiteral("%1 failed: the interface tool did not answer the %2 frame")
                      .arg(operation, frame);
            break;
        case driverops::DimResult::NoDriver:
            why = target.isGroup()
                      ? QStringLiteral("no driver answers in group %1").arg(target.groupNumber())
                      : QStringLiteral("no driver answers at address %1").arg(target.address());
            break;
        case driverops::DimResult::PortFailure:
            why = QStringLiteral("%1 failed: the %2 frame could not be sent (port failure)")
                      .arg(operation, frame);
            break;
        }
        out.message(name, why);
        report.fail(kOutcomeTransferFailed, kExitTransferFailed, why, namedStep(operation));
    });
}

// LEVEL or SCENE: one whole number in lo..hi, or -1.
int wholeArgument(const QStringList& positional, int lo, int hi)
{
    bool isNumber = false;
    const int n = positional.size() == 1 ? positional.first().toInt(&isNumber) : -1;
    return isNumber && n >= lo && n <= hi ? n : -1;
}

} // namespace

int runDim(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sends one direct dimming level (DAPC), 0..254, to every driver, to the one at "
        "--address or to the drivers of --group, and waits for the tool's answer (exit code 4 "
        "when it stays silent, or when no driver answers at the address or in the group)."));
    parser.addPositionalArgument(QStringLiteral("LEVEL"), QStringLiteral("Level 0..254."));
    Command cmd(ctx, QStringLiteral("dim"),
                Command::SeveralUnits | Command::Address | Command::Group | Command::Log |
                    Command::UnitIdentity);
    cmd.addOptions(parser);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("dim"));
    if (parsed >= 0)
        return parsed;
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    const int level = wholeArgument(parser.positionalArguments(), 0, 254);
    if (level < 0)
        return cmd.refuse(kExitUsage, QStringLiteral("dim takes one LEVEL, a whole number 0..254"));
    cmd.setSubject(QJsonObject{{QStringLiteral("level"), level}});
    return runArcPower(cmd, QStringLiteral("dim"), QStringLiteral("level %1").arg(level),
                       QStringLiteral("DAPC"), [level](SerialLink& port, DaliTarget target) {
                           return driverops::dimLevel(port, level, target);
                       });
}

int runScene(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sends GO TO SCENE S (0..15) to every driver, to the one at --address or to the drivers "
        "of --group, and waits for the tool's answer (exit code 4 when it stays silent, or when "
        "no driver answers at the address or in the group). A driver that is not in the scene "
        "keeps its level."));
    parser.addPositionalArgument(QStringLiteral("SCENE"), QStringLiteral("Scene 0..15."));
    Command cmd(ctx, QStringLiteral("scene"),
                Command::SeveralUnits | Command::Address | Command::Group | Command::Log |
                    Command::UnitIdentity);
    cmd.addOptions(parser);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("scene"));
    if (parsed >= 0)
        return parsed;
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    const int scene = wholeArgument(parser.positionalArguments(), 0, 15);
    if (scene < 0)
        return cmd.refuse(kExitUsage,
                          QStringLiteral("scene takes one SCENE, a whole number 0..15"));
    cmd.setSubject(QJsonObject{{QStringLiteral("scene"), scene}});
    return runArcPower(cmd, QStringLiteral("scene"), QStringLiteral("scene %1").arg(scene),
                       QStringLiteral("GO TO SCENE"), [scene](SerialLink& port, DaliTarget target) {
                           return driverops::goToScene(port, scene, target);
                       });
}

} // namespace cli

// novira-cli address: a driver's short address changed or deleted.
#include "command.h"

#include "protocol/dali/commissioning.h"

namespace cli {

int runAddress(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Gives the driver at short address A the short address B, or deletes its address "
        "('none'). Refused (exit code 7) when a driver answers at B already, or when several "
        "answer at A; checked afterwards: B answers and A does not (exit code 5 when the bus "
        "does not show it). B equal to A asks only whether one driver answers there: nothing to "
        "do (exit code 0), or no driver answers (exit code 4)."));
    parser.addPositionalArgument(QStringLiteral("A"), QStringLiteral("Its short address, 0..63."));
    parser.addPositionalArgument(QStringLiteral("B"),
                                 QStringLiteral("The new short address 0..63, or 'none'."));
    Command cmd(ctx, QStringLiteral("address"),
                Command::SeveralUnits | Command::Log | Command::UnitIdentity);
    cmd.addOptions(parser);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("address"));
    if (parsed >= 0)
        return parsed;
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    const QStringList positional = parser.positionalArguments();
    const int from = positional.size() == 2 ? parseShortAddress(positional.at(0)) : -1;
    const bool none = positional.size() == 2 && positional.at(1) == QLatin1String("none");
    const int to = positional.size() == 2 && !none ? parseShortAddress(positional.at(1)) : -1;
    if (from < 0 || (!none && to < 0))
        return cmd.refuse(kExitUsage, QStringLiteral("address takes A and B, short addresses "
                                                     "0..63, or A and 'none'"));
    cmd.setSubject(QJsonObject{{QStringLiteral("from"), from},
                               {QStringLiteral("to"), none ? QJsonValue() : QJsonValue(to)}});
    cmd.setUnitTarget(DaliTarget::shortAddress(from));

    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString& name = report.port;
        const commissioning::Change c = commissioning::changeAddress(port, from, none ? -1 : to);
        switch (c.outcome) {
        case commissioning::Change::Done:
        case commissioning::Change::NothingToDo:
            out.message(name,
                        out.several() ? c.text : QStringLiteral("%1 on %2").arg(c.text, name));
            return;
        case commissioning::Change::TargetInUse:
            report.fail(kOutcomeRefused, kExitBusConflict,
                        QStringLiteral("%1: nothing changed (choose a free address; "
                                       "'novira-cli scan' lists those in use)")
                            .arg(c.text));
            break;
        case commissioning::Change::Shared:
            report.fail(kOutcomeRefused, kExitBusConflict,
                        QStringLiteral("%1: nothing changed ('novira-cli commission' gives each "
                                       "of them an address of its own)")
                            .arg(c.text));
            break;
        case commissioning::Change::NoDriver:
            report.fail(kOutcomeTransferFailed, kExitTransferFailed, c.text,
                        namedStep(QStringLiteral("address")));
            break;
        case commissioning::Change::NotConfirmed:
            report.fail(kOutcomeVerifyFailed, kExitVerifyFailed,
                        QStringLiteral("address change not confirmed: %1").arg(c.text),
                        namedStep(QStringLiteral("address")));
            break;
        case commissioning::Change::Failed:
            report.fail(kOutcomeTransferFailed, kExitTransferFailed,
                        QStringLiteral("address change failed: %1").arg(c.text),
                        namedStep(QStringLiteral("address")));
            break;
        }
        out.message(name, report.reason);
    });
}

} // namespace cli

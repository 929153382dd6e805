// novira-cli info: the driver's identity (memory bank 0 and three queries).
#include "command.h"

#include "protocol/driverconfig/identityfields.h"

#include <QJsonDocument>

namespace cli {

int runInfo(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints the driver's identity, one 'key: value' a line: what memory bank 0 holds (GTIN, "
        "identification number, firmware and hardware versions, IEC 62386 versions, units) and "
        "the answers to QUERY DEVICE TYPE, QUERY PHYSICAL MINIMUM and QUERY VERSION NUMBER. A "
        "driver without bank 0 has no identity: exit code 4, and what it answered is printed "
        "with the bank 0 keys 'unknown'."));
    Command cmd(ctx, QStringLiteral("info"),
                Command::Address | Command::Log | Command::PresenceFirst | Command::UnitIdentity |
                    Command::Retries);
    cmd.addOptions(parser);
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Print one JSON object instead (unknown "
                                                       "and not implemented values are null)."));
    const QCommandLineOption burstOption(
        QStringLiteral("burst"),
        QStringLiteral("Read bank 0 in one burst: one frame per location (a driver that does not "
                       "move DTR0 on is found out and read location by location)."));
    parser.addOption(jsonOption);
    parser.addOption(burstOption);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("info"));
    if (parsed >= 0)
        return parsed;
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    if (!parser.positionalArguments().isEmpty())
        return cmd.refuse(kExitUsage,
                          QStringLiteral("info takes no arguments (try 'novira-cli info --help')"));
    const bool asJson = parser.isSet(jsonOption);
    cmd.setUnitAccess(parser.isSet(burstOption) ? driverops::AccessMode::Burst
                                                : driverops::AccessMode::PerLocation);

    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString& name = report.port;
        const driverops::IdentityRead& identity = cmd.unitIdentity(port, out, report);
        const QString why = driverops::identityFailureText(identity, cmd.target());
        switch (identity.outcome) {
        case driverops::IdentityRead::Read:
        case driverops::IdentityRead::NoBank0: {
            const QVector<driverconfig::IdentityField> fields =
                driverconfig::identityFields(identity);
            if (asJson) {
                QJsonObject o;
                for (const driverconfig::IdentityField& f : fields)
                    o.insert(f.key, f.value);
                ctx.out << QJsonDocument(o).toJson(QJsonDocument::Indented);
            } else {
                for (const driverconfig::IdentityField& f : fields)
                    ctx.out << f.key << ": " << f.text << '\n';
            }
            ctx.out << Qt::flush;
            if (identity.ok()) {
                out.message(name,
                            QStringLiteral("identity read from %1").arg(cmd.withTarget(name)));
                return;
            }
            // Named on stderr by the read already.
            report.fail(kOutcomeTransferFailed, kExitTransferFailed, why,
                        namedStep(QStringLiteral("identity")));
            return;
        }
        case driverops::IdentityRead::Failed:
            report.fail(kOutcomeTransferFailed, kExitTransferFailed, why,
                        namedStep(QStringLiteral("identity")));
            return;
        case driverops::IdentityRead::Cancelled:
            report.fail(kOutcomeInterrupted, kExitTransferFailed, why,
                        namedStep(QStringLiteral("identity")));
            break;
        case driverops::IdentityRead::NoDriver:
        case driverops::IdentityRead::SeveralDrivers:
            report.fail(kOutcomeTransferFailed, kExitTransferFailed, why,
                        namedStep(QStringLiteral("identity")));
            break;
        }
        out.message(name, why);
    });
}

} // namespace cli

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
        "with the bank 0 keys 'unknown'. With --address all each driver's block starts with "
        "its short_address (--json: one object a line)."));
    Command cmd(ctx, QStringLiteral("info"),
                Command::Address | Command::Log | Command::PresenceFirst | Command::UnitIdentity |
                    Command::Retries | Command::AllDrivers);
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

    int firstAddress = -1;
    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        if (firstAddress < 0)
            firstAddress = report.target.address();
        const QString& name = report.label;
        const driverops::IdentityRead& identity = cmd.unitIdentity(port, out, report);
        const QString why = driverops::identityFailureText(identity, report.target);
        switch (identity.outcome) {
        case driverops::IdentityRead::Read:
        case driverops::IdentityRead::NoBank0: {
            const QVector<driverconfig::IdentityField> fields =
                driverconfig::identityFields(identity);
            // On a bus each driver's block starts with its address: text
            // blocks apart by an empty line, JSON one object a line.
            const bool bus = cmd.allDrivers();
            if (asJson) {
                QJsonObject o;
                if (bus)
                    o.insert(QStringLiteral("short_address"), report.target.address());
                for (const driverconfig::IdentityField& f : fields)
                    o.insert(f.key, f.value);
                ctx.out << QJsonDocument(o).toJson(bus ? QJsonDocument::Compact
                                                       : QJsonDocument::Indented);
                if (bus)
                    ctx.out << '\n';
            } else {
                if (bus)
                    ctx.out << (report.target.address() == firstAddress ? "" : "\n")
                            << "short_address: " << report.target.address() << '\n';
                for (const driverconfig::IdentityField& f : fields)
                    ctx.out << f.key << ": " << f.text << '\n';
            }
            ctx.out << Qt::flush;
            if (identity.ok()) {
                out.message(name, QStringLiteral("identity read from %1")
                                      .arg(Command::withTarget(report.port, report.target)));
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

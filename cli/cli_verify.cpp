// novira-cli verify: compares one or several drivers with a configuration
// document, byte for byte, and writes nothing.
#include "command.h"
#include "documentsubject.h"
#include "transfermessages.h"

#include "protocol/dali/settingstransfer.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/driverconfig/configsettings.h"
#include "protocol/driverconfig/configtransfer.h"

namespace cli {

int runVerify(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Validates FILE (a configuration document), reads exactly the driver's locations that "
        "the document writes and compares them byte for byte, and the standard DALI settings "
        "its dali group holds; writes nothing. Exit code 0 when the driver holds the document, "
        "5 with one line per setting that differs. A broadcast first asks whether exactly one "
        "driver answers."));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The configuration document."));
    Command cmd(ctx, QStringLiteral("verify"),
                Command::SeveralUnits | Command::Address | Command::GroupRefused | Command::Log |
                    Command::PresenceFirst | Command::UnitIdentity | Command::Retries |
                    Command::AllDrivers);
    cmd.addOptions(parser);
    const QCommandLineOption burstOption(
        QStringLiteral("burst"),
        QStringLiteral("Read bank by bank in bursts: one frame per location. For drivers that "
                       "move DTR0 on by one with each memory read; checked once, and a driver "
                       "that does not is read location by location. A location that differs is "
                       "read again location by location before it counts."));
    parser.addOption(burstOption);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("verify"));
    if (parsed >= 0)
        return parsed;
    const bool burst = parser.isSet(burstOption);
    const QJsonObject options{{QStringLiteral("burst"), burst}};
    cmd.setSubject(documentSubject(std::nullopt, options));
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return cmd.refuse(kExitUsage,
                          QStringLiteral("verify takes one FILE (try 'novira-cli verify --help')"));

    int refused = 0;
    const std::optional<driverconfig::DriverConfig> config =
        commandDocument(cmd, positional.first(), options, refused);
    if (!config)
        return refused;

    const driverops::AccessMode mode =
        burst ? driverops::AccessMode::Burst : driverops::AccessMode::PerLocation;
    cmd.setUnitAccess(mode);
    const int locations = driverconfig::comparisonCells(*config).size();
    const std::optional<dalisettings::StandardSettings> dali = driverconfig::daliToWrite(*config);
    const int daliSettings = dali ? dalisettings::settingsOf(*dali).size() : 0;
    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString& name = report.label;
        const DaliTarget target = report.target;
        const driverops::Control control = cmd.control(out, name);
        out.startProgress(name, QStringLiteral("verify"));
        const driverops::VerifyResult v =
            driverops::compareConfig(mode, port, *config, control, target);
        out.finishProgress(name);
        Command::countRetries(report, v.transfer);
        if (v.transfer.dtr0Stays)
            out.message(name, dtr0StaysNote(Dtr0Stays::Compared));
        if (!v.transfer.ok()) {
            const QString line =
                transferFailure(cmd.withTarget(QStringLiteral("verify read"), target), v.transfer) +
                QStringLiteral("; nothing was written");
            out.message(name, line);
            report.fail(v.transfer.outcome == driverops::TransferResult::Cancelled
                            ? kOutcomeInterrupted
                            : kOutcomeTransferFailed,
                        kExitTransferFailed, line,
                        locationStep(QStringLiteral("verify read"), v.transfer.failedCell));
            return;
        }

        // The standard DALI settings: read, and compared setting by setting.
        dalisettings::VerifyResult daliCompared;
        if (dali) {
            out.startProgress(name, QStringLiteral("verify DALI settings"),
                              QStringLiteral("queries"));
            daliCompared = dalisettings::verifySettings(port, *dali, target, control);
            out.finishProgress(name);
            if (!daliCompared.outcome.ok()) {
                const QString line =
                    daliFailure(
                        cmd.withTarget(QStringLiteral("verify read of the DALI settings"), target),
                        daliCompared.outcome) +
                    QStringLiteral("; nothing was written");
                out.message(name, line);
                QJsonObject step = namedStep(QStringLiteral("verify read"));
                step.insert(QStringLiteral("command"), daliCompared.outcome.step);
                report.fail(daliCompared.outcome.kind == dalisettings::Outcome::Cancelled
                                ? kOutcomeInterrupted
                                : kOutcomeTransferFailed,
                            kExitTransferFailed, line, step);
                return;
            }
        }

        const QVector<driverconfig::SettingComparison> settings =
            driverconfig::compareSettings(*config, v.transfer.values);
        const int total = settings.size() + daliSettings;
        QStringList lines;
        QJsonArray differing;
        for (const driverconfig::SettingComparison& s : settings) {
            if (!s.differs())
                continue;
            lines << QStringLiteral("differs: ") + settingDifferenceLine(s);
            out.message(name, lines.last());
            differing.append(QJsonObject{{QStringLiteral("setting"), s.setting},
                                         {QStringLiteral("driver"), s.driverText},
                                         {QStringLiteral("document"), s.documentText}});
            for (const driverconfig::ByteDifference& b : s.bytes)
                report.differences.append(QJsonObject{{QStringLiteral("bank"), b.cell.bank},
                                                      {QStringLiteral("location"), b.cell.location},
                                                      {QStringLiteral("document"), b.document},
                                                      {QStringLiteral("driver"), b.driver}});
        }
        for (const dalisettings::Difference& d : daliCompared.differences) {
            const QString driver = d.readBack < 0 ? QStringLiteral("nothing")
                                                  : dalisettings::valueText(d.setting, d.readBack);
            const QString document = dalisettings::valueText(d.setting, d.expected);
            const QString setting = dalisettings::settingName(d.setting);
            lines << QStringLiteral("differs: %1: driver %2, document %3")
                         .arg(setting, driver, document);
            out.message(name, lines.last());
            differing.append(QJsonObject{{QStringLiteral("setting"), setting},
                                         {QStringLiteral("driver"), driver},
                                         {QStringLiteral("document"), document}});
            report.differences.append(QJsonObject{{QStringLiteral("setting"), setting},
                                                  {QStringLiteral("bank"), QJsonValue::Null},
                                                  {QStringLiteral("location"), QJsonValue::Null},
                                                  {QStringLiteral("document"), d.expected},
                                                  {QStringLiteral("driver"), d.readBack}});
        }
        report.extra.insert(QStringLiteral("differing_settings"), differing);
        if (lines.isEmpty()) {
            report.outcome = kOutcomeVerified;
            const QString where =
                out.several() ? QString()
                              : QStringLiteral(" on %1%2")
                                    .arg(report.port, target.isBroadcast()
                                                          ? QString()
                                                          : QStringLiteral(" at ") + target.text());
            out.message(name,
                        QStringLiteral("the driver%1 holds every setting of the document "
                                       "(%2 settings, %3 locations%4)%5")
                            .arg(where)
                            .arg(total)
                            .arg(locations)
                            .arg(dali ? QStringLiteral(" and %1 DALI settings").arg(daliSettings)
                                      : QString())
                            .arg(retriesText(report.retries)));
            return;
        }
        const QString closing =
            QStringLiteral("%1 of %2 settings differ from the document; nothing was written%3")
                .arg(lines.size())
                .arg(total)
                .arg(retriesText(report.retries));
        out.message(name, closing);
        lines << closing;
        report.fail(kOutcomeDiffers, kExitVerifyFailed, lines.join(QStringLiteral("; ")));
    });
}

} // namespace cli

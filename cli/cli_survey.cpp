// novira-cli survey: the report of a bus, one row a driver.
#include "command.h"

#include "protocol/dali/bussurvey.h"
#include "protocol/driverconfig/busreport.h"

#include <QSaveFile>

#include <memory>

namespace cli {

int runSurvey(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reports what the bus holds, one row a driver: the scan (every short address, then "
        "QUERY MISSING SHORT ADDRESS), and for each address where one driver answers its random "
        "address (QUERY RANDOM ADDRESS H, M, L) and its identity (memory bank 0, device type, "
        "physical minimum, version number); an address several drivers share is listed as "
        "shared; drivers without a short address as a last row (one, or several). CSV with a "
        "header row, or one JSON object; on stdout as CSV unless --output or --format says "
        "otherwise."));
    Command cmd(ctx, QStringLiteral("survey"), Command::Log | Command::Retries);
    cmd.addOptions(parser);
    const QCommandLineOption outputOption(
        QStringList{QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write the report to FILE: FILE.csv or FILE.json ('-': stdout)."),
        QStringLiteral("FILE"));
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("csv or json (default: by the name of --output, else csv)."),
        QStringLiteral("csv|json"));
    const QCommandLineOption burstOption(
        QStringLiteral("burst"),
        QStringLiteral("Read each driver's bank 0 in one burst (a driver that does not move DTR0 "
                       "on is found out and read location by location)."));
    parser.addOption(outputOption);
    parser.addOption(formatOption);
    parser.addOption(burstOption);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("survey"));
    if (parsed >= 0)
        return parsed;
    const QString path = parser.value(outputOption);
    const bool toFile = parser.isSet(outputOption) && path != QLatin1String("-");
    cmd.setSubject(QJsonObject{
        {QStringLiteral("output"), toFile ? QJsonValue(path) : QJsonValue(QJsonValue::Null)}});
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    if (!parser.positionalArguments().isEmpty())
        return cmd.refuse(kExitUsage, QStringLiteral("survey takes no arguments (try 'novira-cli "
                                                     "survey --help')"));
    std::optional<driverconfig::ReportFormat> format;
    if (parser.isSet(formatOption)) {
        const QString f = parser.value(formatOption);
        if (f == QLatin1String("csv"))
            format = driverconfig::ReportFormat::Csv;
        else if (f == QLatin1String("json"))
            format = driverconfig::ReportFormat::Json;
        else
            return cmd.refuse(kExitUsage, QStringLiteral("--format is 'csv' or 'json'"));
    }
    if (toFile) {
        const auto byName = driverconfig::reportFormatOf(path);
        if (!byName && !format)
            return cmd.refuse(kExitUsage,
                              QStringLiteral("%1: the report is FILE.csv or FILE.json (or give "
                                             "--format csv|json)")
                                  .arg(path));
        if (byName && format && *byName != *format)
            return cmd.refuse(kExitUsage, QStringLiteral("%1 and --format %2 disagree")
                                              .arg(path, parser.value(formatOption)));
        if (!format)
            format = byName;
    }
    const driverconfig::ReportFormat chosen = format.value_or(driverconfig::ReportFormat::Csv);
    // The file is opened first: a path that cannot be written ends the
    // command before anything is sent.
    std::unique_ptr<QSaveFile> file;
    if (toFile) {
        file = std::make_unique<QSaveFile>(path);
        if (!file->open(QIODevice::WriteOnly))
            return cmd.refuse(
                kExitUsage,
                QStringLiteral("cannot write %1: %2").arg(file->fileName(), file->errorString()));
    }
    const driverops::AccessMode mode = parser.isSet(burstOption)
                                           ? driverops::AccessMode::Burst
                                           : driverops::AccessMode::PerLocation;

    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString& name = report.label;
        const driverops::Control control = cmd.control(out, name);
        out.startProgress(name, QStringLiteral("survey"), QStringLiteral("steps"));
        const driverops::BusSurvey s = driverops::surveyBus(port, mode, control);
        out.finishProgress(name);
        for (const driverops::SurveyedDriver& d : s.drivers)
            Command::countRetries(report, d.identity.transfer);
        QJsonArray alone, shared;
        QStringList failed;
        for (const driverops::SurveyedDriver& d : s.drivers) {
            (d.shared ? shared : alone).append(d.address);
            if (!d.shared && d.identity.outcome == driverops::IdentityRead::Failed)
                failed << QString::number(d.address);
        }
        report.extra.insert(QStringLiteral("addresses"), alone);
        report.extra.insert(QStringLiteral("shared"), shared);
        if (!s.ok()) {
            const QString line =
                s.outcome == driverops::TransferResult::Cancelled
                    ? QStringLiteral("survey interrupted; no report was written")
                    : QStringLiteral("survey failed: port failure; no report was written");
            out.message(name, line);
            report.fail(s.outcome == driverops::TransferResult::Cancelled ? kOutcomeInterrupted
                                                                          : kOutcomeTransferFailed,
                        kExitTransferFailed, line, namedStep(QStringLiteral("survey")));
            return;
        }
        const QJsonObject about{{QStringLiteral("port"), report.port},
                                {QStringLiteral("time"), UnitLog::timeNow()},
                                {QStringLiteral("tool_version"), version()}};
        const QByteArray bytes = driverconfig::report(chosen, s, about);
        if (file) {
            if (file->write(bytes) != bytes.size() || !file->commit()) {
                const QString line = QStringLiteral("cannot write %1: %2")
                                         .arg(file->fileName(), file->errorString());
                out.message(name, line);
                report.fail(kOutcomeTransferFailed, kExitUsage, line,
                            namedStep(QStringLiteral("save")));
                return;
            }
        } else {
            ctx.out << QString::fromUtf8(bytes) << Qt::flush;
        }
        const char* unaddressed[] = {"none", "one", "several"};
        report.extra.insert(QStringLiteral("unaddressed"),
                            QLatin1String(unaddressed[int(s.unaddressed)]));
        QString line = QStringLiteral("%1 address(es) answer on %2, %3 of them shared")
                           .arg(s.drivers.size())
                           .arg(report.port)
                           .arg(shared.size());
        if (s.unaddressed != driverops::PresenceReply::None)
            line += QStringLiteral("; drivers without a short address answer too (%1): "
                                   "'novira-cli commission' gives them one")
                        .arg(QLatin1String(unaddressed[int(s.unaddressed)]));
        if (file)
            line += QStringLiteral("; report written to %1").arg(file->fileName());
        out.message(name, line);
        if (!failed.isEmpty()) {
            const QString why = QStringLiteral("the identity of the driver(s) at %1 could not be "
                                               "read (the report's note says where)")
                                    .arg(failed.join(QStringLiteral(", ")));
            out.message(name, why);
            report.fail(kOutcomeTransferFailed, kExitTransferFailed, why,
                        namedStep(QStringLiteral("identity")));
        }
    });
}

} // namespace cli

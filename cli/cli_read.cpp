// novira-cli read: the configuration document of one or several drivers.
#include "command.h"
#include "transfermessages.h"

#include "protocol/dali/settingstransfer.h"
#include "protocol/driverconfig/configtransfer.h"
#include "protocol/driverconfig/configwriter.h"
#include "protocol/driverconfig/identityfields.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSet>

#include <memory>

namespace cli {

namespace {

// The file names of one --output-dir run: each unit's by its identity (or
// port); a name another unit of the run took already gets the port added,
// so that no document overwrites another's.
class UnitFileNames
{
public:
    // `target`: the driver on a bus of several (--address all), whose address
    // tells apart the files of drivers without an identity on one port.
    QString claim(const driverops::IdentityRead* identity, const QString& port, DaliTarget target)
    {
        const QString where =
            target.isBroadcast() ? QString() : QStringLiteral("-address-%1").arg(target.address());
        const bool known = identity && identity->ok();
        const QString stem =
            driverconfig::documentFileStem(identity, port) + (known ? QString() : where);
        QMutexLocker lock(&m_lock);
        QString name = stem + QStringLiteral(".json");
        if (m_taken.contains(name))
            name = stem + QLatin1Char('-') + driverconfig::documentFileStem(nullptr, port).mid(5) +
                   (known ? where : QString()) + QStringLiteral(".json");
        m_taken.insert(name);
        return name;
    }

private:
    QMutex m_lock;
    QSet<QString> m_taken;
};

} // namespace

int runRead(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reads every setting of the driver, its memory banks and its standard "
                       "DALI settings (the dali group: levels, fade, groups, scenes), and prints "
                       "the configuration document (JSON) on stdout, or writes it to FILE. A "
                       "broadcast read first asks whether exactly one driver answers; on a bus "
                       "of several it stops (use 'novira-cli scan' and --address)."));
    Command cmd(ctx, QStringLiteral("read"),
                Command::SeveralUnits | Command::Address | Command::GroupRefused | Command::Log |
                    Command::PresenceFirst | Command::UnitIdentity | Command::Retries |
                    Command::AllDrivers);
    cmd.addOptions(parser);
    const QCommandLineOption outputOption(
        QStringList{QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write the document to FILE ('-': stdout)."), QStringLiteral("FILE"));
    const QCommandLineOption outputDirOption(
        QStringLiteral("output-dir"),
        QStringLiteral("Write one document per unit into DIR (created if need be), named by the "
                       "driver's GTIN and identification number (4006584012345-00000001.json), "
                       "or by its port (port-dev_ttyUSB0.json) when it has none; needed with "
                       "several ports and with --address all."),
        QStringLiteral("DIR"));
    const QCommandLineOption burstOption(
        QStringLiteral("burst"),
        QStringLiteral("Read bank by bank in bursts: one frame per location. For drivers that "
                       "move DTR0 on by one with each memory read; checked once, and a driver "
                       "that does not is read location by location."));
    parser.addOption(outputOption);
    parser.addOption(outputDirOption);
    parser.addOption(burstOption);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("read"));
    if (parsed >= 0)
        return parsed;
    const bool burst = parser.isSet(burstOption);
    const driverops::AccessMode mode =
        burst ? driverops::AccessMode::Burst : driverops::AccessMode::PerLocation;
    cmd.setSubject(QJsonObject{{QStringLiteral("burst"), burst}});
    cmd.setUnitAccess(mode);
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    if (!parser.positionalArguments().isEmpty())
        return cmd.refuse(kExitUsage,
                          QStringLiteral("read takes no arguments (try 'novira-cli read --help')"));
    // "-o -" is stdout, as for most tools.
    const bool toFile =
        parser.isSet(outputOption) && parser.value(outputOption) != QLatin1String("-");
    const bool toDir = parser.isSet(outputDirOption);
    if (parser.isSet(outputOption) && toDir)
        return cmd.refuse(kExitUsage,
                          QStringLiteral("give --output FILE or --output-dir DIR, not both"));
    if (cmd.allDrivers() && !toDir)
        return cmd.refuse(
            kExitUsage, QStringLiteral("read --address all writes one document per driver, "
                                       "named by its identity: give --output-dir DIR%1")
                            .arg(parser.isSet(outputOption) ? QStringLiteral(" instead of --output")
                                                            : QString()));
    if (cmd.severalUnits() && !toDir) {
        const QString how =
            cmd.portValues().contains(QStringLiteral("all"))
                ? QStringLiteral("--port all")
                : QStringLiteral("--port given %1 times").arg(cmd.portValues().size());
        return cmd.refuse(kExitUsage,
                          QStringLiteral("read on several units (%1) writes one document per "
                                         "unit, named by its port: give --output-dir DIR%2")
                              .arg(how, parser.isSet(outputOption)
                                            ? QStringLiteral(" instead of --output")
                                            : QString()));
    }
    QDir dir;
    if (toDir) {
        const QString path = parser.value(outputDirOption);
        if (QFileInfo(path).exists() && !QFileInfo(path).isDir())
            return cmd.refuse(kExitUsage, QStringLiteral("%1 is not a folder").arg(path));
        if (!QDir().mkpath(path))
            return cmd.refuse(kExitUsage, QStringLiteral("cannot create the folder %1").arg(path));
        dir = QDir(path);
    }
    // The output file is opened first, so that a path that cannot be written
    // ends the command before anything is sent.
    std::unique_ptr<QSaveFile> file;
    if (toFile) {
        file = std::make_unique<QSaveFile>(parser.value(outputOption));
        if (!file->open(QIODevice::WriteOnly))
            return cmd.refuse(
                kExitUsage,
                QStringLiteral("cannot write %1: %2").arg(file->fileName(), file->errorString()));
    }

    UnitFileNames fileNames;
    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString& name = report.label;
        const DaliTarget target = report.target;
        const driverops::Control control = cmd.control(out, name);
        out.startProgress(name, QStringLiteral("read"));
        const driverops::ConfigRead r = driverops::readConfig(port, control, target, mode);
        out.finishProgress(name);
        Command::countRetries(report, r.transfer);
        if (r.transfer.dtr0Stays)
            out.message(name, dtr0StaysNote());
        if (!r.transfer.ok()) {
            const QString line =
                transferFailure(cmd.withTarget(QStringLiteral("read"), target), r.transfer);
            out.message(name, line);
            report.fail(r.transfer.outcome == driverops::TransferResult::Cancelled
                            ? kOutcomeInterrupted
                            : kOutcomeTransferFailed,
                        kExitTransferFailed, line,
                        locationStep(QStringLiteral("read"), r.transfer.failedCell));
            return;
        }
        out.startProgress(name, QStringLiteral("read DALI settings"), QStringLiteral("queries"));
        const dalisettings::ReadResult dali = dalisettings::readAll(port, target, control);
        out.finishProgress(name);
        if (!dali.outcome.ok()) {
            const QString line =
                daliFailure(cmd.withTarget(QStringLiteral("read of the DALI settings"), target),
                            dali.outcome) +
                QStringLiteral("; nothing was saved");
            out.message(name, line);
            QJsonObject step = namedStep(QStringLiteral("read DALI settings"));
            step.insert(QStringLiteral("command"), dali.outcome.step);
            report.fail(dali.outcome.kind == dalisettings::Outcome::Cancelled
                            ? kOutcomeInterrupted
                            : kOutcomeTransferFailed,
                        kExitTransferFailed, line, step);
            return;
        }
        driverconfig::DriverConfig config = r.config;
        config.dali = dali.settings;
        const QString what = QStringLiteral("%1 locations and the DALI settings (%2 queries)")
                                 .arg(r.transfer.done)
                                 .arg(dali.queries);
        // The identity (read before the settings when logging) names the
        // document and goes into it.
        const driverops::IdentityRead& identity = cmd.unitIdentity(port, out, report);
        if (identity.outcome == driverops::IdentityRead::Cancelled) {
            const QString line = QStringLiteral("read interrupted before its identity; nothing "
                                                "was saved");
            out.message(name, line);
            report.fail(kOutcomeInterrupted, kExitTransferFailed, line,
                        namedStep(QStringLiteral("identity")));
            return;
        }
        const QByteArray document =
            driverconfig::writeDocument(config, driverconfig::identityGroup(identity));
        if (toDir) {
            QSaveFile unitFile(dir.filePath(
                fileNames.claim(&identity, report.port, cmd.allDrivers() ? target : DaliTarget())));
            if (!unitFile.open(QIODevice::WriteOnly) ||
                unitFile.write(document) != document.size() || !unitFile.commit()) {
                const QString line = QStringLiteral("cannot write %1: %2")
                                         .arg(unitFile.fileName(), unitFile.errorString());
                out.message(name, line);
                report.fail(kOutcomeTransferFailed, kExitUsage, line,
                            namedStep(QStringLiteral("save")));
                return;
            }
            out.message(name, QStringLiteral("read %1 into %2%3")
                                  .arg(what, unitFile.fileName(), retriesText(report.retries)));
            return;
        }
        if (file) {
            if (file->write(document) != document.size() || !file->commit()) {
                const QString line = QStringLiteral("cannot write %1: %2")
                                         .arg(file->fileName(), file->errorString());
                out.message(name, line);
                report.fail(kOutcomeTransferFailed, kExitUsage, line,
                            namedStep(QStringLiteral("save")));
                return;
            }
        } else {
            ctx.out << QString::fromUtf8(document) << Qt::flush;
        }
        out.message(name, QStringLiteral("read %1 from %2%3")
                              .arg(what)
                              .arg(target.isBroadcast()
                                       ? report.port
                                       : QStringLiteral("%1 at %2").arg(report.port, target.text()),
                                   retriesText(report.retries)));
    });
}

} // namespace cli

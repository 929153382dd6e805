// novira-cli flash: the firmware update of one or several drivers.
#include "cancellation.h"
#include "clicontext.h"
#include "unitcommands.h"

#include "firmwareupdate/protocol/firmwareimage.h"
#include "firmwareupdate/protocol/firmwaresequence.h"
#include "firmwareupdate/protocol/hexparser.h"

#include <QFileInfo>

namespace cli {

namespace {

QString imageKind(int type)
{
    return type == firmwareimage::kBootloaderImage ? QStringLiteral("bootloader")
                                                   : QStringLiteral("application");
}

} // namespace

int runFlash(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Updates the driver's firmware from FILE (Intel HEX): brings the driver into its "
        "bootloader, erases the image's region, writes the image in 512-byte blocks, writes the "
        "information items and leaves update mode. A file that cannot be written where it "
        "belongs, or a bootloader image without --allow-bootloader, is refused before anything "
        "is sent (exit code 6). With several --port options (or --port all) every unit is "
        "updated at once."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The HEX file."));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Serial port name or device path; repeat it for several units, or 'all' "
                       "for every port where a tool answers (default: the first such port)."),
        QStringLiteral("NAME"));
    const QCommandLineOption entryOption(
        QStringLiteral("entry"),
        QStringLiteral("How the driver enters its bootloader: 'application' (asked by its "
                       "running firmware, the default) or 'power-up' (caught when it is "
                       "switched on; you are asked to power-cycle it)."),
        QStringLiteral("application|power-up"), QStringLiteral("application"));
    const QCommandLineOption allowBootloaderOption(
        QStringLiteral("allow-bootloader"),
        QStringLiteral("Allow replacing the bootloader itself (a failed write leaves a driver "
                       "that cannot start)."));
    const QCommandLineOption powerTimeoutOption(
        QStringLiteral("power-timeout"),
        QStringLiteral("Seconds to wait for the driver to be power-cycled (default 30)."),
        QStringLiteral("S"), QStringLiteral("30"));
    const QCommandLineOption log = logOption();
    const QCommandLineOption targetOption = addressOption();
    parser.addOption(portOption);
    parser.addOption(targetOption);
    parser.addOption(entryOption);
    parser.addOption(allowBootloaderOption);
    parser.addOption(powerTimeoutOption);
    parser.addOption(log);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("flash"));
    if (parsed >= 0)
        return parsed;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        ctx.message(QStringLiteral("flash takes one FILE (try 'novira-cli flash --help')"));
        return kExitUsage;
    }
    const QString entryText = parser.value(entryOption);
    if (entryText != QLatin1String("application") && entryText != QLatin1String("power-up")) {
        ctx.message(QStringLiteral("--entry is 'application' or 'power-up'"));
        return kExitUsage;
    }
    bool secondsOk = false;
    const double seconds = parser.value(powerTimeoutOption).toDouble(&secondsOk);
    if (!secondsOk || seconds < 0) {
        ctx.message(QStringLiteral("--power-timeout takes a number of seconds"));
        return kExitUsage;
    }
    DaliTarget target;
    if (const int bad = parseTarget(ctx, parser, targetOption, target); bad >= 0)
        return bad;
    UnitLog unitLog;
    if (!openLog(ctx, unitLog, parser.value(log)))
        return kExitUsage;
    const QStringList named = parser.values(portOption);

    // The image: loaded and checked before any port is touched.
    const QString path = positional.first();
    QJsonObject image{{QStringLiteral("file"), QFileInfo(path).fileName()},
                      {QStringLiteral("size"), QJsonValue::Null},
                      {QStringLiteral("checksum"), QJsonValue::Null}};
    auto refuse = [&](const QString& why) {
        ctx.message(QStringLiteral("%1: %2; nothing was sent").arg(path, why));
        logRefused(unitLog, named, QStringLiteral("flash"),
                   withAddress(QJsonObject{{QStringLiteral("image"), image}}, target),
                   kExitImageRefused);
        return int(kExitImageRefused);
    };
    const hexfile::Result loaded = hexfile::loadFile(path);
    if (!loaded.ok()) {
        return refuse(loaded.line > 0 ? QStringLiteral("line %1: %2")
                                            .arg(loaded.line)
                                            .arg(hexfile::errorText(loaded.error))
                                      : hexfile::errorText(loaded.error));
    }
    const firmwareimage::Choice choice = firmwareimage::choose(loaded.images);
    if (choice.type == firmwareimage::kNoImage)
        return refuse(choice.refusal);
    image.insert(QStringLiteral("size"), firmwareimage::sizeText(choice.size));
    image.insert(QStringLiteral("checksum"),
                 firmwareimage::checksumText(firmwareimage::checksum(choice.content)));
    if (choice.type == firmwareimage::kBootloaderImage && !parser.isSet(allowBootloaderOption))
        return refuse(QStringLiteral("a bootloader image is only written with --allow-bootloader"));

    const QStringList ports = unitPorts(ctx, named);
    if (ports.isEmpty())
        return kExitNoTool;

    ctx.message(QStringLiteral("%1 image, %2, checksum %3, on %4 unit(s)")
                    .arg(imageKind(choice.type), image.value(QStringLiteral("size")).toString(),
                         image.value(QStringLiteral("checksum")).toString())
                    .arg(ports.size()));
    fwsequence::Options options;
    options.entry = entryText == QLatin1String("power-up") ? fwsequence::Entry::PowerUp
                                                           : fwsequence::Entry::Application;
    options.powerTimeoutMs = int(seconds * 1000.0);
    options.target = target;
    const QByteArray content = choice.content;
    const QByteArray data = loaded.images.data;
    const int type = choice.type;
    return runUnits(
        ctx, ports, QStringLiteral("flash"),
        withAddress(QJsonObject{{QStringLiteral("image"), image}}, target),
        &unitLog, [&](SerialLink& port, UnitOutput& output, UnitReport& report) {
            fwsequence::Options unitOptions = options;
            const QString name = report.port;
            unitOptions.askPowerCycle = [&output, name, &unitOptions](const QString& text) {
                output.message(name, QStringLiteral("%1 (power-cycle the driver; waiting up to "
                                                    "%2 s)")
                                         .arg(text)
                                         .arg(unitOptions.powerTimeoutMs / 1000.0));
            };
            unitOptions.interrupted = [] { return cancelRequested(); };
            unitOptions.progress = [&output, name](int percent) {
                output.progress(name, QStringLiteral("flash"), percent, 100);
            };
            const fwsequence::Result r = fwsequence::run(port, type, content, data, unitOptions);
            if (!r.ok) {
                report.outcome = kOutcomeTransferFailed;
                report.exitCode = kExitTransferFailed;
                report.failedStep = namedStep(r.failedStep);
                output.message(name, QStringLiteral("flash failed at %1%2")
                                         .arg(r.failedStep, r.portFailed
                                                                ? QStringLiteral(" (port failure)")
                                                                : QString()));
                return;
            }
            output.message(name, QStringLiteral("flash done"));
        });
}

} // namespace cli

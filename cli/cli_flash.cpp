// novira-cli flash: the firmware update of one or several drivers.
#include "cancellation.h"
#include "command.h"

#include "protocol/firmwareupdate/bootloaderframes.h"
#include "protocol/firmwareupdate/firmwareimage.h"
#include "protocol/firmwareupdate/firmwaresequence.h"
#include "protocol/firmwareupdate/hexparser.h"
#include "protocol/firmwareupdate/imagenotes.h"

#include <QJsonArray>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace cli {

namespace {

// Whatever is not kBootloaderImage is called an application, so kNoImage has to be ruled out
// before the call, as runFlash does.
QString imageKind(int type)
{
    return type == firmwareimage::kBootloaderImage ? QStringLiteral("bootloader")
                                                   : QStringLiteral("application");
}

// SHA-256 of the file's bytes, when it is a file the loader would read.
QJsonValue fileHash(const QString& path, hexfile::Error error)
{
    // With these three errors the hash is null and the path is not opened here; reading something
    // that is not a regular file might block or have no end. Other errors, such as a bad record
    // checksum, still give a hash, so that the report identifies the refused file.
    if (error == hexfile::Error::Unreadable || error == hexfile::Error::NotRegularFile ||
        error == hexfile::Error::TooLarge)
        return QJsonValue::Null;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonValue::Null;
    // addData reads the device to its end and returns false on a read error, so a partly read file
    // gives null and not the hash of a fragment. A full result is 32 bytes, written as 64 hex
    // digits.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return QJsonValue::Null;
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

int runFlash(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Updates the driver's firmware from FILE (Intel HEX): brings the driver into its "
        "bootloader, erases the image's region, writes the image in 512-byte blocks, writes the "
        "information items and leaves update mode. A file that fails a record checksum, cannot "
        "be written where it belongs, or a bootloader image without --allow-bootloader, is "
        "refused before anything is sent (exit code 6). An update that stops half way leaves "
        "the driver waiting in its bootloader: the same command again finishes it. With several "
        "--port options (or --port all) every unit is updated at once."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The HEX file."));
    Command cmd(ctx, QStringLiteral("flash"),
                Command::SeveralUnits | Command::Address | Command::Log | Command::PresenceFirst |
                    Command::UnitIdentity | Command::UnitIdentityAfter | Command::AllDrivers);
    cmd.addOptions(parser);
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
    // The operator is told to wait 30 s with the driver off: the default
    // leaves time for that and for switching it off and on.
    const fwsequence::Options defaults;
    const QString defaultTimeout = QString::number(defaults.powerTimeoutMs / 1000);
    const QCommandLineOption powerTimeoutOption(
        QStringLiteral("power-timeout"),
        QStringLiteral("Seconds to wait for the driver to be power-cycled (default %1).")
            .arg(defaultTimeout),
        QStringLiteral("S"), defaultTimeout);
    const QCommandLineOption dryRunOption(
        QStringLiteral("dry-run"),
        QStringLiteral("Check FILE and print the image an update would write, without opening "
                       "a port."));
    parser.addOption(entryOption);
    parser.addOption(allowBootloaderOption);
    parser.addOption(powerTimeoutOption);
    parser.addOption(dryRunOption);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("flash"));
    if (parsed >= 0)
        return parsed;

    const QStringList positional = parser.positionalArguments();
    const QString path = positional.value(0);
    QJsonObject image{{QStringLiteral("file"), QFileInfo(path).fileName()},
                      {QStringLiteral("path"), path.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                              : QFileInfo(path).absoluteFilePath()},
                      {QStringLiteral("sha256"), QJsonValue::Null},
                      {QStringLiteral("size"), QJsonValue::Null},
                      {QStringLiteral("size_bytes"), QJsonValue::Null},
                      {QStringLiteral("checksum"), QJsonValue::Null},
                      {QStringLiteral("not_written"), QJsonArray()}};
    cmd.setSubject(QJsonObject{{QStringLiteral("image"), image}});
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    if (positional.size() != 1)
        return cmd.refuse(kExitUsage,
                          QStringLiteral("flash takes one FILE (try 'novira-cli flash --help')"));
    const QString entryText = parser.value(entryOption);
    if (entryText != QLatin1String("application") && entryText != QLatin1String("power-up"))
        return cmd.refuse(kExitUsage, QStringLiteral("--entry is 'application' or 'power-up'"));
    if (cmd.allDrivers() && entryText == QLatin1String("power-up"))
        return cmd.refuse(kExitUsage,
                          QStringLiteral("a power cycle reaches every driver of the bus: --entry "
                                         "power-up cannot go with --address all"));
    bool secondsOk = false;
    const double seconds = parser.value(powerTimeoutOption).toDouble(&secondsOk);
    if (!secondsOk || seconds < 0)
        return cmd.refuse(kExitUsage, QStringLiteral("--power-timeout takes a number of seconds"));

    // The image: loaded and checked before any port is touched.
    const hexfile::Result loaded = hexfile::loadFile(path);
    image.insert(QStringLiteral("sha256"), fileHash(path, loaded.error));
    cmd.setSubject(QJsonObject{{QStringLiteral("image"), image}});
    auto refuse = [&](const QString& why) {
        return cmd.refuse(kExitImageRefused,
                          QStringLiteral("%1: %2; nothing was sent").arg(path, why));
    };
    if (!loaded.ok())
        return refuse(hexfile::failureText(loaded));
    const firmwareimage::Choice choice = firmwareimage::choose(loaded.images);
    if (choice.type == firmwareimage::kNoImage)
        return refuse(choice.refusal);
    image.insert(QStringLiteral("size"), firmwareimage::sizeText(choice.size));
    image.insert(QStringLiteral("size_bytes"), qint64(choice.size));
    image.insert(QStringLiteral("checksum"),
                 firmwareimage::checksumText(firmwareimage::checksum(choice.content)));
    // What of the file the update leaves out, said before anything is sent.
    const QStringList notWritten = firmwareimage::notWritten(loaded.images, choice);
    image.insert(QStringLiteral("not_written"), QJsonArray::fromStringList(notWritten));
    cmd.setSubject(QJsonObject{{QStringLiteral("image"), image}});
    if (choice.type == firmwareimage::kBootloaderImage && !parser.isSet(allowBootloaderOption))
        return refuse(QStringLiteral("a bootloader image is only written with --allow-bootloader"));
    const int blocks = bootloader::blockCount(choice.content.size());
    const QString summary =
        QStringLiteral("%1 image, %2, checksum %3, %4 block(s)")
            .arg(imageKind(choice.type), image.value(QStringLiteral("size")).toString(),
                 image.value(QStringLiteral("checksum")).toString())
            .arg(blocks);
    if (parser.isSet(dryRunOption)) {
        ctx.out << summary << ", sha256 " << image.value(QStringLiteral("sha256")).toString()
                << '\n';
        for (const QString& line : notWritten)
            ctx.out << line << '\n';
        ctx.out << Qt::flush;
        return kExitOk;
    }

    fwsequence::Options options;
    options.entry = entryText == QLatin1String("power-up") ? fwsequence::Entry::PowerUp
                                                           : fwsequence::Entry::Application;
    options.powerTimeoutMs = int(seconds * 1000.0);
    options.target = cmd.target();
    const QByteArray content = choice.content;
    const QByteArray data = loaded.images.data;
    const int type = choice.type;
    ctx.message(summary);
    for (const QString& line : notWritten)
        ctx.message(line);
    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString name = report.label;
        fwsequence::Options unitOptions = options;
        unitOptions.target = report.target;
        unitOptions.askPowerCycle = [&out, name, &unitOptions](const QString& text) {
            out.message(name, QStringLiteral("%1 (power-cycle the driver; waiting up to %2 s)")
                                  .arg(text)
                                  .arg(unitOptions.powerTimeoutMs / 1000.0));
        };
        unitOptions.interrupted = [] { return cancelRequested(); };
        unitOptions.progress = [&out, name](int percent) { out.percent(name, percent); };
        out.startProgress(name, QStringLiteral("flash"));
        const fwsequence::Result r = fwsequence::run(port, type, content, data, unitOptions);
        out.finishProgress(name);
        if (!r.ok) {
            QString line =
                QStringLiteral("flash %1 at %2%3: %4")
                    .arg(r.interrupted ? QStringLiteral("interrupted") : QStringLiteral("failed"),
                         r.failedStep, r.portFailed ? QStringLiteral(" (port failure)") : QString(),
                         fwsequence::driverState(r, type));
            if (r.severalDrivers)
                line += QStringLiteral("; several drivers answered the bootloader request at "
                                       "once: a broadcast reaches every driver, so update them "
                                       "by address instead, one with --address A ('novira-cli "
                                       "scan' lists them) or each in turn with --address all");
            else if (fwsequence::againFinishes(r))
                line += QStringLiteral("; the same command again finishes the update");
            out.message(name, line);
            report.fail(r.interrupted ? kOutcomeInterrupted : kOutcomeTransferFailed,
                        kExitTransferFailed, line, namedStep(r.failedStep));
            report.extra.insert(QStringLiteral("blocks_written"), r.blocksWritten);
            return;
        }
        out.message(name, QStringLiteral("flash done"));
    });
}

} // namespace cli

// novira-cli commission: short addresses for the drivers on the bus, by the
// random-address search.
#include "cancellation.h"
#include "command.h"

#include "protocol/dali/commissioning.h"

#include <QJsonArray>
#include <QMap>

namespace cli {

namespace {

QString randomText(quint32 random)
{
    return QStringLiteral("%1").arg(random, 6, 16, QLatin1Char('0'));
}

// "3, 1".
QString numbers(const QVector<int>& addresses)
{
    QStringList list;
    for (int a : addresses)
        list << QString::number(a);
    return list.join(QStringLiteral(", "));
}

// "address 5", "addresses 5, 9".
QString addressesText(const QVector<int>& addresses)
{
    return (addresses.size() == 1 ? QStringLiteral("address ") : QStringLiteral("addresses ")) +
           numbers(addresses);
}

// After a run that stopped: what the bus holds that the stop left undone.
QString stoppedClauses(const commissioning::Result& r)
{
    const QString fix = QStringLiteral("'novira-cli commission' gives them one");
    QString text;
    if (r.addressesDeleted) {
        const int lost = r.lostAddress();
        if (lost > 0)
            text += QStringLiteral("; %1%2 other driver(s) lost their address: %3")
                        .arg(r.hadAddressExact ? QString() : QStringLiteral("at least "))
                        .arg(lost)
                        .arg(fix);
        else if (!r.hadAddressExact)
            text += QStringLiteral("; other drivers may have lost their address: %1").arg(fix);
    }
    if (r.takenOff >= 0)
        text += QStringLiteral("; the drivers that shared address %1 lost it to be searched "
                               "apart, and those not found again have none: %2")
                    .arg(r.takenOff)
                    .arg(fix);
    if (!r.notSeparated.isEmpty())
        text += QStringLiteral("; several drivers still share %1: 'novira-cli commission' gives "
                               "each of them an address of its own")
                    .arg(addressesText(r.notSeparated));
    return text;
}

} // namespace

int runCommission(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Gives DALI short addresses by the random-address search. By default only the drivers "
        "without a short address take part; they get the lowest free addresses and the others "
        "keep theirs. --readdress deletes every address and numbers the whole bus again from 0. "
        "Prints one line per driver found: its short address ('-' when it got none) and its "
        "24-bit random address in hex, for example '5 3fa2c1'; with several units each line "
        "starts with the port. The bus is scanned first (about 6.5 s): drivers that share a short "
        "address are searched apart, the first found keeps it and each other gets the lowest "
        "free one; drivers that drew the same random address are found again apart. Drivers "
        "that keep drawing one random address stay on their shared address, named on stderr "
        "(exit code 4). Ctrl-C stops the search; the addresses given so far stay."));
    const QCommandLineOption readdress(
        QStringLiteral("readdress"),
        QStringLiteral("Delete the short address of every driver on the bus and number them all "
                       "again from 0."));
    const QCommandLineOption dryRun(
        QStringLiteral("dry-run"),
        QStringLiteral("Find the drivers and print their random addresses; give no address. The "
                       "drivers draw their random addresses as in a real run, which draws anew."));
    parser.addOption(readdress);
    parser.addOption(dryRun);
    Command cmd(ctx, QStringLiteral("commission"), Command::SeveralUnits | Command::Log);
    cmd.addOptions(parser);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("commission"));
    if (parsed >= 0)
        return parsed;
    if (const int code = cmd.begin(parser); code >= 0)
        return code;
    if (!parser.positionalArguments().isEmpty())
        return cmd.refuse(kExitUsage, QStringLiteral("commission takes no arguments (try "
                                                     "'novira-cli commission --help')"));

    commissioning::Options options;
    options.mode =
        parser.isSet(readdress) ? commissioning::Mode::Readdress : commissioning::Mode::Extend;
    options.dryRun = parser.isSet(dryRun);
    cmd.setSubject(
        QJsonObject{{QStringLiteral("mode"), options.mode == commissioning::Mode::Readdress
                                                 ? QStringLiteral("readdress")
                                                 : QStringLiteral("extend")},
                    {QStringLiteral("dry_run"), options.dryRun}});

    return cmd.run([&](SerialLink& port, UnitOutput& out, UnitReport& report) {
        const QString& name = report.port;
        commissioning::Options unitOptions = options;
        int found = 0;
        unitOptions.control.progress = [&](int, int) { out.count(name, ++found); };
        unitOptions.control.cancelled = [] { return cancelRequested(); };
        out.startProgress(name, QStringLiteral("commission"), QStringLiteral("drivers found"));
        const commissioning::Result r = commissioning::commission(port, unitOptions);
        out.finishProgress(name);

        QJsonArray drivers;
        {
            // The lines of several units must not mix.
            static QMutex stdoutLock;
            QMutexLocker lock(&stdoutLock);
            for (const commissioning::Found& f : r.drivers) {
                if (out.several())
                    ctx.out << name << ' ';
                ctx.out << (f.shortAddress >= 0 ? QString::number(f.shortAddress)
                                                : QStringLiteral("-"))
                        << ' ' << randomText(f.randomAddress) << '\n';
                QJsonObject driver{
                    {QStringLiteral("short_address"),
                     f.shortAddress >= 0 ? QJsonValue(f.shortAddress) : QJsonValue()},
                    {QStringLiteral("random_address"), randomText(f.randomAddress)}};
                if (f.shared)
                    driver.insert(QStringLiteral("shared"), true);
                if (f.unconfirmed >= 0)
                    driver.insert(QStringLiteral("unconfirmed_address"), f.unconfirmed);
                if (f.separatedFrom >= 0)
                    driver.insert(QStringLiteral("separated_from"), f.separatedFrom);
                drivers.append(driver);
            }
            ctx.out << Qt::flush;
        }
        report.extra.insert(QStringLiteral("drivers"), drivers);
        QJsonArray shared;
        for (int a : r.stillShared + r.notSeparated)
            shared.append(a);
        report.extra.insert(QStringLiteral("still_shared"), shared);
        const QString ended =
            r.terminated ? QString()
                         : QStringLiteral("; the search could not be ended (TERMINATE not sent): "
                                          "power the bus off and on before the next search");
        if (r.outcome == commissioning::Result::Cancelled) {
            const QString line = QStringLiteral("commission interrupted: %1 driver(s) got an "
                                                "address before the stop%2%3")
                                     .arg(r.addressed())
                                     .arg(stoppedClauses(r), ended);
            out.message(name, line);
            report.fail(kOutcomeInterrupted, kExitTransferFailed, line,
                        namedStep(QStringLiteral("commission")));
            return;
        }
        if (r.outcome == commissioning::Result::Failed) {
            const QString line = QStringLiteral("commission failed: %1; %2 driver(s) got an "
                                                "address before it%3%4")
                                     .arg(r.failure)
                                     .arg(r.addressed())
                                     .arg(stoppedClauses(r), ended);
            out.message(name, line);
            report.fail(kOutcomeTransferFailed, kExitTransferFailed, line,
                        namedStep(QStringLiteral("commission")));
            return;
        }
        // Shared addresses separated: where their drivers are now.
        const QMap<int, QVector<int>> separated = r.separated();
        for (auto it = separated.cbegin(); it != separated.cend(); ++it)
            out.message(name, QStringLiteral("drivers that shared address %1 have addresses of "
                                             "their own now: %2")
                                  .arg(it.key())
                                  .arg(numbers(it.value())));

        // What the run could not do, each on its own line; the first names the outcome.
        QStringList problems;
        int code = kExitOk;
        if (!r.stillShared.isEmpty()) {
            problems << QStringLiteral("several drivers still share %1: %2 rounds of new random "
                                       "addresses did not tell them apart; 'novira-cli "
                                       "commission --readdress' (or a power cycle, then "
                                       "'novira-cli commission') gives them addresses of their "
                                       "own")
                            .arg(addressesText(r.stillShared))
                            .arg(commissioning::kSharedRounds + 1);
            code = kExitTransferFailed;
        }
        if (r.unconfirmed() > 0) {
            QStringList which;
            for (const commissioning::Found& f : r.drivers)
                if (f.unconfirmed >= 0)
                    which << QStringLiteral("%1 (address %2)")
                                 .arg(randomText(f.randomAddress))
                                 .arg(f.unconfirmed);
            problems << QStringLiteral("%1 driver(s) did not confirm the address sent to them, "
                                       "random address %2: they may not answer at it; run "
                                       "'novira-cli scan', then 'novira-cli commission' again")
                            .arg(r.unconfirmed())
                            .arg(which.join(QStringLiteral(", ")));
            code = kExitTransferFailed;
        }
        if (r.leftWithout > 0) {
            problems << QStringLiteral("%1 driver(s) left without a short address: every address "
                                       "0..63 is taken (delete unused addresses, or run "
                                       "'novira-cli commission --readdress')")
                            .arg(r.leftWithout);
            if (code == kExitOk)
                code = kExitBusConflict;
        }
        if (!problems.isEmpty()) {
            for (const QString& line : problems)
                out.message(name, line);
            report.fail(kOutcomeIncomplete, code, problems.join(QStringLiteral("; ")),
                        code == kExitTransferFailed ? namedStep(QStringLiteral("commission"))
                                                    : QJsonValue());
            return;
        }
        if (!r.notSeparated.isEmpty()) // a dry run
            out.message(name, QStringLiteral("several drivers share %1: 'novira-cli commission' "
                                             "(without --dry-run) gives each of them an address "
                                             "of its own")
                                  .arg(addressesText(r.notSeparated)));
        int given = 0;
        for (const commissioning::Found& f : r.drivers)
            given += f.shortAddress >= 0 && f.separatedFrom < 0;
        QString text;
        if (options.dryRun)
            text = QStringLiteral("%1 driver(s) found; no address given (dry run)")
                       .arg(r.drivers.size());
        else if (given == 0)
            text = options.mode == commissioning::Mode::Extend
                       ? QStringLiteral("no driver without a short address answers")
                       : QStringLiteral("no driver answers");
        else
            text = QStringLiteral("%1 driver(s) got a short address").arg(given);
        out.message(name, out.several() ? text : QStringLiteral("%1 on %2").arg(text, name));
    });
}

} // namespace cli

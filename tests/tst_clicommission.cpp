// novira-cli commission, identify and address on the simulated bus: the
// lines they print, their exit codes and log lines, and a freshly installed
// bus taken from no addresses to a write at one of them.
#include "cli/cancellation.h"
#include "sim/simbus.h"
#include "support/testsupport.h"
#include "tst_cli_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The position in the list is the driver's index on the simulated bus, not its address; -1 marks a
// driver without one. Tests that care about which driver changed compare this list unsorted.
QVector<int> shortAddresses(SimTool& tool)
{
    QVector<int> out;
    for (int i = 0; i < tool.driverCount(); ++i)
        out << tool.withDriverAt(i, [](SimDriver& d) { return d.shortAddress(); });
    return out;
}

// Six lowercase hex digits padded with zeros, so 0x00A1B2 reads "00a1b2". This is the form the
// command prints, and the padding makes sorting the texts the same as sorting the numbers.
QString randomOf(SimTool& tool, int i)
{
    return QStringLiteral("%1").arg(
        tool.withDriverAt(i, [](SimDriver& d) { return d.randomAddress(); }), 6, 16,
        QLatin1Char('0'));
}

} // namespace

class TestCliCommission : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    // A freshly installed bus: one command gives every new driver its own
    // address (the one already addressed keeps its own), a scan lists them,
    // and a write with --address changes exactly one driver.
    void freshBusToAddressedWrite()
    {
        // Index 2 starts with address 1; indexes 0, 1 and 3 start without any.
        SimInProcess server(makeSimDrivers({-1, -1, 1, -1}, 3));
        QVERIFY(server.start());
        const QString log = m_dir.filePath(QStringLiteral("commission.log"));
        const CliRun c = runCli({"commission", "--port", server.portName(), "--log", log});
        QVERIFY2(c.code == 0, qPrintable(c.err));
        const QVector<int> after = shortAddresses(server);
        QCOMPARE(after[2], 1);
        // Which driver gets which free address depends on its random address, so only the set 0 to
        // 3 is fixed. The sorting is done on a copy because the list by index is needed again
        // below.
        QVector<int> sorted = after;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, (QVector<int>{0, 1, 2, 3}));
        // One line per driver found: its address and its random address, in
        // the order they were found (lowest random address first).
        QStringList expected;
        QVector<QPair<QString, int>> byRandom;
        // Index 2 is left out: it had an address already and so gets no line.
        for (int i : {0, 1, 3})
            byRandom << qMakePair(randomOf(server, i), after[i]);
        std::sort(byRandom.begin(), byRandom.end());
        // The pairs are sorted by random address but printed with the short address first, for
        // example "0 00a1b2".
        for (const auto& p : byRandom)
            expected << QStringLiteral("%1 %2").arg(p.second).arg(p.first);
        QCOMPARE(c.out, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        QVERIFY2(c.err.contains(QStringLiteral("3 driver(s) got a short address")),
                 qPrintable(c.err));
        const QJsonObject line = lastLogLine(log);
        QCOMPARE(line.value(QStringLiteral("command")).toString(), QStringLiteral("commission"));
        // Without --readdress the command adds to the addresses already on the bus, and the log
        // calls this mode extend.
        QCOMPARE(line.value(QStringLiteral("mode")).toString(), QStringLiteral("extend"));
        QCOMPARE(line.value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
        QCOMPARE(line.value(QStringLiteral("drivers")).toArray().size(), 3);
        // Has to be checked before the scan below adds its own frames to the same log.
        QCOMPARE(toolFrames(server).last(), frame3(0xA1, 0x00, 1)); // TERMINATE ends it

        const CliRun scan = runCli({"scan", "--port", server.portName()});
        QCOMPARE(scan.code, 0);
        QCOMPARE(scan.out, QStringLiteral("0\n1\n2\n3\n"));

        // A document may hold a single setting; the write then leaves the others alone.
        const QString doc = writeFileIn(QDir(m_dir.path()), QStringLiteral("one.json"),
                                        R"({"format": "novira-driver-config", "version": 1,
                                            "ntcTriggerPoint": 120})");
        // Taken from what commissioning gave, since the address of index 3 is not known
        // beforehand.
        const int chosen = after[3];
        const CliRun write = runCli(
            {"write", doc, "--port", server.portName(), "--address", QString::number(chosen)});
        QVERIFY2(write.code == 0, qPrintable(write.err));
        for (int i = 0; i < 4; ++i) {
            const int trigger =
                server.withDriverAt(i, [](SimDriver& d) { return d.memory(4, 11); });
            // Fails both ways: when index 3 did not take the value and when another driver did.
            QVERIFY2((trigger == 120) == (i == 3), qPrintable(QString::number(i)));
        }
    }

    // --readdress numbers the whole bus from 0; --dry-run lists the random
    // addresses and gives none.
    void readdressAndDryRun()
    {
        // Two drivers with addresses and one without: --readdress has to find all three.
        SimInProcess server(makeSimDrivers({7, -1, 40}, 5));
        QVERIFY(server.start());
        const CliRun dry =
            runCli({"commission", "--readdress", "--dry-run", "--port", server.portName()});
        QVERIFY2(dry.code == 0, qPrintable(dry.err));
        // Compared by index and unsorted, so the dry run must leave each driver exactly as it was,
        // 7 and 40 included.
        QCOMPARE(shortAddresses(server), (QVector<int>{7, -1, 40}));
        // The dash stands where the short address would be. Drivers that already have one are
        // printed with a dash too, because the dry run gives none.
        static const QRegularExpression dryLine(QStringLiteral("^- [0-9a-f]{6}$"));
        const QStringList lines = dry.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (const QString& l : lines)
            QVERIFY2(dryLine.match(l).hasMatch(), qPrintable(l));
        QVERIFY(dry.err.contains(QStringLiteral("no address given (dry run)")));

        const CliRun again = runCli({"commission", "--readdress", "--port", server.portName()});
        QVERIFY2(again.code == 0, qPrintable(again.err));
        QVector<int> sorted = shortAddresses(server);
        std::sort(sorted.begin(), sorted.end());
        // The old addresses 7 and 40 are gone, and the numbering has no gap.
        QCOMPARE(sorted, (QVector<int>{0, 1, 2}));
    }

    // Ctrl-C in the middle: the addresses given so far stay and are printed,
    // TERMINATE ends the search, exit code 4; a readdress says how many
    // drivers lost their address (a lower bound when the scan heard drivers
    // without an address, which may be among those addressed since).
    void interruptedSearchEndsWithTerminate_data()
    {
        QTest::addColumn<QStringList>("mode");
        QTest::addColumn<QVector<int>>("addresses");
        QTest::addColumn<QString>("lost");
        QTest::newRow("extend") << QStringList{} << QVector<int>{-1, -1, -1} << QString();
        QTest::newRow("readdress") << QStringList{"--readdress"} << QVector<int>{0, 1, 2, 3, 4}
                                   << "; 3 other driver(s) lost their address: 'novira-cli "
                                      "commission' gives them one";
        QTest::newRow("readdress, one new before")
            << QStringList{"--readdress"} << QVector<int>{0, 1, 2, -1}
            << "; at least 1 other driver(s) lost their "
               "address: 'novira-cli commission' gives "
               "them one";
    }

    void interruptedSearchEndsWithTerminate()
    {
        QFETCH(QStringList, mode);
        QFETCH(QVector<int>, addresses);
        QFETCH(QString, lost);
        SimInProcess server(makeSimDrivers(addresses, 9));
        QVERIFY(server.start());
        int programmed = 0;
        server.setFrameSink([&programmed](const SimFrame& f) {
            if (f.kind == SimFrame::Tool && f.bytes.size() == 3 && quint8(f.bytes.at(0)) == 0xB7 &&
                ++programmed == 2)
                cli::requestCancel();
        });
        const CliRun r = runCli(QStringList{"commission", "--port", server.portName()} + mode);
        server.setFrameSink({});
        QCOMPARE(r.code, 4);
        QVERIFY2(r.err.contains(QStringLiteral("novira-cli: commission interrupted: 2 driver(s) "
                                               "got an address before the stop%1\n")
                                    .arg(lost)),
                 qPrintable(r.err));
        QCOMPARE(r.out.count(QLatin1Char('\n')), 2);
        QCOMPARE(shortAddresses(server).count(-1), addresses.size() - 2);
        QCOMPARE(toolFrames(server).last(), frame3(0xA1, 0x00, 1));
    }

    // Two drivers on one short address: commission gives one of them a free
    // address (the other keeps it) and says where they are; a pair that
    // draws one random address in every round stays, named, with exit code 4.
    void sharedShortAddressRepaired_data()
    {
        QTest::addColumn<bool>("drawTogether");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("separated") << false << 0
                                   << "novira-cli: drivers that shared address 3 have addresses "
                                      "of their own now: 3, 1\n"
                                      "novira-cli: 1 driver(s) got a short address on ";
        QTest::newRow("drawing together")
            << true << 4
            << "novira-cli: several drivers still share address 3: 4 rounds of new random "
               "addresses did not tell them apart; 'novira-cli commission --readdress' (or a "
               "power cycle, then 'novira-cli commission') gives them addresses of their own\n";
    }

    void sharedShortAddressRepaired()
    {
        QFETCH(bool, drawTogether);
        QFETCH(int, code);
        QFETCH(QString, says);
        auto drivers = makeSimDrivers({3, 3, -1}, 4); // as 'novira-sim --bus 3,3,-'
        if (drawTogether)
            for (int i : {0, 1})
                drivers[i]->setRandomAddress(0x444444, -1);
        SimInProcess server(drivers);
        QVERIFY(server.start());
        const QString log = m_dir.filePath(QStringLiteral("shared.log"));
        const CliRun r = runCli({"commission", "--port", server.portName(), "--log", log});
        QVERIFY2(r.code == code, qPrintable(r.err));
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        const QVector<int> after = shortAddresses(server);
        QCOMPARE(after[2], 0); // the new driver as ever
        if (drawTogether)
            QCOMPARE(after, (QVector<int>{3, 3, 0}));
        else
            QCOMPARE(QSet<int>({after[0], after[1]}), QSet<int>({3, 1}));
        const QJsonObject line = lastLogLine(log);
        QCOMPARE(line.value(QStringLiteral("outcome")).toString(),
                 drawTogether ? QStringLiteral("incomplete") : QStringLiteral("ok"));
        QCOMPARE(line.value(QStringLiteral("still_shared")).toArray(),
                 drawTogether ? QJsonArray{3} : QJsonArray{});
        int separated = 0;
        for (const QJsonValue& d : line.value(QStringLiteral("drivers")).toArray())
            separated += d.toObject().value(QStringLiteral("separated_from")).toInt(-1) == 3;
        QCOMPARE(separated, drawTogether ? 1 : 2); // a pair drawing together is found as one
    }

    // Every address taken: the driver that found none is printed with '-'
    // and the command ends with exit code 7.
    void noAddressLeftExitsSeven()
    {
        QVector<int> addresses;
        for (int a = 0; a < 64; ++a)
            addresses << a;
        // Addresses 0 to 63 are all in use, so the driver added here is the 65th, at index 64, and
        // nothing is left for it.
        addresses << -1;
        SimInProcess server(makeSimDrivers(addresses, 2));
        QVERIFY(server.start());
        const CliRun r = runCli({"commission", "--port", server.portName()});
        QCOMPARE(r.code, 7);
        QCOMPARE(r.out, QStringLiteral("- %1\n").arg(randomOf(server, 64)));
        QVERIFY2(r.err.contains(QStringLiteral("1 driver(s) left without a short address")),
                 qPrintable(r.err));
    }

    void changeOrDeleteAnAddress_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QVector<int>>("after");
        QTest::addColumn<QString>("says");
        QTest::newRow("to a free address")
            << QStringList{"3", "9"} << 0 << QVector<int>{9, 12} << "address 3 is now address 9";
        QTest::newRow("onto one in use") << QStringList{"3", "12"} << 7 << QVector<int>{3, 12}
                                         << "a driver answers at address 12 already";
        QTest::newRow("deleted") << QStringList{"12", "none"} << 0 << QVector<int>{3, -1}
                                 << "address 12 deleted";
        QTest::newRow("nobody there") << QStringList{"5", "6"} << 4 << QVector<int>{3, 12}
                                      << "no driver answers at address 5";
        QTest::newRow("to itself") << QStringList{"3", "3"} << 0 << QVector<int>{3, 12}
                                   << "nothing to do: the driver at address 3 has it already";
        QTest::newRow("to itself, nobody there")
            << QStringList{"5", "5"} << 4 << QVector<int>{3, 12}
            << "no driver answers at address 5";
    }

    void changeOrDeleteAnAddress()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QVector<int>, after);
        QFETCH(QString, says);
        SimInProcess server(makeSimDrivers({3, 12}));
        QVERIFY(server.start());
        const QString log = m_dir.filePath(QStringLiteral("address.log"));
        const CliRun r = runCli(QStringList{"address"} + args +
                                QStringList{"--port", server.portName(), "--log", log});
        QVERIFY2(r.code == code, qPrintable(r.err));
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QCOMPARE(shortAddresses(server), after);
        // The default of -1 keeps a missing exit code from passing as 0.
        QCOMPARE(lastLogLine(log).value(QStringLiteral("exit_code")).toInt(-1), code);
    }

    // What the bus did not allow is said and ends with its own exit code:
    // an address two drivers share is not moved (7), and a driver that took
    // no address anyone can hear is reported, not counted as addressed (4).
    void sharedAddressAndUnheardDriver()
    {
        SimInProcess shared(makeSimDrivers({3, 3}));
        QVERIFY(shared.start());
        CliRun r = runCli({"address", "3", "9", "--port", shared.portName()});
        QCOMPARE(r.code, 7);
        QVERIFY2(r.err.contains(QStringLiteral("several drivers answer at address 3: the change "
                                               "would reach them all: nothing changed "
                                               "('novira-cli commission' gives each of them an "
                                               "address of its own)")),
                 qPrintable(r.err));
        QCOMPARE(shortAddresses(shared), (QVector<int>{3, 3}));

        SimInProcess unheard(makeSimDrivers({-1}, 5));
        QVERIFY(unheard.start());
        SimFault deaf; // nothing answers at address 0, VERIFY gets no answer
        deaf.kind = SimFault::NoReply;
        deaf.times = -1;
        deaf.match = [](const SimFrame& f) {
            return f.kind == SimFrame::Tool &&
                   (quint8(f.bytes.at(0)) == 0xB9 ||
                    (quint8(f.bytes.at(0)) == 0x01 && quint8(f.bytes.at(1)) != 0x91));
        };
        unheard.addFault(deaf);
        r = runCli({"commission", "--port", unheard.portName()});
        QCOMPARE(r.code, 4);
        QVERIFY2(r.err.contains(QStringLiteral("1 driver(s) did not confirm the address sent to "
                                               "them, random address %1 (address 0)")
                                    .arg(randomOf(unheard, 0))),
                 qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("- %1\n").arg(randomOf(unheard, 0)));
    }

    // The lamp flashes for the time asked (on the port's clock) and the
    // driver is back at its level.
    void identifyRestoresTheLevel()
    {
        SimInProcess server(makeSimDrivers({4, 6}));
        QVERIFY(server.start());
        // Sets a level that can be recognised afterwards. The frame log is cleared next, so the
        // frames counted below belong to identify alone.
        QCOMPARE(runCli({"dim", "77", "--address", "4", "--port", server.portName()}).code, 0);
        server.clearLog();
        const CliRun r = runCli({"identify", "4", "--seconds", "2", "--port", server.portName()});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("address 4 flashed for 2 s; back at level 77")),
                 qPrintable(r.err));
        QCOMPARE(server.withDriverAt(0, [](SimDriver& d) { return d.arcLevel(); }), 77);
        const QList<QByteArray> frames = toolFrames(server);
        // The address byte is twice the address, plus one for a command: 4 gives 0x09. Two seconds
        // at two flashes a second make 4 frames. For a level sent directly the low bit is clear,
        // hence 0x08 in the next check.
        QCOMPARE(frames.count(frame3(0x09, 0x05, 1)), 4); // RECALL MAX LEVEL to 4, twice a second
        QCOMPARE(frames.last(), frame3(0x08, 77, 1));     // DAPC: the level it had

        const CliRun nobody = runCli({"identify", "5", "--port", server.portName()});
        QCOMPARE(nobody.code, 4);
        QVERIFY(nobody.err.contains(QStringLiteral("no driver answers at address 5")));
    }

    // Ctrl-C is how one stops the flashing: the level is set again and the
    // command ends well.
    void identifyStoppedByCtrlC()
    {
        SimInProcess server(makeSimDrivers({4}));
        QVERIFY(server.start());
        QCOMPARE(runCli({"dim", "77", "--address", "4", "--port", server.portName()}).code, 0);
        int flashes = 0;
        server.setFrameSink([&flashes](const SimFrame& f) {
            if (f.kind == SimFrame::Tool && f.bytes == frame3(0x09, 0x05, 1) && ++flashes == 3)
                cli::requestCancel();
        });
        const QString log = m_dir.filePath(QStringLiteral("identify.log"));
        const CliRun r = runCli({"identify", "4", "--port", server.portName(), "--log", log});
        server.setFrameSink({});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("identify stopped; address 4: back at level 77")),
                 qPrintable(r.err));
        QCOMPARE(server.withDriverAt(0, [](SimDriver& d) { return d.arcLevel(); }), 77);
        QCOMPARE(toolFrames(server).last(), frame3(0x08, 77, 1));
        QCOMPARE(toolFrames(server).count(frame3(0x09, 0x05, 1)), 3); // stopped, not 10 s
        const QJsonObject line = lastLogLine(log);
        QCOMPARE(line.value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
        QCOMPARE(line.value(QStringLiteral("stopped_early")).toBool(), true);
    }

    // One code path for one unit or several: each bus commissioned on its
    // own, each line marked with its port.
    void commissionOnTwoBuses()
    {
        // The two buses have separate address spaces, so both hand out address 0 without a clash.
        SimInProcess a(makeSimDrivers({-1, -1}, 1));
        SimInProcess b(makeSimDrivers({-1}, 2));
        QVERIFY(a.start() && b.start());
        const CliRun r = runCli({"commission", "--port", a.portName(), "--port", b.portName()});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out.count(a.portName() + QLatin1Char(' ')), 2);
        // The spaces on both sides pin the address field: the port, then 0, then the random
        // address.
        QCOMPARE(r.out.count(b.portName() + QLatin1String(" 0 ")), 1);
        QVERIFY(r.err.contains(QStringLiteral("unit")));
        QCOMPARE(shortAddresses(b), QVector<int>{0});
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("commission with an argument") << QStringList{"commission", "5"};
        QTest::newRow("identify without address") << QStringList{"identify"};
        QTest::newRow("identify 64") << QStringList{"identify", "64"};
        QTest::newRow("identify 0 seconds") << QStringList{"identify", "3", "--seconds", "0"};
        QTest::newRow("address with one") << QStringList{"address", "3"};
        QTest::newRow("address to text") << QStringList{"address", "3", "nine"};
    }

    void badUsage()
    {
        QFETCH(QStringList, args);
        const CliRun r = runCli(args);
        QVERIFY2(r.code == 2, qPrintable(r.err));
        // Standard output stays empty on a usage error, so a script that reads it gets no half
        // result; the message goes to standard error under the program's name.
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.startsWith(QStringLiteral("novira-cli: ")));
    }
};

// Runs the test slots in the order they are declared. The slots ending in _data are called for
// their table and do not count as tests themselves.
QTEST_GUILESS_MAIN(TestCliCommission)
#include "tst_clicommission.moc"

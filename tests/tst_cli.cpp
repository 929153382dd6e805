// novira-cli end to end, in this process, on the simulated tool and driver.
#include "cli/cancellation.h"
#include "sim/simfaultrule.h"
#include "sim/simpty.h"
#include "support/fulldocument.h"
#include "support/hexcases.h"
#include "support/testsupport.h"
#include "tst_cli_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The document without the operating time, which runs on.
QJsonObject withoutOperatingTime(QJsonObject doc)
{
    QJsonObject clo = doc.value(QStringLiteral("constantLumen")).toObject();
    clo.remove(QStringLiteral("operatingSeconds"));
    doc.insert(QStringLiteral("constantLumen"), clo);
    return doc;
}

// The settings of a document read from a driver: without the operating
// time, the driver's identity and its standard DALI settings (a read
// reports them too), as a document of memory settings written to it holds them.
QJsonObject settingsOf(QJsonObject doc)
{
    doc.remove(QStringLiteral("identity"));
    doc.remove(QStringLiteral("dali"));
    return withoutOperatingTime(doc);
}

// Every memory byte the configuration can touch (banks 3, 4, 5, 6, 8, 201).
QMap<QPair<int, int>, int> memorySnapshot(SimInProcess& server)
{
    return server.withDriver([](SimDriver& d) {
        QMap<QPair<int, int>, int> m;
        for (int bank : {3, 4, 5, 6, 8, 201}) {
            for (int loc = 0; d.memory(bank, loc) >= 0; ++loc) {
                if (!(bank == 5 && loc >= 20)) // the operating time runs on
                    m.insert({bank, loc}, d.memory(bank, loc));
            }
        }
        return m;
    });
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString file(const QString& name, const QByteArray& content)
    {
        return writeFileIn(QDir(m_dir.path()), name, content);
    }

private slots:
    void readOfAKnownDriver()
    {
        SimInProcess server;
        QVERIFY(server.start());
        server.withDriver([](SimDriver& d) {
            d.setMemory(3, 7, 0x05); // ch2 1500 mA
            d.setMemory(3, 8, 0xDC);
            d.setMemory(5, 3, 1);
            d.setMemory(6, 3, 2); // midnight-centric: counts from 12:00
            d.setOperatingSeconds(5400);
            d.setPhysicalMinimum(20);
            d.setArcLevel(128);
            d.setSystemFailureLevel(255);
            d.setFadeTime(4);
            d.setExtendedFadeTime(0x1E); // 15 x 100 ms
            d.setGroups(0x8002);
            d.setSceneLevel(3, 100);
            d.setSceneLevel(14, 0);
            return 0;
        });
        const CliRun r = runCli({"read", "--port", server.portName()});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonObject doc = json(r.out);
        // The simulated driver rounds 70 % and 30 % up (179, 77), bytes that
        // no whole percentage writes: they read with one decimal place.
        const QJsonObject expected = json(QStringLiteral(R"({
          "format": "novira-driver-config", "version": 1,
          "addressMode": "single", "busPower": "enable", "ntcTriggerPoint": 100,
          "outputCurrent": {"ch1": 2000, "ch2": 1500, "ch3": 2000},
          "constantLumen": {"enabled": true,
            "curve": [{"kHours": 0, "percent": 50}, {"kHours": 10, "percent": 55}, {"kHours": 20, "percent": 60},
                      {"kHours": 30, "percent": 65}, {"kHours": 40, "percent": 70.2}, {"kHours": 50, "percent": 75},
                      {"kHours": 60, "percent": 80}, {"kHours": 70, "percent": 85}]},
          "timerDim": {"mode": "midnight-centric", "midnightShift": 0,
            "steps": [{"time": "14:00", "percent": 10, "fadeSeconds": 1}, {"time": "17:00", "percent": 20, "fadeSeconds": 1},
                      {"time": "21:00", "percent": 30.2, "fadeSeconds": 1}, {"time": "00:00", "percent": 40, "fadeSeconds": 1},
                      {"time": "12:00", "percent": 50, "fadeSeconds": 1}]},
          "identity": {"gtin": "4006584012345", "identificationNumber": "1",
            "firmwareVersion": "1.2", "hardwareVersion": "1.0", "lastMemoryBank": 201,
            "iec62386Part101Version": "2.0", "iec62386Part102Version": "2.0",
            "iec62386Part103Version": null, "controlDeviceUnits": 0, "controlGearUnits": 1,
            "unitIndex": 0, "deviceType": 6, "physicalMinimum": 20, "versionNumber": "2.0"},
          "dali": {"maxLevel": 254, "minLevel": 20, "powerOnLevel": 254, "systemFailureLevel": "mask",
            "fadeTime": 2, "fadeRate": 44.7, "extendedFadeTime": 1500, "groups": [1, 15],
            "scenes": {"0": null, "1": null, "2": null, "3": 100, "4": null, "5": null, "6": null,
                       "7": null, "8": null, "9": null, "10": null, "11": null, "12": null,
                       "13": null, "14": 0, "15": null},
            "physicalMinimum": 20, "actualLevel": 128}
        })"));
        QCOMPARE(withoutOperatingTime(doc), expected);
        const double seconds =
            doc.value("constantLumen").toObject().value("operatingSeconds").toDouble();
        QVERIFY2(seconds >= 5400 && seconds < 5400 + 120, qPrintable(QString::number(seconds)));
        QVERIFY(
            r.err.contains(QStringLiteral("read 47 locations and the DALI settings (26 queries)")));
        QVERIFY(!r.err.contains(QLatin1Char('\r'))); // no progress line off a terminal
    }

    void readWritesTheOutputFile()
    {
        SimInProcess server;
        QVERIFY(server.start());
        const QString path = m_dir.filePath(QStringLiteral("out.json"));
        const CliRun r = runCli({"read", "--port", server.portName(), "--output", path}, true);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // On a terminal: one line redrawn in place, cleared before the final message.
        QVERIFY2(r.err.startsWith(QStringLiteral("\rread: 1/47 locations, ")), qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("\rread: 46/47 locations, ")));
        QVERIFY(r.err.contains(QStringLiteral("\rread: 47/47 locations")));
        QVERIFY(r.err.contains(QStringLiteral("\rread DALI settings: 26/26 queries")));
        QVERIFY(r.err.endsWith(
            QStringLiteral(
                "\rnovira-cli: read 47 locations and the DALI settings (26 queries) from ") +
            server.portName() + QLatin1Char('\n')));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(json(QString::fromUtf8(f.readAll())).value("ntcTriggerPoint").toInt(), 100);
    }

    void fullWriteLeavesTheBytesAndReadsBack()
    {
        SimInProcess server;
        QVERIFY(server.start());
        const QMap<QPair<int, int>, int> before = memorySnapshot(server);
        const QString path = file(QStringLiteral("full.json"), kFullDocument);
        const CliRun w = runCli({"write", path, "--port", server.portName()});
        QVERIFY2(w.code == 0, qPrintable(w.err));
        QVERIFY(w.out.isEmpty());
        QVERIFY2(w.err.contains(QStringLiteral("wrote and verified 44 locations")),
                 qPrintable(w.err));

        // Exactly these bytes changed (the lock bytes of the banks were unlocked).
        QMap<QPair<int, int>, int> expected = before;
        const int bytes[][3] = {
            {8, 4, 1},    {201, 6, 0},  {4, 11, 95},   {4, 13, 105},  {3, 4, 0x05}, {3, 5, 0xDC},
            {3, 7, 0x02}, {3, 8, 0xBC}, {3, 10, 0x07}, {3, 11, 0x08}, {5, 3, 1},    {5, 4, 5},
            {5, 5, 10},   {5, 6, 20},   {5, 7, 30},    {5, 8, 30},    {5, 9, 50},   {5, 10, 60},
            {5, 11, 255}, {5, 12, 255}, {5, 13, 230},  {5, 14, 204},  {5, 15, 178}, {5, 16, 153},
            {5, 17, 128}, {5, 18, 76},  {5, 19, 26},   {6, 3, 2},     {6, 16, 30},  {6, 4, 40},
            {6, 5, 80},   {6, 6, 130},  {6, 7, 150},   {6, 8, 170},   {6, 10, 204}, {6, 11, 153},
            {6, 12, 102}, {6, 13, 51},  {6, 14, 0},    {6, 17, 2},    {6, 18, 0},   {6, 19, 10},
            {6, 20, 1},   {6, 21, 5}};
        for (const auto& b : bytes)
            expected[{b[0], b[1]}] = b[2];
        for (int bank : {3, 4, 5, 6, 8, 201})
            expected[{bank, 2}] = 0x55;
        QCOMPARE(memorySnapshot(server), expected);

        const CliRun r = runCli({"read", "--port", server.portName()});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(settingsOf(json(r.out)),
                 withoutOperatingTime(json(QString::fromUtf8(kFullDocument))));
    }

    void partialDocumentTouchesOnlyItsLocations()
    {
        SimInProcess server;
        QVERIFY(server.start());
        const QMap<QPair<int, int>, int> before = memorySnapshot(server);
        const QString path =
            file(QStringLiteral("partial.json"), R"({"format": "novira-driver-config",
            "version": 1, "outputCurrent": {"ch2": 1500}, "timerDim": {"midnightShift": 45}})");
        const CliRun w = runCli({"write", path, "--port", server.portName()});
        QVERIFY2(w.code == 0, qPrintable(w.err));
        QMap<QPair<int, int>, int> expected = before;
        expected[{3, 7}] = 0x05;
        expected[{3, 8}] = 0xDC;
        expected[{6, 16}] = 45;
        expected[{3, 2}] = 0x55;
        expected[{6, 2}] = 0x55;
        QCOMPARE(memorySnapshot(server), expected);

        // RECALL MAX LEVEL goes out before the currents, once.
        const QList<QByteArray> frames = toolFrames(server);
        QCOMPARE(frames.count(frame3(0xFF, 0x05, 1)), 1);
        QVERIFY(frames.indexOf(frame3(0xFF, 0x05, 1)) < frames.indexOf(frame3(0xC3, 3, 1)));
    }

    void verifyDifferenceExitsFive()
    {
        SimInProcess server;
        QVERIFY(server.start());
        SimFault store;
        store.kind = SimFault::StoreOther;
        store.value = 99;
        store.match = SimFault::writeTo(4, 13);
        server.addFault(store);
        const QString path =
            file(QStringLiteral("ntc.json"),
                 R"({"format": "novira-driver-config", "version": 1, "ntcTriggerPoint": 95})");
        const CliRun w = runCli({"write", path, "--port", server.portName()});
        QVERIFY2(w.code == 5, qPrintable(w.err));
        QCOMPARE(
            w.err.trimmed(),
            QStringLiteral("novira-cli: verify: bank 4 location 13: written 105, read back 99"));
        QVERIFY(w.out.isEmpty());
    }

    void transferFailureInTheMiddleExitsFour()
    {
        SimInProcess server;
        QVERIFY(server.start());
        SimFault silent;
        silent.kind = SimFault::NoReply;
        silent.times = -1;
        silent.match = SimFault::writeTo(5, 13);
        server.addFault(silent);
        const QString path =
            file(QStringLiteral("clo.json"), R"({"format": "novira-driver-config", "version": 1,
            "constantLumen": {"curve": [{"kHours": 1, "percent": 1}, {"kHours": 2, "percent": 2},
            {"kHours": 3, "percent": 3}, {"kHours": 4, "percent": 4}, {"kHours": 5, "percent": 5},
            {"kHours": 6, "percent": 6}, {"kHours": 7, "percent": 7}, {"kHours": 8, "percent": 8}]}})");
        const CliRun w = runCli({"write", path, "--port", server.portName()});
        QVERIFY2(w.code == 4, qPrintable(w.err));
        // Tried twice more (--retries defaults to 2) before it counts.
        QVERIFY2(w.err.startsWith(QStringLiteral(
                     "novira-cli: write failed at bank 5 location 13 (tried 3 times): ")),
                 qPrintable(w.err));
        // What the driver holds now, setting by setting, and the way on.
        const QStringList lines = w.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
        QCOMPARE(lines, (QStringList{
                            "novira-cli: written (new values): constantLumen.curve[0]",
                            "novira-cli: partly written (some bytes new, some old): "
                            "constantLumen.curve[1]",
                            "novira-cli: not written (old values kept): constantLumen.curve[2..7]",
                            "novira-cli: once the cause is mended, the same command again "
                            "finishes the job"}));
        // Written up to the failing location (4, 12, 5), nothing after it.
        const int writes = server.withDriver([](SimDriver& d) {
            return (d.memory(5, 4) == 1) + (d.memory(5, 12) == 3) + (d.memory(5, 5) == 2) +
                   (d.memory(5, 6) == 3) + (d.memory(5, 14) == 8);
        });
        QCOMPARE(writes, 3);
    }

    void interruptStopsBetweenLocations()
    {
        SimInProcess server;
        QVERIFY(server.start());
        // Ctrl-C as the fifth location is read: probe, presence, five locations.
        int frames = 0;
        server.setFrameSink([&frames](const SimFrame&) {
            if (++frames == 2 + 3 * 5)
                cli::requestCancel();
        });
        const CliRun r = runCli({"read", "--port", server.portName()});
        QVERIFY2(r.code == 4, qPrintable(r.err));
        QVERIFY2(r.err.startsWith(QStringLiteral("novira-cli: read interrupted after ")),
                 qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // Whole read sequences only, and not all of them: the fifth ends, no sixth starts.
        QCOMPARE(server.frameLog().size(), 2 + 3 * 5);
    }

    void invalidDocumentSendsNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("place");
        QTest::newRow("typo")
            << QByteArray(
                   R"({"format": "novira-driver-config", "version": 1, "busPowr": "enable"})")
            << "busPowr: unknown key";
        QTest::newRow("range") << QByteArray(R"({"format": "novira-driver-config", "version": 1,
                                   "outputCurrent": {"ch1": 1000, "ch3": 2500}})")
                               << "outputCurrent.ch3: 2500 is outside 700..2000";
        QTest::newRow("no version")
            << QByteArray(R"({"format": "novira-driver-config"})") << "version: missing";
        QTest::newRow("steps without mode")
            << QByteArray(
                   R"({"format": "novira-driver-config", "version": 1, "timerDim": {"steps": []}})")
            << "timerDim.steps: needs timerDim.mode";
        QTest::newRow("not json") << QByteArray("format=1") << "(document): not valid JSON";
        QTest::newRow("no setting")
            << QByteArray(R"({"format": "novira-driver-config", "version": 1})")
            << "(document): the document holds no setting";
    }

    void invalidDocumentSendsNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, place);
        SimInProcess server;
        QVERIFY(server.start());
        const QString path = file(QStringLiteral("bad.json"), content);
        for (const QStringList& extra : {QStringList{}, QStringList{"--dry-run"}}) {
            const CliRun w =
                runCli(QStringList{"write", path, "--port", server.portName()} + extra);
            QVERIFY2(w.code == 2, qPrintable(w.err));
            QVERIFY(w.out.isEmpty());
            const QStringList lines = w.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QVERIFY2(std::any_of(lines.begin(), lines.end(),
                                 [&](const QString& l) { return l.startsWith(place); }),
                     qPrintable(w.err));
        }
        QVERIFY(server.frameLog().isEmpty());
    }

    void badUsageExitsTwo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"program"};
        QTest::newRow("unknown option") << QStringList{"read", "--colour"};
        QTest::newRow("write without file") << QStringList{"write"};
        QTest::newRow("missing file") << QStringList{"write", "/nonexistent/doc.json"};
        QTest::newRow("dim 255") << QStringList{"dim", "255"};
        QTest::newRow("dim text") << QStringList{"dim", "half"};
        QTest::newRow("address 64") << QStringList{"read", "--address", "64"};
        QTest::newRow("address text") << QStringList{"dim", "10", "--address", "twelve"};
        QTest::newRow("scan with an argument") << QStringList{"scan", "12"};
        QTest::newRow("retries 6") << QStringList{"read", "--retries", "6"};
        QTest::newRow("retries text") << QStringList{"read", "--retries", "two"};
        QTest::newRow("retries -1") << QStringList{"read", "--retries", "-1"};
    }

    void badUsageExitsTwo()
    {
        QFETCH(QStringList, args);
        const CliRun r = runCli(args);
        QVERIFY2(r.code == 2, qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY(!r.err.isEmpty());
    }

    void dryRunListsTheWritesAndOpensNoPort()
    {
        const QString path =
            file(QStringLiteral("dry.json"), R"({"format": "novira-driver-config", "version": 1,
            "ntcTriggerPoint": 90, "addressMode": "single", "outputCurrent": {"ch3": 1000}})");
        const CliRun r = runCli({"write", path, "--dry-run", "--port", "/nonexistent/tty"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("bank 8 location 4 value 0\nbank 4 location 11 value 90\n"
                                       "bank 4 location 13 value 100\nbank 3 location 10 value 3\n"
                                       "bank 3 location 11 value 232\n"));
    }

    void noInterfaceToolExitsThree_data()
    {
        QTest::addColumn<bool>("silentTool"); // else a port that cannot be opened
        QTest::addColumn<QString>("command");
        QTest::newRow("silent read") << true << "read";
        QTest::newRow("silent dim") << true << "dim";
        QTest::newRow("no such port write") << false << "write";
        QTest::newRow("no such port read") << false << "read";
        QTest::newRow("silent scan") << true << "scan";
    }

    void noInterfaceToolExitsThree()
    {
        QFETCH(bool, silentTool);
        QFETCH(QString, command);
        SimInProcess server;
        QVERIFY(server.start());
        SimFault silent;
        silent.kind = SimFault::NoReply;
        silent.times = -1;
        silent.match = SimFault::any();
        server.addFault(silent);
        const QString port =
            silentTool ? server.portName() : QStringLiteral("/dev/novira-no-such-port");
        const QString doc =
            file(QStringLiteral("ok.json"),
                 R"({"format": "novira-driver-config", "version": 1, "busPower": "enable"})");
        QStringList args{command, "--port", port};
        if (command == QLatin1String("write"))
            args << doc;
        if (command == QLatin1String("dim"))
            args << "10";
        const CliRun r = runCli(args);
        QVERIFY2(r.code == 3, qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(port), qPrintable(r.err));
        // Only the probe went out.
        for (const SimFrame& f : server.frameLog())
            QCOMPARE(f.bytes, frame3(0xFF, 0x90, 1));
    }

    void helpAndVersion_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("shows");
        QTest::newRow("general") << QStringList{"--help"} << "novira-cli <command>";
        QTest::newRow("read") << QStringList{"read", "--help"} << "--output <FILE>";
        QTest::newRow("write") << QStringList{"write", "--help"} << "--dry-run";
        QTest::newRow("dim") << QStringList{"dim", "--help"} << "Usage: novira-cli dim";
        QTest::newRow("ports") << QStringList{"ports", "--help"} << "Usage: novira-cli ports";
        QTest::newRow("scan") << QStringList{"scan", "--help"} << "Usage: novira-cli scan";
        QTest::newRow("read address") << QStringList{"read", "--help"} << "--address <A>";
        QTest::newRow("write address") << QStringList{"write", "--help"} << "--address <A>";
        QTest::newRow("dim address") << QStringList{"dim", "--help"} << "--address <A>";
        QTest::newRow("commission") << QStringList{"commission", "--help"} << "--readdress";
        QTest::newRow("identify") << QStringList{"identify", "--help"} << "--seconds <S>";
        QTest::newRow("address") << QStringList{"address", "--help"} << "Usage: novira-cli address";
        QTest::newRow("general lists commission") << QStringList{"--help"} << "address A B|none";
    }

    void helpAndVersion()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, shows);
        const CliRun r = runCli(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(shows), qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("5  verification found a difference")));
        QVERIFY(r.err.isEmpty());
    }

    void scanPrintsTheAnsweringAddresses_data()
    {
        QTest::addColumn<QVector<int>>("bus");
        QTest::addColumn<QString>("out");
        QTest::addColumn<bool>("unaddressed");
        QTest::newRow("two drivers") << QVector<int>{12, 3} << "3\n12\n" << false;
        QTest::newRow("one without an address") << QVector<int>{-1} << "" << true;
        QTest::newRow("one addressed, three new") << QVector<int>{-1, 5, -1, -1} << "5\n" << true;
    }

    // At the real pace: 64 exchanges whose replies must not come late.
    void scanPrintsTheAnsweringAddresses()
    {
        QFETCH(QVector<int>, bus);
        QFETCH(QString, out);
        QFETCH(bool, unaddressed);
        SimInProcess server(makeSimDrivers(bus));
        QVERIFY(server.start());
        const QString log = m_dir.filePath(QStringLiteral("scan.log"));
        const CliRun r = runCli({"scan", "--port", server.portName(), "--log", log});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, out); // the addresses only
        QCOMPARE(r.err.contains(QStringLiteral("novira-cli: drivers without a short address answer "
                                               "too: 'novira-cli commission' gives them one\n")),
                 unaddressed);
        QCOMPARE(lastLogLine(log).value(QStringLiteral("unaddressed")).toBool(!unaddressed),
                 unaddressed);
        // The probe, every address, then the question to the drivers without one.
        QCOMPARE(toolFrames(server).size(), 1 + 64 + 1);
    }

    // Two drivers on one bus: --address programs and reads one of them alone,
    // and a broadcast read, which both answer, fails.
    void addressTalksToOneDriver()
    {
        SimInProcess server(makeSimDrivers({3, 12}));
        QVERIFY(server.start());
        const auto snapshotOf = [&server](int i) {
            return server.withDriverAt(i, [](SimDriver& d) {
                QMap<QPair<int, int>, int> m;
                for (int bank : {3, 4, 5, 6, 8, 201})
                    for (int loc = 0; d.memory(bank, loc) >= 0; ++loc)
                        if (!(bank == 5 && loc >= 20))
                            m.insert({bank, loc}, d.memory(bank, loc));
                return m;
            });
        };
        const auto before3 = snapshotOf(0);
        const QString path = file(QStringLiteral("addressed.json"),
                                  R"({"format": "novira-driver-config", "version": 1,
            "outputCurrent": {"ch1": 1500}, "constantLumen": {"enabled": true}})");
        const CliRun w = runCli({"write", path, "--port", server.portName(), "--address", "12"});
        QCOMPARE(w.code, 0);
        QVERIFY2(w.err.contains(QStringLiteral(" at address 12")), qPrintable(w.err));
        QCOMPARE(snapshotOf(0), before3);
        QCOMPARE(server.withDriverAt(1, [](SimDriver& d) { return d.memory(3, 4); }), 0x05);
        QCOMPARE(server.withDriverAt(1, [](SimDriver& d) { return d.memory(3, 5); }), 0xDC);
        QCOMPARE(server.withDriverAt(1, [](SimDriver& d) { return d.memory(5, 3); }), 1);
        // RECALL MAX LEVEL went to address 12 alone.
        QVERIFY(toolFrames(server).contains(frame3(0x19, 0x05, 1)));
        QVERIFY(!toolFrames(server).contains(frame3(0xFF, 0x05, 1)));
        QCOMPARE(server.withDriverAt(0, [](SimDriver& d) { return d.arcLevel(); }), 0);

        const CliRun r3 = runCli({"read", "--port", server.portName(), "--address", "3"});
        QCOMPARE(r3.code, 0);
        QCOMPARE(json(r3.out).value("ntcTriggerPoint").toInt(), 90);
        QCOMPARE(json(r3.out).value("outputCurrent").toObject().value("ch1").toInt(), 1000);
        const CliRun r12 = runCli({"read", "--port", server.portName(), "--address", "12"});
        QCOMPARE(r12.code, 0);
        QCOMPARE(json(r12.out).value("ntcTriggerPoint").toInt(), 91);
        QCOMPARE(json(r12.out).value("outputCurrent").toObject().value("ch1").toInt(), 1500);

        const CliRun both = runCli({"read", "--port", server.portName()});
        QCOMPARE(both.code, 4);
        QVERIFY(both.out.isEmpty());
        QVERIFY2(both.err.contains(QStringLiteral("several drivers")), qPrintable(both.err));

        server.clearLog();
        QCOMPARE(runCli({"dim", "77", "--port", server.portName(), "--address", "3"}).code, 0);
        QCOMPARE(
            toolFrames(server),
            (QList<QByteArray>{frame3(0xFF, 0x90, 1), frame3(0x07, 0x91, 3), frame3(0x06, 77, 1)}));
        QTRY_COMPARE(server.withDriverAt(0, [](SimDriver& d) { return d.arcLevel(); }), 77);
    }

    // A corrupted download or a file of another kind never reaches a driver:
    // exit 6 naming the line and both checksums, and not even the probe is
    // sent. A good file passes the same check (shown with --dry-run).
    void flashChecksTheFileFirst_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("failure");
        for (const HexCase& c : hexCases())
            QTest::newRow(c.name) << c.text << c.failure;
    }

    void flashChecksTheFileFirst()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, failure);
        SimInProcess server;
        QVERIFY(server.start());
        const QString path = file(QStringLiteral("download.hex"), text);
        if (failure.isEmpty()) {
            const CliRun r = runCli({"flash", path, "--dry-run", "--port", server.portName()});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QVERIFY2(r.out.contains(QStringLiteral("application image, 64bytes")),
                     qPrintable(r.out));
        } else {
            const CliRun r = runCli({"flash", path, "--port", server.portName()});
            QCOMPARE(r.code, 6);
            QCOMPARE(r.err,
                     QStringLiteral("novira-cli: %1: %2; nothing was sent\n").arg(path, failure));
        }
        QVERIFY(server.frameLog().isEmpty());
    }

    // Ctrl-C in the middle of a write: the message names what the driver now
    // holds, the log says interrupted before the location, and the same
    // command run again finishes the job.
    void interruptedWriteIsFinishedByTheSameCommand()
    {
        SimInProcess server;
        QVERIFY(server.start());
        const QString path = file(QStringLiteral("full.json"), kFullDocument);
        const QString log = m_dir.filePath(QStringLiteral("interrupted.log"));
        // The probe, the unit's identity, then ten whole writes of nine
        // frames (RECALL MAX LEVEL goes out before the first current, the
        // sixth write).
        int frames = 0;
        server.setFrameSink([&frames](const SimFrame&) {
            if (++frames == 1 + kIdentityFrames + 1 + 9 * 10)
                cli::requestCancel();
        });
        const QStringList args{"write", path, "--port", server.portName(), "--log", log};
        const CliRun first = runCli(args);
        server.setFrameSink({});
        QCOMPARE(first.code, 4);
        const QStringList lines = first.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 4, qPrintable(first.err));
        static const QRegularExpression head(QStringLiteral(
            "^novira-cli: write interrupted before bank (\\d+) location (\\d+) \\((\\S+)\\); "
            "(\\d+) of 44 locations written$"));
        const QRegularExpressionMatch m = head.match(lines.first());
        QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
        QCOMPARE(m.captured(4).toInt(), 10);
        QVERIFY(lines.at(1).startsWith(
            QStringLiteral("novira-cli: written (new values): addressMode, busPower, "
                           "ntcTriggerPoint, outputCurrent.ch1")));
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [](const QString& l) {
                                 return l.startsWith(
                                            "novira-cli: not written (old values kept): ") &&
                                        l.endsWith("timerDim.steps[0..4]");
                             }),
                 qPrintable(first.err));
        QCOMPARE(lines.last(),
                 QStringLiteral("novira-cli: the same command again finishes the job"));
        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QJsonObject entry = QJsonDocument::fromJson(logFile.readLine()).object();
        QCOMPARE(entry.value("outcome").toString(), QStringLiteral("interrupted"));
        QCOMPARE(entry.value("exit_code").toInt(), 4);
        const QJsonObject step = entry.value("failed_step").toObject();
        QCOMPARE(step.value("bank").toInt(), m.captured(1).toInt());
        QCOMPARE(step.value("location").toInt(), m.captured(2).toInt());
        QVERIFY(entry.value("settings")
                    .toObject()
                    .value("not_written")
                    .toArray()
                    .contains(QStringLiteral("timerDim.mode")));
        QVERIFY(entry.value("reason").toString().startsWith(QStringLiteral("write interrupted")));

        cli::resetCancel();
        const CliRun again = runCli(args);
        QVERIFY2(again.code == 0, qPrintable(again.err));
        const CliRun r = runCli({"read", "--port", server.portName()});
        QCOMPARE(settingsOf(json(r.out)),
                 withoutOperatingTime(json(QString::fromUtf8(kFullDocument))));
    }

    // A bus of three drivers behind a tool that hands over a collision as a
    // garbled byte with a good status: a broadcast read stops before its
    // first location; a broadcast write says why it failed and what to do.
    void severalAnswersAtOnce()
    {
        SimInProcess server(makeSimDrivers({3, 12, 40}));
        server.setGarbledCollisions(true);
        QVERIFY(server.start());
        const CliRun r = runCli({"read", "--port", server.portName()});
        QCOMPARE(r.code, 4);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err, QStringLiteral("novira-cli: read stopped before its first location: "
                                       "several drivers answered at once: 'novira-cli scan' "
                                       "lists their short addresses, and --address A talks to "
                                       "one of them\n"));
        QCOMPARE(toolFrames(server),
                 (QList<QByteArray>{frame3(0xFF, 0x90, 1), frame3(0xFF, 0x91, 3)}));

        const QString path = file(QStringLiteral("ntc.json"),
                                  R"({"format": "novira-driver-config", "version": 1,
                                      "ntcTriggerPoint": 95})");
        const CliRun w = runCli({"write", path, "--port", server.portName()});
        QCOMPARE(w.code, 4);
        QVERIFY2(w.err.startsWith(QStringLiteral("novira-cli: write failed at bank 4 location "
                                                 "11: ")) &&
                     w.err.contains(QStringLiteral("; several drivers answered at once: "
                                                   "'novira-cli scan' lists")),
                 qPrintable(w.err));
        // Not the same command again: the drivers are written by address.
        QVERIFY2(w.err.endsWith(QStringLiteral("novira-cli: a broadcast reaches every driver at "
                                               "once: write them by address instead, one with "
                                               "--address A or each in turn with --address all\n")),
                 qPrintable(w.err));
        QVERIFY(!w.err.contains(QStringLiteral("the same command again")));
        // Every driver stored the first location before the echoes clashed;
        // addressed alone, one of them reads cleanly.
        const CliRun one = runCli({"read", "--port", server.portName(), "--address", "12"});
        QVERIFY2(one.code == 0, qPrintable(one.err));
        QCOMPARE(json(one.out).value("ntcTriggerPoint").toInt(), 95);
        QCOMPARE(server.withDriverAt(1, [](SimDriver& d) { return d.memory(4, 13); }), 101);
    }

    // A broadcast flash on a bus of four: the bootloader request's echoes
    // collide, and the failure says so and how to reach the drivers.
    void broadcastFlashOnABusOfSeveral()
    {
        SimInProcess server(makeSimDrivers({1, 2, 3, 4}));
        QVERIFY(server.start());
        const QString path = QStringLiteral(TESTDATA_DIR "/hex/app272.hex");
        const CliRun r = runCli({"flash", path, "--port", server.portName()});
        QCOMPARE(r.code, 4);
        QVERIFY2(r.err.contains(QStringLiteral("novira-cli: flash failed at entry: nothing was "
                                               "erased or written; the driver keeps its firmware; "
                                               "several drivers answered the bootloader request "
                                               "at once")) &&
                     r.err.contains(QStringLiteral("one with --address A ('novira-cli scan' lists "
                                                   "them) or each in turn with --address all\n")),
                 qPrintable(r.err));
        QVERIFY(!r.err.contains(QStringLiteral("the same command again")));
    }

    // dim waits for the tool's answer: a silent tool and an address nobody
    // has both end with exit code 4.
    void dimThatReachesNoDriver_data()
    {
        QTest::addColumn<QString>("address"); // empty: broadcast
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::newRow("silent tool")
            << QString()
            << "novira-cli: dim failed: the interface tool "
               "did not answer the DAPC frame\n"
            << QList<QByteArray>{frame3(0xFF, 0x90, 1), frame3(0xFE, 60, 1)};
        QTest::newRow("nobody at the address")
            << "9"
            << "novira-cli: no driver answers at address 9\n"
            << QList<QByteArray>{frame3(0xFF, 0x90, 1), frame3(0x13, 0x91, 3)};
    }

    void dimThatReachesNoDriver()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        QFETCH(QList<QByteArray>, frames);
        SimInProcess server(makeSimDrivers({3}));
        SimFault silent;
        silent.kind = SimFault::NoReply;
        silent.match = SimFault::bytesEqual(frame3(0xFE, 60, 1));
        server.addFault(silent);
        QVERIFY(server.start());
        QStringList args{"dim", "60", "--port", server.portName()};
        if (!address.isEmpty())
            args << "--address" << address;
        const CliRun r = runCli(args);
        QCOMPARE(r.code, 4);
        QCOMPARE(r.err, message);
        QCOMPARE(toolFrames(server), frames);
    }

    // The trace of a write holds exactly the frames the simulated tool
    // received, in order, each followed by the reply it sent.
    void traceEqualsTheToolsFrameLog()
    {
        SimInProcess server;
        QVERIFY(server.start());
        const QString path = file(QStringLiteral("trace.json"),
                                  R"({"format": "novira-driver-config", "version": 1,
                                      "busPower": "disable", "outputCurrent": {"ch2": 1500}})");
        const QString trace = m_dir.filePath(QStringLiteral("write.trace"));
        const CliRun w = runCli({"write", path, "--port", server.portName(), "--trace", trace});
        QVERIFY2(w.code == 0, qPrintable(w.err));
        QList<QPair<QString, QString>> expected; // direction, bytes
        for (const SimFrame& f : server.frameLog()) {
            expected << qMakePair(QStringLiteral("sent"),
                                  QString::fromLatin1(f.bytes.toHex(' ').toUpper()));
            if (!f.reply.isEmpty())
                expected << qMakePair(QStringLiteral("received"),
                                      QString::fromLatin1(f.reply.toHex(' ').toUpper()));
        }
        QFile t(trace);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QList<QPair<QString, QString>> traced;
        QStringList meanings;
        for (const QByteArray& line : t.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            QCOMPARE(o.value("port").toString(), server.portName());
            QVERIFY(o.value("time").toString().endsWith(QLatin1Char('Z')));
            traced << qMakePair(o.value("direction").toString(), o.value("bytes").toString());
            meanings << o.value("meaning").toString();
        }
        QCOMPARE(traced, expected);
        QCOMPARE(meanings.first(), QStringLiteral("QUERY STATUS"));
        QVERIFY(meanings.contains(QStringLiteral("DTR1 201")));
        QVERIFY(meanings.contains(QStringLiteral("WRITE MEMORY LOCATION 0x55 → 0x55")));
        QVERIFY(meanings.contains(QStringLiteral("RECALL MAX LEVEL")));
        QVERIFY(meanings.contains(QStringLiteral("READ MEMORY LOCATION → 0xDC")));
    }

    // The faults of novira-sim as text: the kinds the tests use, refused
    // when malformed; a silent write exits 4, a wrong value read back 5.
    void faultRules()
    {
        QString error;
        QVERIFY(!parseFaultRule(QStringLiteral("loud@write:5:13"), &error));
        QVERIFY(error.contains(QStringLiteral("KIND")));
        QVERIFY(!parseFaultRule(QStringLiteral("silent=3@write:5:13")));
        QVERIFY(!parseFaultRule(QStringLiteral("answer@read:4:13")));
        QVERIFY(!parseFaultRule(QStringLiteral("store=1@read:4:13")));
        QVERIFY(!parseFaultRule(QStringLiteral("status=300@write:4:13")));
        const auto twice = parseFaultRule(QStringLiteral("status=0x02@write:3:4x2"));
        QVERIFY(twice);
        QCOMPARE(twice->kind, SimFault::FailStatus);
        QCOMPARE(twice->value, 2);
        QCOMPARE(twice->times, 2);
        const QString path = file(QStringLiteral("ntc2.json"),
                                  R"({"format": "novira-driver-config", "version": 1,
                                      "ntcTriggerPoint": 95})");
        const QList<QPair<QString, int>> cases{{"silent@write:4:13", 4},
                                               {"answer=99@read:4:13", 5}};
        for (const auto& c : cases) {
            SimInProcess server;
            server.addFault(*parseFaultRule(c.first));
            QVERIFY(server.start());
            const CliRun w = runCli({"write", path, "--port", server.portName()});
            QVERIFY2(w.code == c.second, qPrintable(c.first + QLatin1Char(' ') + w.err));
        }
    }

    // A location that fails once (fault rule `x1`) is tried again: the job
    // ends well with the retry in the log, the trace and the closing line;
    // with --retries 0 it fails there, and a failing tool status is told as
    // what it may be. One that fails every time is tried three times.
    void retriesOverAPassingGlitch_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("retries");  // in the log
        QTest::addColumn<QString>("text"); // in a line on stderr
        const QStringList write{"write", "DOC"};
        QTest::newRow("write") << write << "status=3@write:4:13x1" << 0 << 1
                               << "wrote and verified 2 locations on PORT; 1 retry";
        QTest::newRow("write, no retries")
            << write + QStringList{"--retries", "0"} << "status=3@write:4:13x1" << 4 << 0
            << "write failed at bank 4 location 13: no reply";
        QTest::newRow("write, burst")
            << write + QStringList{"--burst"} << "silent@write:4:13x1" << 0 << 1 << "; 1 retry";
        QTest::newRow("verification read") << write << "silent@read:4:13x1" << 0 << 1
                                           << "wrote and verified 2 locations on PORT; 1 retry";
        QTest::newRow("read") << QStringList{"read"} << "status=3@read:4:11x1" << 0 << 1
                              << "read 47 locations and the DALI settings (26 queries) from PORT; "
                                 "1 retry";
        QTest::newRow("read, no retries")
            << QStringList{"read", "--retries", "0"} << "status=3@read:4:11x1" << 4 << 0
            << "read failed at bank 4 location 11: tool status 3, no clean "
               "answer (a disturbed bus, or several drivers answering at once)";
        QTest::newRow("verify") << QStringList{"verify", "DOC"} << "silent@read:4:13x1" << 5 << 1
                                << "1 of 1 settings differ from the document; nothing was "
                                   "written; 1 retry";
        QTest::newRow("write, every time") << write << "silent@write:4:13" << 4 << 2
                                           << "write failed at bank 4 location 13 (tried 3 times)";
    }
    void retriesOverAPassingGlitch()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, rule);
        QFETCH(int, code);
        QFETCH(int, retries);
        QFETCH(QString, text);
        SimInProcess server;
        server.addFault(*parseFaultRule(rule));
        QVERIFY(server.start());
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        const QString log = m_dir.filePath(tag + QStringLiteral(".log"));
        const QString trace = m_dir.filePath(tag + QStringLiteral(".trace"));
        args.replaceInStrings(QStringLiteral("DOC"),
                              file(QStringLiteral("ntc3.json"),
                                   R"({"format": "novira-driver-config", "version": 1,
                                       "ntcTriggerPoint": 95})"));
        const CliRun r =
            runCli(args + QStringList{"--port", server.portName(), "--log", log, "--trace", trace});
        QVERIFY2(r.code == code, qPrintable(r.err));
        QVERIFY2(r.err.contains(QString(text).replace(QStringLiteral("PORT"), server.portName())),
                 qPrintable(r.err));
        const QJsonObject line = lastLogLine(log);
        QCOMPARE(line.value("retries").toInt(-1), retries);
        QFile t(trace);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(t.readAll()).count(QStringLiteral("\"direction\":\"note\"")),
                 retries);
    }

    // Why a port cannot be opened, and the way out.
    void portThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("cause");
#ifdef Q_OS_WIN
        const QString none = QStringLiteral(
            "no such port (is the interface tool plugged in? Device Manager lists the COM ports "
            "under Ports (COM & LPT))");
        QTest::newRow("no such port") << "COM9" << none;
        QTest::newRow("no such port above COM9") << "COM99" << none;
#else
        QTest::newRow("no such port") << "/dev/novira-no-such-port"
                                      << "no such port (is the interface tool plugged in?)";
        QTest::newRow("not a serial port") << "/dev/null"
                                           << "not a serial port";
        QTest::newRow("in use") << "held"
                                << "in use by another program (close that program "
                                   "and try again)";
#endif
    }

    void portThatCannotBeOpened()
    {
        QFETCH(QString, port);
        QFETCH(QString, cause);
        SimPtyServer server; // a real terminal, which another program can hold
        std::unique_ptr<SerialLink> holder;
        if (port == QLatin1String("held")) {
            QVERIFY(server.start());
            holder = std::make_unique<SerialLink>(server.portName()); // another program holds it
            QVERIFY(holder->open());
            port = server.portName();
        }
        const CliRun r = runCli({"read", "--port", port});
        QCOMPARE(r.code, 3);
        QCOMPARE(r.err, QStringLiteral("novira-cli: cannot open port %1: %2\n").arg(port, cause));
    }

    // --output-dir makes its folder; --log on one port reads to stdout as
    // without it; several ports without a folder are refused naming the options given.
    void readOutputsAndTheirMessages()
    {
        SimInProcess server;
        QVERIFY(server.start());
        const QString dir = m_dir.filePath(QStringLiteral("new/documents"));
        const CliRun toDir = runCli({"read", "--port", server.portName(), "--output-dir", dir});
        QVERIFY2(toDir.code == 0, qPrintable(toDir.err));
        // Named by the driver's GTIN and identification number.
        QVERIFY(QFileInfo(QDir(dir).filePath("4006584012345-00000001.json")).isFile());
        const CliRun logged = runCli({"read", "--port", server.portName(), "--log",
                                      m_dir.filePath(QStringLiteral("read.log"))});
        QVERIFY2(logged.code == 0, qPrintable(logged.err));
        QCOMPARE(json(logged.out).value("ntcTriggerPoint").toInt(), 100);
        const CliRun two =
            runCli({"read", "--port", server.portName(), "--port", "/dev/null", "--output", "x"});
        QCOMPARE(two.code, 2);
        QCOMPARE(two.err, QStringLiteral("novira-cli: read on several units (--port given 2 "
                                         "times) writes one document per unit, named by its "
                                         "port: give --output-dir DIR instead of --output\n"));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"

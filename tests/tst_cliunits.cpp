// novira-cli on several simulated drivers at once: parallel units, the
// summary, the per-unit log, and the firmware update.
#include "cli/cancellation.h"
#include "cli/unitlog.h"
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/firmwareupdate/bootloaderframes.h"
#include "protocol/firmwareupdate/firmwareimage.h"
#include "protocol/firmwareupdate/hexparser.h"
#include "sim/simbus.h"
#include "sim/simpowerkeys.h"
#include "sim/simpowerswitch.h"
#include "support/testsupport.h"
#include "tst_cli_support.h"
#include "tst_firmware_support.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// Every line of the log, parsed; a line that is not a whole JSON object fails.
QList<QJsonObject> logLines(const QString& path)
{
    QList<QJsonObject> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            lines << QJsonObject{{QStringLiteral("broken"), QString::fromUtf8(line)}};
        else
            lines << doc.object();
    }
    return lines;
}

QJsonObject lineOf(const QList<QJsonObject>& lines, const QString& port)
{
    for (const QJsonObject& l : lines)
        if (l.value(QStringLiteral("port")).toString() == port)
            return l;
    return QJsonObject();
}

const char* const kDocument = R"({
  "format": "novira-driver-config", "version": 1,
  "addressMode": "multiple", "busPower": "disable", "ntcTriggerPoint": 95,
  "outputCurrent": {"ch1": 1500, "ch2": 700, "ch3": 1800},
  "timerDim": {"mode": "midnight-centric", "midnightShift": 30,
    "steps": [{"time": "16:00", "percent": 80, "fadeSeconds": 2}, {"time": "20:00", "percent": 60, "fadeSeconds": 0},
              {"time": "01:00", "percent": 40, "fadeSeconds": 10}, {"time": "03:00", "percent": 20, "fadeSeconds": 1},
              {"time": "05:00", "percent": 0, "fadeSeconds": 5}]}
})";

// Three simulated drivers, each behind its own simulated tool.
struct Station
{
    explicit Station(int count = 3)
    {
        for (int i = 0; i < count; ++i) {
            servers.push_back(std::make_unique<SimInProcess>());
            started = servers.back()->start() && started;
        }
    }
    QStringList portArgs() const
    {
        QStringList args;
        for (const auto& s : servers)
            args << QStringLiteral("--port") << s->portName();
        return args;
    }
    SimFlashBootloader& bootloader(int i)
    {
        return *dynamic_cast<SimFlashBootloader*>(servers[size_t(i)]->driver()->bootloader());
    }
    std::vector<std::unique_ptr<SimInProcess>> servers;
    bool started = true;
};

} // namespace

class TestCliUnits : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString file(const QString& name, const QByteArray& content)
    {
        return writeFileIn(QDir(m_dir.path()), name, content);
    }

private slots:
    void writeOnThreeUnits()
    {
        Station station;
        QVERIFY(station.started);
        const driverconfig::ReadResult parsed = driverconfig::parseDocument(kDocument);
        QVERIFY(parsed.ok());
        QMap<QPair<int, int>, int> expected; // the last write of a location counts
        for (const MemoryWrite& w : driverconfig::documentWrites(parsed.config))
            expected.insert({w.cell.bank, w.cell.location}, w.value);
        const QString doc = file(QStringLiteral("doc.json"), kDocument);
        const QString log = m_dir.filePath(QStringLiteral("write.log"));
        // A line already in the log stays: the log is appended to.
        QVERIFY(!file(QStringLiteral("write.log"), "{\"earlier\":true}\n").isEmpty());
        const CliRun r = runCli(QStringList{"write", doc, "--log", log} + station.portArgs());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QList<QJsonObject> lines = logLines(log);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.first(), QJsonObject({{"earlier", true}}));
        static const QRegularExpression isoUtc(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?Z$"));
        for (const auto& s : station.servers) {
            const QJsonObject l = lineOf(lines, s->portName());
            QCOMPARE(l.value("command").toString(), QStringLiteral("write"));
            QCOMPARE(l.value("outcome").toString(), QStringLiteral("ok"));
            QCOMPARE(l.value("exit_code").toInt(-1), 0);
            QVERIFY(l.value("failed_step").isNull());
            QCOMPARE(l.value("differences").toArray(), QJsonArray());
            // The unit's time is its line's: every frame waits its pace.
            QVERIFY2(l.value("duration_ms").toInt() >= s->frameLog().size() * 100,
                     qPrintable(QString::number(l.value("duration_ms").toInt())));
            QVERIFY(l.contains("address") && l.value("address").isNull()); // broadcast
            QVERIFY(!l.value("host").toString().isEmpty());
            QVERIFY2(isoUtc.match(l.value("time").toString()).hasMatch(),
                     qPrintable(l.value("time").toString()));
            QCOMPARE(l.value("document_sha256").toString().size(), 64);
            QVERIFY(r.err.contains(s->portName()));
            // The written values are in the driver.
            const auto memory = s->withDriver([&expected](SimDriver& d) {
                QMap<QPair<int, int>, int> m;
                for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                    m.insert(it.key(), d.memory(it.key().first, it.key().second));
                return m;
            });
            QCOMPARE(memory, expected);
        }
        QVERIFY(r.err.contains(QStringLiteral("outcome")));
    }

    // A reformatted document is the same document in the log; an invalid one
    // is refused before any unit is touched, one line per named port.
    // Two stations, each a bus of two drivers: an addressed write on both
    // units programs the driver at that address alone, and the log says which.
    void addressedWriteOnTwoBuses()
    {
        std::vector<std::unique_ptr<SimInProcess>> buses;
        QStringList args{QStringLiteral("write")};
        const QString doc = file(QStringLiteral("addressed.json"),
                                 R"({"format": "novira-driver-config", "version": 1,
                                     "ntcTriggerPoint": 111})");
        args << doc;
        for (int i = 0; i < 2; ++i) {
            buses.push_back(std::make_unique<SimInProcess>(makeSimDrivers({3, 12})));
            QVERIFY(buses.back()->start());
            args << QStringLiteral("--port") << buses.back()->portName();
        }
        const QString log = m_dir.filePath(QStringLiteral("addressed.log"));
        args << QStringLiteral("--address") << QStringLiteral("12") << QStringLiteral("--log")
             << log;
        const CliRun r = runCli(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        for (const auto& bus : buses) {
            const auto trigger = [&bus](int i) {
                return bus->withDriverAt(i, [](SimDriver& d) { return d.memory(4, 11); });
            };
            QCOMPARE(trigger(1), 111);
            QVERIFY(trigger(0) != 111);
            const QJsonObject line = lineOf(logLines(log), bus->portName());
            QCOMPARE(line.value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
            QCOMPARE(line.value(QStringLiteral("address")).toInt(-1), 12);
        }
    }

    void refusedDocumentLogsEveryPortWithTheCanonicalHash()
    {
        Station station(2);
        QVERIFY(station.started);
        const QString log = m_dir.filePath(QStringLiteral("refused.log"));
        const QString a = file(QStringLiteral("a.json"), R"({"b": 1, "a": [1, 2]})");
        const QString b = file(QStringLiteral("b.json"), "{ \"a\":[1,\n2],\"b\" :1 }");
        for (const QString& doc : {a, b}) {
            const CliRun r = runCli(QStringList{"write", doc, "--log", log} + station.portArgs());
            QCOMPARE(r.code, 2);
        }
        for (const auto& s : station.servers)
            QVERIFY(s->frameLog().isEmpty());
        const QList<QJsonObject> lines = logLines(log);
        QCOMPARE(lines.size(), 4);
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash("{\"a\":[1,2],\"b\":1}", QCryptographicHash::Sha256).toHex());
        for (const QJsonObject& l : lines) {
            QCOMPARE(l.value("outcome").toString(), QStringLiteral("refused"));
            QCOMPARE(l.value("exit_code").toInt(), 2);
            QCOMPARE(l.value("document_sha256").toString(), expected);
        }
        QCOMPARE(lines.at(0).value("port").toString(), station.servers[0]->portName());
        QCOMPARE(lines.at(1).value("port").toString(), station.servers[1]->portName());
    }

    void oneUnitFails_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("fails at a middle location") << int(SimFault::FailStatus);
        QTest::newRow("unplugged mid-write") << int(SimFault::Vanish);
    }

    void oneUnitFails()
    {
        QFETCH(int, kind);
        Station station;
        QVERIFY(station.started);
        const driverconfig::ReadResult parsed = driverconfig::parseDocument(kDocument);
        QVERIFY(parsed.ok());
        const QVector<MemoryWrite> writes = driverconfig::documentWrites(parsed.config);
        const MemoryCell middle = writes.at(writes.size() / 2).cell;
        SimFault fault;
        fault.kind = SimFault::Kind(kind);
        fault.value = 0;
        fault.times = -1; // every retry fails too
        fault.match = SimFault::writeTo(middle.bank, middle.location);
        station.servers[1]->addFault(fault);

        const QString doc = file(QStringLiteral("doc.json"), kDocument);
        const QString log = m_dir.filePath(QStringLiteral("fail%1.log").arg(kind));
        const CliRun r = runCli(QStringList{"write", doc, "--log", log} + station.portArgs());
        QCOMPARE(r.code, 4);
        const QList<QJsonObject> lines = logLines(log);
        QCOMPARE(lines.size(), 3);
        for (int i : {0, 2}) {
            const QJsonObject l = lineOf(lines, station.servers[size_t(i)]->portName());
            QCOMPARE(l.value("outcome").toString(), QStringLiteral("ok"));
        }
        const QString failedPort = station.servers[1]->portName();
        const QJsonObject failed = lineOf(lines, failedPort);
        QCOMPARE(failed.value("outcome").toString(), QStringLiteral("transfer-failed"));
        QCOMPARE(failed.value("exit_code").toInt(), 4);
        const QJsonObject step = failed.value("failed_step").toObject();
        QCOMPARE(step.value("operation").toString(), QStringLiteral("write"));
        QCOMPARE(step.value("bank").toInt(), middle.bank);
        QCOMPARE(step.value("location").toInt(), middle.location);
        // The summary names the failed unit with its outcome and code.
        static const QRegularExpression row(QStringLiteral("\\S+\\s+transfer-failed\\s+4\\s"));
        const QRegularExpressionMatch m = row.match(r.err);
        QVERIFY2(m.hasMatch() && m.captured(0).startsWith(failedPort), qPrintable(r.err));
    }

    // A file with both images and more data-region bytes than the
    // information items use: the application is written, and what is not
    // written is named on stdout with --dry-run, on stderr and in the log
    // otherwise. The bootloader region is left alone.
    void flashNamesWhatIsNotWritten()
    {
        Station station(1);
        QVERIFY(station.started);
        const QByteArray image = randomImage(600, 4);
        const QString hex = file(QStringLiteral("both.hex"),
                                 hexText({{hexfile::kBootloaderFirst, randomImage(300, 5)},
                                          {hexfile::kApplicationFirst, image},
                                          {hexfile::kDataFirst, randomImage(80, 6)}}));
        const QStringList lines{
            "not written: the bootloader image of this file (300bytes); of a file with both "
            "images the application image is written",
            "not written: 71 data-region bytes that no information item uses "
            "(0x0800F800..0x0800F81F, 0x0800F821..0x0800F827, 0x0800F82C..0x0800F847, "
            "0x0800F84C..0x0800F84F)"};
        const CliRun dry = runCli({"flash", hex, "--dry-run"});
        QVERIFY2(dry.code == 0, qPrintable(dry.err));
        QCOMPARE(dry.out.split('\n', Qt::SkipEmptyParts).mid(1), lines);

        const QString log = m_dir.filePath(QStringLiteral("both.log"));
        const CliRun r = runCli(QStringList{"flash", hex, "--log", log} + station.portArgs());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        for (const QString& line : lines)
            QVERIFY2(r.err.contains(QStringLiteral("novira-cli: ") + line + '\n'),
                     qPrintable(r.err));
        QCOMPARE(logLines(log).last().value("image").toObject().value("not_written").toArray(),
                 QJsonArray::fromStringList(lines));
        SimFlashBootloader& bl = station.bootloader(0);
        QCOMPARE(bl.written(SimFlashBootloader::kRegionApplication), image);
        QCOMPARE(bl.eraseCount(SimFlashBootloader::kRegionBootloader), 0);
    }

    void flashOnThreeUnits()
    {
        Station station;
        QVERIFY(station.started);
        const QByteArray image = randomImage(2000, 12);
        const QString hex =
            file(QStringLiteral("app.hex"), hexText({{hexfile::kApplicationFirst, image}}));
        const QString log = m_dir.filePath(QStringLiteral("flash.log"));
        const CliRun r = runCli(QStringList{"flash", hex, "--log", log} + station.portArgs());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        for (int i = 0; i < 3; ++i) {
            const auto got = station.servers[size_t(i)]->withDriver([](SimDriver& d) {
                auto* bl = dynamic_cast<SimFlashBootloader*>(d.bootloader());
                return std::make_pair(bl->written(SimFlashBootloader::kRegionApplication),
                                      bl->mode());
            });
            QCOMPARE(got.first, image);
            QCOMPARE(got.second, SimFlashBootloader::Mode::Application); // left update mode
        }
        const QList<QJsonObject> lines = logLines(log);
        QCOMPARE(lines.size(), 3);
        QFile hexFile(hex);
        QVERIFY(hexFile.open(QIODevice::ReadOnly));
        const QJsonObject expectedImage{
            {"file", "app.hex"},
            {"path", QFileInfo(hex).absoluteFilePath()},
            {"sha256",
             QString::fromLatin1(
                 QCryptographicHash::hash(hexFile.readAll(), QCryptographicHash::Sha256).toHex())},
            {"size", firmwareimage::sizeText(2000)},
            {"size_bytes", 2000},
            {"checksum", firmwareimage::checksumText(firmwareimage::checksum(image))},
            {"not_written", QJsonArray()}};
        for (const QJsonObject& l : lines) {
            QCOMPARE(l.value("outcome").toString(), QStringLiteral("ok"));
            QCOMPARE(l.value("image").toObject(), expectedImage);
            QCOMPARE(l.value("tool_version").toString(), QStringLiteral(NOVIRA_VERSION));
            QVERIFY(l.value("reason").isNull());
        }
    }

    // A block refused on one unit: that unit's update fails at the named
    // step; the others are updated.
    void flashFailsAtABlockOnOneUnit()
    {
        Station station;
        QVERIFY(station.started);
        station.servers[2]->withDriver([](SimDriver& d) {
            dynamic_cast<SimFlashBootloader*>(d.bootloader())->failBlock(2);
            return 0;
        });
        const QByteArray image = randomImage(2500, 9);
        const QString hex =
            file(QStringLiteral("app3.hex"), hexText({{hexfile::kApplicationFirst, image}}));
        const QString log = m_dir.filePath(QStringLiteral("flashfail.log"));
        const CliRun r = runCli(QStringList{"flash", hex, "--log", log} + station.portArgs());
        QCOMPARE(r.code, 4);
        const QList<QJsonObject> lines = logLines(log);
        QCOMPARE(lines.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QString port = station.servers[size_t(i)]->portName();
            const QJsonObject l = lineOf(lines, port);
            const QByteArray written = station.servers[size_t(i)]->withDriver([](SimDriver& d) {
                return dynamic_cast<SimFlashBootloader*>(d.bootloader())
                    ->written(SimFlashBootloader::kRegionApplication);
            });
            if (i < 2) {
                QCOMPARE(l.value("outcome").toString(), QStringLiteral("ok"));
                QCOMPARE(written, image);
            } else {
                QCOMPARE(l.value("outcome").toString(), QStringLiteral("transfer-failed"));
                QCOMPARE(l.value("exit_code").toInt(), 4);
                QCOMPARE(l.value("failed_step").toObject().value("operation").toString(),
                         QStringLiteral("block 2"));
                QVERIFY(r.err.contains(port + QStringLiteral(": flash failed at block 2")));
            }
        }
    }

    void readIntoOneDocumentPerUnit()
    {
        Station station(2);
        QVERIFY(station.started);
        station.servers[1]->withDriver([](SimDriver& d) {
            d.setMemory(3, 7, 0x05); // the second driver's ch2: 1500 mA
            d.setMemory(3, 8, 0xDC);
            d.setIdentificationNumber(2);
            return 0;
        });
        QTemporaryDir out;
        const CliRun r =
            runCli(QStringList{"read", "--output-dir", out.path()} + station.portArgs());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QList<QJsonObject> docs;
        // Each named by its GTIN and identification number.
        for (const char* name : {"4006584012345-00000001.json", "4006584012345-00000002.json"}) {
            QFile f(out.filePath(QString::fromLatin1(name)));
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
            docs << QJsonDocument::fromJson(f.readAll()).object();
            QCOMPARE(docs.last().value("format").toString(),
                     QStringLiteral("novira-driver-config"));
        }
        auto ch2 = [](const QJsonObject& doc) {
            return doc.value("outputCurrent").toObject().value("ch2").toInt();
        };
        QVERIFY(ch2(docs.at(0)) != 1500);
        QCOMPARE(ch2(docs.at(1)), 1500);
        // Several ports without a directory: refused before anything is sent.
        const CliRun refused = runCli(QStringList{"read"} + station.portArgs());
        QCOMPARE(refused.code, 2);
    }

    void refusedImageSendsNothing_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("bootloader image without --allow-bootloader")
            << hexText({{hexfile::kBootloaderFirst, randomImage(700, 3)}});
        QTest::newRow("malformed file") << QByteArray(":10000000ZZ\n");
    }

    void refusedImageSendsNothing()
    {
        QFETCH(QByteArray, hex);
        Station station;
        QVERIFY(station.started);
        const QString path = file(QStringLiteral("refused.hex"), hex);
        const QString log =
            m_dir.filePath(QStringLiteral("refused-%1.log").arg(QTest::currentDataTag()[0] == 'b'));
        const CliRun r = runCli(QStringList{"flash", path, "--log", log} + station.portArgs());
        QCOMPARE(r.code, 6);
        for (const auto& s : station.servers)
            QVERIFY(s->frameLog().isEmpty());
        const QList<QJsonObject> lines = logLines(log);
        QCOMPARE(lines.size(), 3);
        for (const QJsonObject& l : lines) {
            QCOMPARE(l.value("outcome").toString(), QStringLiteral("refused"));
            QCOMPARE(l.value("exit_code").toInt(), 6);
        }
    }

    // Power-up entry: the operator is asked to power-cycle; the update goes on
    // once the driver's bootloader answers.
    void flashWithPowerUpEntry()
    {
        Station station(1);
        QVERIFY(station.started);
        const QByteArray image = randomImage(600, 5);
        const QString hex =
            file(QStringLiteral("app2.hex"), hexText({{hexfile::kApplicationFirst, image}}));
        SimInProcess& server = *station.servers[0];
        // The operator switches the driver on while the third check goes unanswered.
        int checks = 0;
        server.setFrameSink([&server, &checks](const SimFrame& f) {
            if (f.bytes == bootloader::CMDCheckMode() && ++checks == 3)
                server.withDriver([](SimDriver& d) {
                    dynamic_cast<SimFlashBootloader*>(d.bootloader())->powerCycle();
                    return 0;
                });
        });
        const CliRun r = runCli(QStringList{"flash", hex, "--entry", "power-up", "--port",
                                            server.portName(), "--power-timeout", "20"});
        QCOMPARE(checks, 4); // the fourth check found the bootloader
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("Wait for AC power on")));
        const QByteArray written = server.withDriver([](SimDriver& d) {
            return dynamic_cast<SimFlashBootloader*>(d.bootloader())
                ->written(SimFlashBootloader::kRegionApplication);
        });
        QCOMPARE(written, image);
    }

    // A new bootloader with --allow-bootloader: written, then checked once the
    // operator has power-cycled the driver, then update mode is left.
    void bootloaderImageWithPermission()
    {
        Station station(1);
        QVERIFY(station.started);
        const QByteArray image = randomImage(1100, 21);
        const QString hex =
            file(QStringLiteral("bl.hex"), hexText({{hexfile::kBootloaderFirst, image}}));
        SimInProcess& server = *station.servers[0];
        // The operator switches the driver off once the update has written its
        // information items, and on again after three checks found it silent.
        bool cycled = false;
        int information = 0, silentChecks = 0;
        server.setFrameSink([&](const SimFrame& f) {
            auto setMode = [&server](bool on) {
                server.withDriver([on](SimDriver& d) {
                    auto* bl = dynamic_cast<SimFlashBootloader*>(d.bootloader());
                    if (on)
                        bl->powerCycle();
                    else
                        bl->setMode(SimFlashBootloader::Mode::Dead); // off: nothing answers
                    return 0;
                });
            };
            if (f.kind == SimFrame::Bootloader && quint8(f.bytes[2]) == 0x05 && ++information == 3)
                setMode(false);
            if (information == 3 && f.bytes == bootloader::CMDCheckMode() && f.reply.isEmpty() &&
                ++silentChecks == 3) {
                setMode(true);
                cycled = true;
            }
        });
        const CliRun r = runCli(QStringList{"flash", hex, "--allow-bootloader", "--port",
                                            server.portName(), "--power-timeout", "30"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(cycled);
        QVERIFY(r.err.contains(
            QStringLiteral("Please power off the driver ,wait 30s,and power on again.")));
        const auto got = server.withDriver([](SimDriver& d) {
            auto* bl = dynamic_cast<SimFlashBootloader*>(d.bootloader());
            return std::make_pair(bl->written(SimFlashBootloader::kRegionBootloader), bl->mode());
        });
        QCOMPARE(got.first, image);
        QCOMPARE(got.second, SimFlashBootloader::Mode::Application);
    }

    // novira-sim's power switch rehearses every update path: by itself
    // (--power-cycle) when the update asks for a power cycle (a power-up
    // entry, the check of a new bootloader), or by hand (Enter, SIGUSR1)
    // while the update waits. Off for 2 s of the line's time, the default
    // --power-timeout waits long enough.
    void simulatorPowerCycles_data()
    {
        QTest::addColumn<bool>("bootloaderImage");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("new bootloader, by itself") << true << true;
        QTest::newRow("power-up entry, by itself") << false << true;
        QTest::newRow("power-up entry, by hand") << false << false;
        QTest::newRow("new bootloader, by hand") << true << false;
    }
    void simulatorPowerCycles()
    {
        QFETCH(bool, bootloaderImage);
        QFETCH(bool, automatic);
        Station station(1);
        QVERIFY(station.started);
        SimInProcess& server = *station.servers[0];
        SimPowerSwitch power(server, 2000, automatic, [&server] { return server.lineTime(); });
        QStringList told;
        power.setReporter([&told](const QString& text) { told << text; });
        // By hand: the operator presses Enter once the update has asked.
        int checks = 0;
        server.setFrameSink([&](const SimFrame& f) {
            power.frameSeen(f);
            if (!automatic && f.bytes == bootloader::CMDCheckMode() && ++checks == 2)
                power.cycle();
        });
        const QByteArray image = randomImage(bootloaderImage ? 1100 : 600, 8);
        const QString hex =
            file(QStringLiteral("cycle.hex"),
                 hexText({{bootloaderImage ? hexfile::kBootloaderFirst : hexfile::kApplicationFirst,
                           image}}));
        const QStringList how = bootloaderImage ? QStringList{"--allow-bootloader"}
                                                : QStringList{"--entry", "power-up"};
        const CliRun r = runCli(QStringList{"flash", hex, "--port", server.portName()} + how);
        QVERIFY2(r.code == 0, qPrintable(r.err + told.join('\n')));
        QCOMPARE(power.cycles(), 1);
        QCOMPARE(told.size(), 2);
        QVERIFY(told.first().startsWith(QStringLiteral("power off (")));
        QCOMPARE(told.last(), QStringLiteral("power on"));
        QVERIFY(r.err.contains(QStringLiteral("waiting up to 90 s")));
        SimFlashBootloader& bl = station.bootloader(0);
        QCOMPARE(bl.written(bootloaderImage ? SimFlashBootloader::kRegionBootloader
                                            : SimFlashBootloader::kRegionApplication),
                 image);
        QCOMPARE(bl.mode(), SimFlashBootloader::Mode::Application);
    }

#ifdef Q_OS_UNIX
    // SIGUSR1 asks novira-sim for a power cycle, once per signal.
    void powerCycleOnSignal()
    {
        QVERIFY(std::freopen("/dev/null", "r", stdin)); // no lines come
        QVERIFY(simpowerkeys::start());
        QCOMPARE(simpowerkeys::takeRequests(), 0);
        std::raise(SIGUSR1);
        std::raise(SIGUSR1);
        QCOMPARE(simpowerkeys::takeRequests(), 2);
        QCOMPARE(simpowerkeys::takeRequests(), 0);
        std::signal(SIGUSR1, SIG_DFL);
        std::signal(SIGTTIN, SIG_DFL);
    }
#endif

    // Every way a command is refused before a port is touched leaves one
    // line per named port, with the reason shown and the program's version;
    // nothing reaches a tool.
    void everyRefusalIsLogged_data()
    {
        QTest::addColumn<QStringList>("args"); // before the ports and --log
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");  // the start of it
        QTest::addColumn<QString>("subject"); // "document" or "image": its key is checked

        const QString folder = m_dir.path();
        QTest::newRow("missing document")
            << QStringList{"write", folder + "/missing.json"} << 2 << "cannot read "
            << "document";
        QTest::newRow("folder given as document")
            << QStringList{"write", folder} << 2 << "cannot read "
            << "document";
        QTest::newRow("not JSON") << QStringList{"write", file("notjson.json", "format=1")} << 2
                                  << file("notjson.json", "format=1") + ": 1 error(s)"
                                  << "document";
        QTest::newRow("invalid document")
            << QStringList{"write", file("typo.json", R"({"format": "novira-driver-config",
                                               "version": 1, "busPowr": "enable"})")}
            << 2 << folder + "/typo.json: 1 error(s); nothing was sent"
            << "document";
        QTest::newRow("empty document")
            << QStringList{"write", file("empty.json", R"({"format": "novira-driver-config",
                                                "version": 1})")}
            << 2 << folder + "/empty.json: 1 error(s)"
            << "document";
        QTest::newRow("dim level")
            << QStringList{"dim", "255"} << 2 << "dim takes one LEVEL, a whole number 0..254"
            << "";
        QTest::newRow("address") << QStringList{"read", "--address", "64", "--output-dir", folder}
                                 << 2 << "--address takes a short address"
                                 << "";
        QTest::newRow("corrupt firmware")
            << QStringList{"flash",
                           file("bad.hex", ":020000040800F2\n:0140000001BF\n:00000001FF\n")}
            << 6 << folder + "/bad.hex: line 2: record checksum 0xBF, expected 0xBE"
            << "image";
    }

    void everyRefusalIsLogged()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, reason);
        QFETCH(QString, subject);
        Station station(2);
        QVERIFY(station.started);
        const QString log =
            m_dir.filePath(QStringLiteral("refusal-%1.log").arg(QTest::currentDataTag()));
        const CliRun r = runCli(args + station.portArgs() + QStringList{"--log", log});
        QCOMPARE(r.code, code);
        for (const auto& s : station.servers)
            QVERIFY(s->frameLog().isEmpty());
        const QList<QJsonObject> lines = logLines(log);
        QCOMPARE(lines.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject& l = lines.at(i);
            QCOMPARE(l.value("port").toString(), station.servers[size_t(i)]->portName());
            QCOMPARE(l.value("command").toString(), args.first());
            QCOMPARE(l.value("outcome").toString(), QStringLiteral("refused"));
            QCOMPARE(l.value("exit_code").toInt(), code);
            QVERIFY2(l.value("reason").toString().startsWith(reason),
                     qPrintable(l.value("reason").toString()));
            QVERIFY(r.err.contains(l.value("reason").toString()));
            QCOMPARE(l.value("tool_version").toString(), QStringLiteral(NOVIRA_VERSION));
            if (subject == QLatin1String("document")) {
                // The hash of the document as parsed; none when there is no JSON.
                const bool parsed = reason.contains("typo") || reason.contains("empty");
                QVERIFY(l.contains("document_sha256"));
                QCOMPARE(l.value("document_sha256").isNull(), !parsed);
            }
            if (subject == QLatin1String("image")) {
                const QJsonObject image = l.value("image").toObject();
                QCOMPARE(image.value("path").toString(), QDir(m_dir.path()).filePath("bad.hex"));
                QCOMPARE(image.value("sha256").toString().size(), 64);
                QVERIFY(image.value("size_bytes").isNull());
            }
        }
    }

    // A port with no tool is logged as no-tool with its reason.
    void noToolIsLogged()
    {
        Station station(1);
        SimFault silent;
        silent.kind = SimFault::NoReply;
        silent.times = -1;
        silent.match = SimFault::any();
        station.servers[0]->addFault(silent);
        const QString log = m_dir.filePath(QStringLiteral("notool.log"));
        const CliRun r = runCli(QStringList{"dim", "10", "--log", log} + station.portArgs());
        QCOMPARE(r.code, 3);
        const QList<QJsonObject> lines = logLines(log);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().value("outcome").toString(), QStringLiteral("no-tool"));
        QCOMPARE(lines.first().value("reason").toString(),
                 QStringLiteral("no interface tool on %1 (no answer)")
                     .arg(station.servers[0]->portName()));
    }

    // Ctrl-C in the middle of the download: the driver is left erased and
    // partly written, waiting in its bootloader; the message says so, and the
    // same command finishes the update without a power cycle.
    void interruptedFlashIsFinishedByTheSameCommand()
    {
        Station station(1);
        QVERIFY(station.started);
        SimInProcess& server = *station.servers[0];
        const QByteArray image = randomImage(10 * 512, 17);
        const QString hex =
            file(QStringLiteral("ten.hex"), hexText({{hexfile::kApplicationFirst, image}}));
        // Ctrl-C as the fourth block goes out.
        int blocks = 0;
        server.setFrameSink([&blocks](const SimFrame& f) {
            if (f.kind == SimFrame::Block && ++blocks == 4)
                cli::requestCancel();
        });
        const QStringList args{"flash", hex, "--port", server.portName()};
        const CliRun first = runCli(args);
        server.setFrameSink({});
        QCOMPARE(first.code, 4);
        static const QRegularExpression line(QStringLiteral(
            "novira-cli: flash interrupted at block (\\d+): the application region erased, "
            "(\\d+) of 10 blocks written; the driver waits in its bootloader; the same command "
            "again finishes the update\n"));
        const QRegularExpressionMatch m = line.match(first.err);
        QVERIFY2(m.hasMatch(), qPrintable(first.err));
        QCOMPARE(m.captured(1), QStringLiteral("4"));
        QCOMPARE(m.captured(2), QStringLiteral("4"));
        QCOMPARE(station.bootloader(0).mode(), SimFlashBootloader::Mode::Bootloader);

        cli::resetCancel();
        const CliRun again = runCli(args);
        QVERIFY2(again.code == 0, qPrintable(again.err));
        const auto got = server.withDriver([](SimDriver& d) {
            auto* bl = dynamic_cast<SimFlashBootloader*>(d.bootloader());
            return std::make_pair(bl->written(SimFlashBootloader::kRegionApplication), bl->mode());
        });
        QCOMPARE(got.first, image);
        QCOMPARE(got.second, SimFlashBootloader::Mode::Application);
    }

    // Several units finishing together: every line whole, none lost.
    void logLinesStayWhole()
    {
        const QString path = m_dir.filePath(QStringLiteral("together.log"));
        cli::UnitLog log;
        QString error;
        QVERIFY(log.open(path, error));
        const QString filler(3000, QLatin1Char('x')); // longer than a pipe's atomic write
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&log, &filler, t] {
                for (int i = 0; i < 40; ++i)
                    log.append(QJsonObject{{"port", QString::number(t)}, {"n", i}, {"f", filler}});
            });
        }
        for (std::thread& th : threads)
            th.join();
        const QList<QJsonObject> lines = logLines(path);
        QCOMPARE(lines.size(), 8 * 40);
        QMap<QString, int> perUnit;
        for (const QJsonObject& l : lines) {
            QVERIFY2(!l.contains("broken"), "a line was mixed with another");
            QCOMPARE(l.value("f").toString(), filler);
            ++perUnit[l.value("port").toString()];
        }
        QCOMPARE(perUnit.size(), 8);
        for (int n : perUnit)
            QCOMPARE(n, 40);
    }
};

QTEST_GUILESS_MAIN(TestCliUnits)
#include "tst_cliunits.moc"

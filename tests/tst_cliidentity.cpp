// novira-cli and the driver's identity, in this process, on the simulated
// tool and driver: info, the unit of every log line, documents named and
// carrying it; and the presence check of --address, --port '' and -o -.
#include "protocol/firmwareupdate/hexparser.h"
#include "support/testsupport.h"
#include "tst_cli_support.h"
#include "tst_firmware_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr quint64 kGtin = 7612345678904ull;
constexpr quint64 kSerial = 123456789;

void makeKnown(SimInProcess& server, quint64 serial = kSerial)
{
    server.withDriver([serial](SimDriver& d) {
        d.setGtin(kGtin);
        d.setIdentificationNumber(serial);
        return 0;
    });
}

void removeBank0(SimInProcess& server)
{
    server.withDriver([](SimDriver& d) {
        d.removeBank(0);
        return 0;
    });
}

const QJsonObject kKnownUnit{{"gtin", "7612345678904"},
                             {"identification_number", "123456789"},
                             {"firmware_version", "1.2"},
                             {"hardware_version", "1.0"}};

const QString kNoBank0 = QStringLiteral("the driver has no identity: it does not answer memory "
                                        "bank 0");

const QByteArray kDocument = R"({"format": "novira-driver-config", "version": 1,
    "ntcTriggerPoint": 95, "outputCurrent": {"ch1": 1500}})";

} // namespace

class TestCliIdentity : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString file(const QString& name, const QByteArray& content)
    {
        return writeFileIn(QDir(m_dir.path()), name, content);
    }

private slots:
    void infoOfAKnownDriver_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("location by location") << QStringList();
        QTest::newRow("burst, address 0") << QStringList{"--burst", "--address", "0"};
    }
    void infoOfAKnownDriver()
    {
        QFETCH(QStringList, options);
        SimInProcess server;
        QVERIFY(server.start());
        makeKnown(server);
        const CliRun r = runCli(QStringList{"info", "--port", server.portName()} + options);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("gtin: 7612345678904\n"
                                       "identification_number: 123456789\n"
                                       "firmware_version: 1.2\n"
                                       "hardware_version: 1.0\n"
                                       "last_memory_bank: 201\n"
                                       "iec62386_101_version: 2.0\n"
                                       "iec62386_102_version: 2.0\n"
                                       "iec62386_103_version: not implemented\n"
                                       "control_device_units: 0\n"
                                       "control_gear_units: 1\n"
                                       "unit_index: 0\n"
                                       "device_type: 6\n"
                                       "physical_minimum: 1\n"
                                       "version_number: 2.0\n"));
        const CliRun j =
            runCli(QStringList{"info", "--json", "--port", server.portName()} + options);
        QCOMPARE(j.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(j.out.toUtf8()).object();
        QCOMPARE(o.size(), 14);
        QCOMPARE(o.value("gtin").toString(), QStringLiteral("7612345678904"));
        QCOMPARE(o.value("identification_number").toString(), QStringLiteral("123456789"));
        QCOMPARE(o.value("last_memory_bank").toInt(), 201);
        QVERIFY(o.value("iec62386_103_version").isNull());
    }

    // No identity is made up: what the driver answered, bank 0's keys
    // unknown, exit code 4 and why.
    void infoOfADriverWithoutBank0()
    {
        SimInProcess server;
        QVERIFY(server.start());
        removeBank0(server);
        const CliRun r = runCli({"info", "--port", server.portName()});
        QCOMPARE(r.code, 4);
        QVERIFY2(r.out.startsWith(QStringLiteral("gtin: unknown\nidentification_number: "
                                                 "unknown\n")),
                 qPrintable(r.out));
        QVERIFY(r.out.endsWith(QStringLiteral("device_type: 6\nphysical_minimum: 1\n"
                                              "version_number: 2.0\n")));
        QCOMPARE(r.err, QStringLiteral("novira-cli: %1\n").arg(kNoBank0));
        const CliRun j = runCli({"info", "--json", "--port", server.portName()});
        QCOMPARE(j.code, 4);
        const QJsonObject o = QJsonDocument::fromJson(j.out.toUtf8()).object();
        QVERIFY(o.value("gtin").isNull());
        QCOMPARE(o.value("device_type").toInt(), 6);
    }

    // With --log every command on one driver names it in its line: the
    // unit's identity read first, or null and why; flash reads it again
    // afterwards (the new firmware's version).
    void unitInTheLog_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("bank0");
        QTest::newRow("read") << QStringList{"read"} << true;
        QTest::newRow("write") << QStringList{"write", "DOC"} << true;
        QTest::newRow("verify") << QStringList{"verify", "HELD"} << true;
        QTest::newRow("dim") << QStringList{"dim", "100"} << true;
        QTest::newRow("identify") << QStringList{"identify", "0", "--seconds", "1"} << true;
        QTest::newRow("address") << QStringList{"address", "0", "5"} << true;
        QTest::newRow("flash") << QStringList{"flash", "HEX"} << true;
        QTest::newRow("read, no bank 0") << QStringList{"read", "--burst"} << false;
        QTest::newRow("flash, no bank 0") << QStringList{"flash", "HEX"} << false;
    }
    void unitInTheLog()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, bank0);
        SimInProcess server;
        QVERIFY(server.start());
        if (bank0)
            makeKnown(server);
        else
            removeBank0(server);
        // The new firmware says so in bank 0 once its first block is in.
        server.setFrameSink([&server, bank0](const SimFrame& f) {
            if (f.kind == SimFrame::Block && bank0)
                server.driver()->setMemory(0, 0x0A, 3);
        });
        args.replaceInStrings(QStringLiteral("DOC"), file(QStringLiteral("doc.json"), kDocument));
        // What the simulated driver holds: verify finds no difference.
        args.replaceInStrings(QStringLiteral("HELD"),
                              file(QStringLiteral("held.json"),
                                   R"({"format": "novira-driver-config", "version": 1,
                                       "ntcTriggerPoint": 100})"));
        args.replaceInStrings(QStringLiteral("HEX"),
                              file(QStringLiteral("app.hex"),
                                   hexText({{hexfile::kApplicationFirst, randomImage(600, 3)}})));
        const QString log = m_dir.filePath(QStringLiteral("%1.log").arg(QTest::currentDataTag()));
        const CliRun r = runCli(args + QStringList{"--port", server.portName(), "--log", log});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonObject line = lastLogLine(log);
        if (bank0) {
            QCOMPARE(line.value("unit").toObject(), kKnownUnit);
            QVERIFY(line.value("unit_reason").isNull());
        } else {
            QVERIFY(line.value("unit").isNull());
            QCOMPARE(line.value("unit_reason").toString(), kNoBank0);
            QVERIFY2(r.err.contains(QStringLiteral("novira-cli: %1\n").arg(kNoBank0)),
                     qPrintable(r.err));
        }
        if (args.first() == QLatin1String("flash")) {
            QVERIFY(line.contains("unit_after"));
            if (bank0) {
                QJsonObject after = kKnownUnit;
                after.insert("firmware_version", "1.3");
                QCOMPARE(line.value("unit_after").toObject(), after);
            } else {
                QVERIFY(line.value("unit_after").isNull());
                QCOMPARE(line.value("unit_after_reason").toString(), kNoBank0);
            }
        } else {
            QVERIFY(!line.contains("unit_after"));
        }
    }

    // --address A where nobody answers: the one line, exit code 4, and
    // nothing sent after QUERY CONTROL GEAR PRESENT.
    void nobodyAtTheAddress_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("read") << QStringList{"read"};
        QTest::newRow("read --burst") << QStringList{"read", "--burst"};
        QTest::newRow("write") << QStringList{"write", "DOC"};
        QTest::newRow("write --changed-only") << QStringList{"write", "DOC", "--changed-only"};
        QTest::newRow("verify --burst") << QStringList{"verify", "DOC", "--burst"};
        QTest::newRow("flash") << QStringList{"flash", "HEX"};
        QTest::newRow("info") << QStringList{"info"};
    }
    void nobodyAtTheAddress()
    {
        QFETCH(QStringList, args);
        SimInProcess server;
        QVERIFY(server.start());
        args.replaceInStrings(QStringLiteral("DOC"), file(QStringLiteral("doc.json"), kDocument));
        args.replaceInStrings(QStringLiteral("HEX"),
                              file(QStringLiteral("app.hex"),
                                   hexText({{hexfile::kApplicationFirst, randomImage(600, 3)}})));
        const QString log = m_dir.filePath(QStringLiteral("nobody.log"));
        const CliRun r =
            runCli(args + QStringList{"--address", "9", "--port", server.portName(), "--log", log});
        QCOMPARE(r.code, 4);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.endsWith(QStringLiteral("novira-cli: no driver answers at address 9\n")),
                 qPrintable(r.err));
        QCOMPARE(toolFrames(server),
                 (QList<QByteArray>{frame3(0xFF, 0x90, 1), frame3(2 * 9 + 1, 0x91, 3)}));
        const QJsonObject line = lastLogLine(log);
        QCOMPARE(line.value("failed_step").toObject().value("operation").toString(),
                 QStringLiteral("presence"));
        QCOMPARE(line.value("reason").toString(), QStringLiteral("no driver answers at address 9"));
        QVERIFY(line.value("unit").isNull());
    }

    void emptyPortIsBadUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("read") << QStringList{"read"};
        QTest::newRow("info") << QStringList{"info"};
        QTest::newRow("dim") << QStringList{"dim", "10"};
        QTest::newRow("beside another") << QStringList{"read", "--port", "/dev/null"};
    }
    void emptyPortIsBadUsage()
    {
        QFETCH(QStringList, args);
        const CliRun r = runCli(args + QStringList{"--port", ""});
        QCOMPARE(r.code, 2);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err, QStringLiteral("novira-cli: --port takes a port name or device path; an "
                                       "empty one names no port\n"));
    }

    // -o - is stdout, and no file named "-" appears.
    void outputDashIsStdout()
    {
        SimInProcess server;
        QVERIFY(server.start());
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        const CliRun r = runCli({"read", "-o", "-", "--port", server.portName()});
        QDir::setCurrent(before);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(doc.value("ntcTriggerPoint").toInt(), 100);
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("-"))));
    }

    // --output-dir names each document by GTIN and identification number; two
    // units of one identity do not overwrite each other; a driver without
    // bank 0 gets its port's name, never the bare port name.
    void outputDirNames()
    {
        std::vector<std::unique_ptr<SimInProcess>> servers;
        QStringList ports;
        for (int i = 0; i < 3; ++i) {
            servers.push_back(std::make_unique<SimInProcess>());
            QVERIFY(servers.back()->start());
            ports << "--port" << servers.back()->portName();
        }
        makeKnown(*servers[0], 5);
        makeKnown(*servers[1], 5);
        removeBank0(*servers[2]);
        const QString dir = m_dir.filePath(QStringLiteral("documents"));
        const CliRun r = runCli(QStringList{"read", "--output-dir", dir} + ports);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString stem = QStringLiteral("7612345678904-00000005");
        const QString portStem0 = QString(servers[0]->portName()).replace(':', '_');
        const QString portStem1 = QString(servers[1]->portName()).replace(':', '_');
        const QString portStem2 = QString(servers[2]->portName()).replace(':', '_');
        QStringList files = QDir(dir).entryList(QDir::Files);
        files.sort();
        // Sorted: "-" before ".".
        const QStringList first{stem + "-" + portStem1 + ".json", stem + ".json",
                                "port-" + portStem2 + ".json"};
        const QStringList second{stem + "-" + portStem0 + ".json", stem + ".json",
                                 "port-" + portStem2 + ".json"};
        QVERIFY2(files == first || files == second, qPrintable(files.join(", ")));
        for (const QString& f : files) {
            QVERIFY2(r.err.contains(QDir(dir).filePath(f)), qPrintable(r.err));
            QFile doc(QDir(dir).filePath(f));
            QVERIFY(doc.open(QIODevice::ReadOnly));
            const QJsonObject o = QJsonDocument::fromJson(doc.readAll()).object();
            QCOMPARE(o.contains("identity"), f.startsWith(stem));
        }
    }

    // A document read from one driver carries its identity and writes into
    // another: bank 0 is never written.
    void documentOfOneDriverWritesIntoAnother()
    {
        SimInProcess golden;
        SimInProcess unit;
        QVERIFY(golden.start() && unit.start());
        makeKnown(golden);
        golden.withDriver([](SimDriver& d) {
            d.setMemory(4, 11, 95);
            return 0;
        });
        const QString path = m_dir.filePath(QStringLiteral("golden.json"));
        QCOMPARE(runCli({"read", "--port", golden.portName(), "-o", path}).code, 0);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(doc.value("identity").toObject().value("gtin").toString(),
                 QStringLiteral("7612345678904"));

        const CliRun w = runCli({"write", path, "--port", unit.portName()});
        QVERIFY2(w.code == 0, qPrintable(w.err));
        QCOMPARE(unit.driver()->memory(4, 11), 95);
        for (const SimFrame& frame : unit.frameLog())
            QVERIFY(!(quint8(frame.bytes[0]) == 0xC7 && frame.dtr1 == 0));
        const CliRun info = runCli({"info", "--port", unit.portName()});
        QVERIFY(info.out.startsWith(QStringLiteral("gtin: 4006584012345\nidentification_number: "
                                                   "1\n")));
    }
};

QTEST_GUILESS_MAIN(TestCliIdentity)
#include "tst_cliidentity.moc"

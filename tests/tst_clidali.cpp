// novira-cli and the standard DALI settings: the dali group written and
// verified, a minimum below the physical minimum refused, dim and scene to a
// group, --group refused where answers are needed. In this process, on the
// simulated tool and bus.
#include "sim/simbus.h"
#include "support/testsupport.h"
#include "tst_cli_support.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray document(const QByteArray& rest)
{
    return R"({"format": "novira-driver-config", "version": 1, )" + rest + "}";
}

// Drivers 1, 2, 3 on one bus; the first and the third in group 4, each with
// its own level in scene 5.
QVector<std::shared_ptr<SimDriver>> groupBus()
{
    QVector<std::shared_ptr<SimDriver>> drivers = makeSimDrivers({1, 2, 3});
    drivers[0]->setGroups(1u << 4);
    drivers[2]->setGroups(1u << 4);
    for (int i = 0; i < 3; ++i)
        drivers[i]->setSceneLevel(5, 100 + i);
    return drivers;
}

QVector<int> levels(SimTool& tool)
{
    QVector<int> out;
    for (int i = 0; i < tool.driverCount(); ++i)
        out << tool.withDriverAt(i, [](SimDriver& d) { return d.arcLevel(); });
    return out;
}

} // namespace

class TestCliDali : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString file(const QString& name, const QByteArray& content)
    {
        return writeFileIn(QDir(m_dir.path()), name, content);
    }

private slots:
    // dim and scene with --group reach the group's drivers alone, after one
    // presence query to the group; the log names the group.
    void dimAndSceneReachOnlyTheGroup()
    {
        SimInProcess server(groupBus());
        QVERIFY(server.start());
        const QString log = m_dir.filePath("group.log");
        const CliRun dim =
            runCli({"dim", "77", "--group", "4", "--port", server.portName(), "--log", log});
        QVERIFY2(dim.code == 0, qPrintable(dim.err));
        QCOMPARE(dim.err, "novira-cli: level 77 sent on " + server.portName() + " at group 4\n");
        QCOMPARE(levels(server), (QVector<int>{77, 0, 77}));
        QCOMPARE(
            toolFrames(server),
            (QList<QByteArray>{frame3(0xFF, 0x90, 1), frame3(0x89, 0x91, 3), frame3(0x88, 77, 1)}));
        const QJsonObject line = lastLogLine(log);
        QCOMPARE(line.value("group").toInt(), 4);
        QVERIFY(line.value("address").isNull());
        QCOMPARE(line.value("level").toInt(), 77);

        server.clearLog();
        const CliRun scene = runCli({"scene", "5", "--group", "4", "--port", server.portName()});
        QVERIFY2(scene.code == 0, qPrintable(scene.err));
        QCOMPARE(levels(server), (QVector<int>{100, 0, 102}));
        QCOMPARE(toolFrames(server).last(), frame3(0x89, 0x15, 1));
        // Broadcast: every driver in the scene goes to its own level.
        QCOMPARE(runCli({"scene", "5", "--port", server.portName()}).code, 0);
        QCOMPARE(levels(server), (QVector<int>{100, 101, 102}));
        // An empty group: nobody answers, nothing is sent to it.
        server.clearLog();
        const CliRun empty = runCli({"dim", "10", "--group", "9", "--port", server.portName()});
        QCOMPARE(empty.code, 4);
        QCOMPARE(empty.err, QString("novira-cli: no driver answers in group 9\n"));
        QCOMPARE(toolFrames(server).size(), 2);
    }

    // Refused before any frame: a group where answers are needed, a group
    // beside an address, a group out of range, a scene out of range.
    void groupRefusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("read") << QStringList{"read", "--group", "2"}
                              << "read needs answers from the driver, and the drivers of a group "
                                 "answer together (their answers collide): give --address A for "
                                 "each driver instead of --group";
        QTest::newRow("write") << QStringList{"write", "x.json", "--group", "2"}
                               << "write needs answers from the driver";
        QTest::newRow("verify") << QStringList{"verify", "x.json", "--group", "2"}
                                << "verify needs answers from the driver";
        QTest::newRow("both") << QStringList{"dim", "5", "--address", "1", "--group", "2"}
                              << "give --address A or --group G, not both";
        QTest::newRow("group 16") << QStringList{"scene", "1", "--group", "16"}
                                  << "--group takes a DALI group, a whole number 0..15";
        QTest::newRow("scene 16") << QStringList{"scene", "16"}
                                  << "scene takes one SCENE, a whole number 0..15";
    }
    void groupRefusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        SimInProcess server;
        QVERIFY(server.start());
        const CliRun r = runCli(args + QStringList{"--port", server.portName()});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith("novira-cli: " + message), qPrintable(r.err));
        QVERIFY(server.frameLog().isEmpty());
    }

    // A minimum below the driver's physical minimum: the physical minimum
    // and the levels are asked, then nothing else is sent, memory settings
    // of the same document included.
    void minimumBelowThePhysicalMinimumSendsNothing()
    {
        SimInProcess server(makeSimDrivers({6}));
        QVERIFY(server.start());
        server.withDriver([](SimDriver& d) {
            d.setPhysicalMinimum(25);
            return 0;
        });
        const QString log = m_dir.filePath("refused.log");
        const CliRun r =
            runCli({"write",
                    file("low.json", document(R"("ntcTriggerPoint": 95, "dali": {"minLevel": 5})")),
                    "--address", "6", "--port", server.portName(), "--log", log});
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, QString("novira-cli: write at address 6 refused: dali.minLevel: 5 is "
                                "below the driver's physical minimum 25 (the driver would store "
                                "25); nothing was sent\n"));
        // After the probe, the presence check and the unit's identity (the
        // log names the unit): the three queries, and nothing written.
        const QList<QByteArray> frames = toolFrames(server);
        QCOMPARE(
            frames.mid(frames.size() - 3),
            (QList<QByteArray>{frame3(13, 0x9A, 3), frame3(13, 0xA1, 3), frame3(13, 0xA2, 3)}));
        for (const QByteArray& f : frames)
            QVERIFY2(quint8(f[0]) != 0xC7 && quint8(f[2]) != 2, f.toHex().constData());
        QCOMPARE(server.withDriver([](SimDriver& d) { return d.memory(4, 11); }), 90); // as it was
        const QJsonObject line = lastLogLine(log);
        QCOMPARE(line.value("outcome").toString(), QString("refused"));
        QCOMPARE(line.value("locations_written").toInt(), 0);
    }

    // The dali group beside memory settings: the dry run lists its
    // commands; a changed-only write sends only what differs and verifies
    // it; a setting that reads back different is named (exit code 5).
    void writeChangedOnlyAndVerify()
    {
        const QByteArray doc = document(R"("busPower": "enable",
            "dali": {"maxLevel": 200, "fadeTime": 1.0, "groups": {"3": true}, "scenes": {"5": 50}})");
        const CliRun dry = runCli({"write", file("dali.json", doc), "--dry-run"});
        QCOMPARE(dry.code, 0);
        QCOMPARE(dry.out, QString("bank 201 location 6 value 1\ndali SET MAX LEVEL 200\n"
                                  "dali SET FADE TIME 2\ndali ADD TO GROUP 3\n"
                                  "dali SET SCENE 5 50\n"));

        SimInProcess server(makeSimDrivers({2}));
        QVERIFY(server.start());
        server.withDriver([](SimDriver& d) {
            d.setFadeTime(2); // already right
            return 0;
        });
        const QString log = m_dir.filePath("changed.log");
        const QStringList args{"write",  file("dali.json", doc), "--changed-only", "--address", "2",
                               "--port", server.portName(),      "--log",          log};
        CliRun r = runCli(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.err, "novira-cli: wrote and verified 0 locations and 3 DALI settings on " +
                            server.portName() +
                            " at address 2; 1 location and 1 DALI setting already right\n");
        QJsonObject line = lastLogLine(log);
        QCOMPARE(line.value("dali_settings_written").toArray(),
                 (QJsonArray{"dali.maxLevel", "dali.groups.3", "dali.scenes.5"}));
        QCOMPARE(line.value("dali_settings_already_right").toInt(), 1);
        const auto held = server.withDriver([](SimDriver& d) {
            return QVector<int>{d.maxLevel(), d.fadeTime(), d.groups(), d.sceneLevel(5)};
        });
        QCOMPARE(held, (QVector<int>{200, 2, 0x0008, 50}));

        // The driver holds it all now; a maximum that reads back otherwise.
        QVERIFY(runCli(args).err.contains("already holds all 1 location and 4 DALI settings"));
        SimFault wrong;
        wrong.kind = SimFault::WrongEcho;
        wrong.value = 99;
        wrong.times = -1;
        wrong.match = SimFault::bytesEqual(frame3(5, 0xA1, 3));
        server.addFault(wrong);
        r = runCli({"write", file("max.json", document(R"("dali": {"maxLevel": 200})")),
                    "--address", "2", "--port", server.portName(), "--log", log});
        QCOMPARE(r.code, 5);
        QVERIFY2(r.err.contains("novira-cli: verify: dali.maxLevel: written 200, read back 99\n"),
                 qPrintable(r.err));
        line = lastLogLine(log);
        QCOMPARE(line.value("outcome").toString(), QString("verify-failed"));
        const QJsonObject difference = line.value("differences").toArray().first().toObject();
        QCOMPARE(difference.value("setting").toString(), QString("dali.maxLevel"));
        QCOMPARE(difference.value("written").toInt(), 200);
        QCOMPARE(difference.value("read").toInt(), 99);
        QVERIFY(difference.value("bank").isNull());
    }

    // verify compares the dali group setting by setting and writes nothing.
    void verifyComparesTheDaliGroup()
    {
        SimInProcess server(makeSimDrivers({9}));
        QVERIFY(server.start());
        server.withDriver([](SimDriver& d) {
            d.setFadeTime(1);
            d.setGroups(0x0002);
            return 0;
        });
        const QString path = file("verify.json", document(R"("busPower": "enable",
            "dali": {"fadeTime": 0.7, "groups": [1], "scenes": {"4": null}})"));
        const QString log = m_dir.filePath("verify.log");
        const QStringList args{"verify",          path,    "--address", "9", "--port",
                               server.portName(), "--log", log};
        CliRun r = runCli(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains("holds every setting of the document (19 settings, 1 locations "
                                "and 18 DALI settings)"),
                 qPrintable(r.err));

        server.withDriver([](SimDriver& d) {
            d.setFadeTime(4);
            d.setSceneLevel(4, 30);
            return 0;
        });
        server.clearLog();
        r = runCli(args);
        QCOMPARE(r.code, 5);
        QVERIFY2(r.err.contains("novira-cli: differs: dali.fadeTime: driver 2.0 s, document 0.7 s\n"
                                "novira-cli: differs: dali.scenes.4: driver level 30, document not "
                                "in the scene\n"
                                "novira-cli: 2 of 19 settings differ from the document; nothing "
                                "was written\n"),
                 qPrintable(r.err));
        for (const QByteArray& f : toolFrames(server))
            QVERIFY2(quint8(f[0]) != 0xC7 && quint8(f[2]) != 2, f.toHex().constData());
        const QJsonObject line = lastLogLine(log);
        QCOMPARE(line.value("differing_settings").toArray().size(), 2);
        const QJsonObject d = line.value("differences").toArray().first().toObject();
        QCOMPARE(d.value("setting").toString(), QString("dali.fadeTime"));
        QCOMPARE(d.value("driver").toInt(), 4);
        QCOMPARE(d.value("document").toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCliDali)
#include "tst_clidali.moc"

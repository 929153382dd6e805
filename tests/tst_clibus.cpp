// novira-cli on a whole bus of simulated drivers: write --address all (every
// driver at once, each read back, a driver that does not hold the document
// written again by address, a bus with a driver of another kind refused),
// read, verify and info --address all beside an address that several
// drivers share, and the bus report (survey).
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/firmwareupdate/hexparser.h"
#include "sim/simbootloader.h"
#include "sim/simbus.h"
#include "support/fulldocument.h"
#include "support/testsupport.h"
#include "tst_cli_support.h"
#include "tst_firmware_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QVector<MemoryWrite> fullWrites()
{
    return driverconfig::documentWrites(driverconfig::parseDocument(kFullDocument).config);
}

// The document's locations that driver i holds otherwise, "bank/location".
QStringList wrongCells(SimTool& tool, int i)
{
    const QVector<MemoryWrite> writes = fullWrites();
    return tool.withDriverAt(i, [&writes](SimDriver& d) {
        QStringList out;
        for (const MemoryWrite& w : writes)
            if (d.memory(w.cell.bank, w.cell.location) != w.value)
                out << QStringLiteral("%1/%2").arg(w.cell.bank).arg(w.cell.location);
        return out;
    });
}

QList<QJsonObject> logLines(const QString& path)
{
    QList<QJsonObject> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

// The log line of one driver (address a), or of the bus ("all").
QJsonObject lineOf(const QList<QJsonObject>& lines, const QJsonValue& address)
{
    for (const QJsonObject& l : lines)
        if (l.value(QStringLiteral("address")) == address)
            return l;
    return QJsonObject();
}

// Memory writes (WRITE MEMORY LOCATION) the tool was sent.
int memoryWrites(const SimTool& tool)
{
    int n = 0;
    for (const SimFrame& f : tool.frameLog())
        n += f.kind == SimFrame::Tool && quint8(f.bytes[0]) == 0xC7;
    return n;
}

// The summary table's row of address a (stderr), split at its blanks.
QStringList tableRow(const QString& err, int a)
{
    for (const QString& line : err.split(QLatin1Char('\n')))
        if (line.startsWith(QString::number(a) + QLatin1Char(' ')))
            return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return {};
}

} // namespace

class TestCliBus : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString file(const QString& name, const QByteArray& content)
    {
        return writeFileIn(QDir(m_dir.path()), name, content);
    }

private slots:
    // Every driver equal to the document, written once for all of them:
    // the memory writes on the wire are those of one driver, each driver is
    // read back by its address, and each has its log line with its identity
    // and its row in the table.
    void writeAllLeavesEveryDriverEqual_data()
    {
        QTest::addColumn<bool>("burst");
        QTest::newRow("location by location") << false;
        QTest::newRow("bursts") << true;
    }
    void writeAllLeavesEveryDriverEqual()
    {
        QFETCH(bool, burst);
        SimInProcess server(makeSimDrivers({0, 1, 4, 9}));
        QVERIFY(server.start());
        const QString doc = file(QStringLiteral("full.json"), kFullDocument);
        const QString log = m_dir.filePath(QStringLiteral("writeall-%1.log").arg(burst));
        QStringList args{"write",           doc,     "--address", "all", "--port",
                         server.portName(), "--log", log};
        if (burst)
            args << "--burst";
        const CliRun r = runCli(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        for (int i = 0; i < 4; ++i)
            QVERIFY2(wrongCells(server, i).isEmpty(), qPrintable(wrongCells(server, i).join(' ')));
        // One write for all: 44 locations and, per bank (burst) or per
        // location, the unlock.
        const int unlocks = burst ? 6 : 44;
        QCOMPARE(memoryWrites(server), 44 + unlocks);
        // Each driver read back at its own address.
        QSet<int> readAt;
        for (const SimFrame& f : server.frameLog())
            if (quint8(f.bytes[1]) == 0xC5 && quint8(f.bytes[0]) != 0xFF)
                readAt << (quint8(f.bytes[0]) - 1) / 2;
        QCOMPARE(readAt, (QSet<int>{0, 1, 4, 9}));
        for (int i = 0; i < 4; ++i)
            QVERIFY(!server.withDriverAt(i, [](SimDriver& d) { return d.writeEnabled(); }));

        const QList<QJsonObject> lines = logLines(log);
        QCOMPARE(lines.size(), 5);
        const int addresses[] = {0, 1, 4, 9};
        for (int i = 0; i < 4; ++i) {
            const QJsonObject line = lineOf(lines, addresses[i]);
            QCOMPARE(line.value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
            QCOMPARE(line.value(QStringLiteral("written_together")).toBool(), true);
            QCOMPARE(line.value(QStringLiteral("unit"))
                         .toObject()
                         .value(QStringLiteral("identification_number"))
                         .toString(),
                     QString::number(i + 1));
            const QStringList row = tableRow(r.err, addresses[i]);
            QVERIFY2(row.size() >= 6, qPrintable(r.err));
            QCOMPARE(row[1], QStringLiteral("4006584012345-%1").arg(i + 1, 8, 10, QChar('0')));
            QCOMPARE(row[4], QStringLiteral("ok"));
        }
        const QJsonObject bus = lineOf(lines, QStringLiteral("all"));
        QCOMPARE(bus.value(QStringLiteral("exit_code")).toInt(), 0);
        QStringList phases;
        for (const QJsonValue& p : bus.value(QStringLiteral("phases")).toArray())
            phases << p.toObject().value(QStringLiteral("phase")).toString();
        QCOMPARE(phases, (QStringList{"scan", "identity", "write", "verify"}));
    }

    // After the write to every driver, one driver holds a current
    // otherwise (it did not take the write): only that setting goes to it
    // again, by its address, and it is named. Another never keeps one
    // location: it is named with the location, exit code 5, and the others
    // still succeed.
    void driverThatMissedTheWriteIsWrittenAgainByAddress()
    {
        SimInProcess server(makeSimDrivers({2, 3, 7}));
        QVERIFY(server.start());
        std::shared_ptr<SimDriver> second = server.driver(1);
        std::shared_ptr<SimDriver> third = server.driver(2);
        bool writing = false;
        bool broadcastOver = false;
        server.setFrameSink([&](const SimFrame& f) {
            // QUERY STATUS to all, mode 1, after the first memory write: the
            // write to every driver ends.
            writing = writing || quint8(f.bytes[0]) == 0xC7;
            if (writing && f.bytes == frame3(0xFF, 0x90, 1) && !broadcastOver) {
                broadcastOver = true;
                second->setMemory(3, 7, 0); // outputCurrent.ch2, high byte
            }
            third->setMemory(6, 5, 0x11); // a location this driver never keeps
        });
        const QString doc = file(QStringLiteral("full.json"), kFullDocument);
        const QString log = m_dir.filePath(QStringLiteral("rewrite.log"));
        const CliRun r = runCli({"write", doc, "--address", "all", "--burst", "--port",
                                 server.portName(), "--log", log});
        server.setFrameSink(nullptr);
        QCOMPARE(r.code, 5);
        QVERIFY(broadcastOver);
        QVERIFY2(wrongCells(server, 0).isEmpty(), qPrintable(r.err));
        QVERIFY2(wrongCells(server, 1).isEmpty(), qPrintable(r.err));
        QCOMPARE(wrongCells(server, 2), QStringList{"6/5"});
        QVERIFY2(r.err.contains(QStringLiteral("address 3: after the write to every driver it did "
                                               "not hold outputCurrent.ch2: written again by its "
                                               "address and verified (1 location)")),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral(
                     "address 7: timerDim.steps[1]: bank 6 location 5: written 80, read back 17")),
                 qPrintable(r.err));
        const QList<QJsonObject> lines = logLines(log);
        const QJsonObject second3 = lineOf(lines, 3);
        QCOMPARE(second3.value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
        QCOMPARE(second3.value(QStringLiteral("rewritten_settings")).toArray(),
                 QJsonArray{QStringLiteral("outputCurrent.ch2")});
        QCOMPARE(second3.value(QStringLiteral("locations_rewritten")).toInt(), 1);
        const QJsonObject third7 = lineOf(lines, 7);
        QCOMPARE(third7.value(QStringLiteral("outcome")).toString(),
                 QStringLiteral("verify-failed"));
        QCOMPARE(third7.value(QStringLiteral("differences")).toArray().size(), 1);
        QCOMPARE(lineOf(lines, 2).value(QStringLiteral("locations_rewritten")).toInt(), 0);
        QCOMPARE(tableRow(r.err, 7).value(4), QStringLiteral("verify-failed"));
        // Written again by address means to those addresses alone: ENABLE
        // WRITE MEMORY to every driver only for the one write to all.
        QSet<int> enabledAt;
        for (const SimFrame& f : server.frameLog())
            if (quint8(f.bytes[1]) == 0x81 && quint8(f.bytes[0]) != 0xFF)
                enabledAt << (quint8(f.bytes[0]) - 1) / 2;
        QCOMPARE(enabledAt, (QSet<int>{3, 7}));
    }

    // A driver that keeps DTR0 where it is takes a burst written to all in
    // the wrong places: it is read and written again location by location.
    void driverThatKeepsDtr0IsWrittenAgainLocationByLocation()
    {
        SimInProcess server(makeSimDrivers({0, 1}));
        QVERIFY(server.start());
        server.withDriverAt(1, [](SimDriver& d) {
            d.setStepsDtr0(false);
            return 0;
        });
        const QString doc = file(QStringLiteral("full.json"), kFullDocument);
        const CliRun r =
            runCli({"write", doc, "--address", "all", "--burst", "--port", server.portName()});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(wrongCells(server, 0).isEmpty());
        QVERIFY(wrongCells(server, 1).isEmpty());
        QVERIFY2(r.err.contains(QStringLiteral("address 1: after the write to every driver")),
                 qPrintable(r.err));
    }

    // A driver of another kind on the bus refuses the whole bus: nothing is
    // written to any driver, and the driver is named with the reason.
    void busWithADriverOfAnotherKindIsRefused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("device type 1") << 0 << QStringLiteral("its device type is 1, not 6");
        QTest::newRow("no bank 0") << 1 << QStringLiteral("it has no identity");
        QTest::newRow("banks end at 1") << 2 << QStringLiteral("its memory banks end at 1");
    }
    void busWithADriverOfAnotherKindIsRefused()
    {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        SimInProcess server(makeSimDrivers({0, 5, 6}));
        QVERIFY(server.start());
        server.withDriverAt(1, [kind](SimDriver& d) {
            if (kind == 0)
                d.setDeviceType(1);
            else if (kind == 1)
                d.removeBank(0);
            else
                d.setMemory(0, 2, 1);
            return 0;
        });
        const QString doc = file(QStringLiteral("full.json"), kFullDocument);
        const QString log = m_dir.filePath(QStringLiteral("refused-%1.log").arg(kind));
        const CliRun r =
            runCli({"write", doc, "--address", "all", "--port", server.portName(), "--log", log});
        QCOMPARE(r.code, 7);
        QCOMPARE(memoryWrites(server), 0);
        QVERIFY2(r.err.contains(QStringLiteral("address 5: not of this family: ") + reason),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("the driver at address 5 is not of this family")),
                 qPrintable(r.err));
        const QList<QJsonObject> lines = logLines(log);
        for (int a : {0, 5, 6}) {
            QCOMPARE(lineOf(lines, a).value(QStringLiteral("outcome")).toString(),
                     QStringLiteral("refused"));
            QCOMPARE(lineOf(lines, a).value(QStringLiteral("exit_code")).toInt(), 7);
        }
        QCOMPARE(lineOf(lines, QStringLiteral("all")).value(QStringLiteral("not_of_family")),
                 QJsonValue(QJsonArray{QStringLiteral("5")}));
    }

    // A bus where two drivers share an address: a write to every driver at
    // once would reach them unread, so each driver alone is written by its
    // address; the shared address is skipped (exit code 7) and untouched.
    void writeAllWithASharedAddressGoesDriverByDriver()
    {
        SimInProcess server(makeSimDrivers({0, 3, 3, 5}));
        QVERIFY(server.start());
        const QStringList sharedBefore[] = {wrongCells(server, 1), wrongCells(server, 2)};
        const QString doc = file(QStringLiteral("full.json"), kFullDocument);
        const CliRun r =
            runCli({"write", doc, "--address", "all", "--burst", "--port", server.portName()});
        QCOMPARE(r.code, 7);
        QVERIFY(wrongCells(server, 0).isEmpty());
        QVERIFY(wrongCells(server, 3).isEmpty());
        // The pair at 3 keeps what it held.
        QCOMPARE(wrongCells(server, 1), sharedBefore[0]);
        QCOMPARE(wrongCells(server, 2), sharedBefore[1]);
        QVERIFY(!sharedBefore[0].isEmpty());
        for (const SimFrame& f : server.frameLog())
            QVERIFY2(!(quint8(f.bytes[0]) == 0xFF && quint8(f.bytes[1]) == 0x81),
                     "no ENABLE WRITE MEMORY to every driver");
        QCOMPARE(tableRow(r.err, 3).value(3), QStringLiteral("skipped"));
        QVERIFY2(r.err.contains(QStringLiteral("each driver that answers alone is written by its "
                                               "address, one after another")),
                 qPrintable(r.err));
    }

    // read, verify and info --address all: every driver that answers alone
    // in turn, the shared address listed as skipped, exit code 7.
    void readVerifyInfoOfEveryDriver()
    {
        SimInProcess server(makeSimDrivers({0, 3, 3, 5}));
        QVERIFY(server.start());
        const QString dir = m_dir.filePath(QStringLiteral("bus-read"));
        const QString log = m_dir.filePath(QStringLiteral("bus-read.log"));
        const CliRun read = runCli({"read", "--address", "all", "--burst", "--output-dir", dir,
                                    "--port", server.portName(), "--log", log});
        QCOMPARE(read.code, 7);
        QCOMPARE(QDir(dir).entryList(QDir::Files),
                 (QStringList{"4006584012345-00000001.json", "4006584012345-00000004.json"}));
        QFile fourth(QDir(dir).filePath(QStringLiteral("4006584012345-00000004.json")));
        QVERIFY(fourth.open(QIODevice::ReadOnly));
        const driverconfig::ReadResult doc = driverconfig::parseDocument(fourth.readAll());
        QVERIFY(doc.ok());
        QCOMPARE(*doc.config.outputCurrent[0], 1300); // the fourth driver's own
        QCOMPARE(tableRow(read.err, 3).value(3), QStringLiteral("skipped"));
        QCOMPARE(tableRow(read.err, 5).value(4), QStringLiteral("ok"));
        const QList<QJsonObject> lines = logLines(log);
        QCOMPARE(lines.size(), 4); // 0, 3 (skipped), 5 and the bus
        QCOMPARE(lineOf(lines, 3).value(QStringLiteral("outcome")).toString(),
                 QStringLiteral("skipped"));
        QCOMPARE(lineOf(lines, QStringLiteral("all")).value(QStringLiteral("skipped")),
                 QJsonValue(QJsonArray{3}));

        // The first driver's document: verify holds it, the last differs.
        const QString first = QDir(dir).filePath(QStringLiteral("4006584012345-00000001.json"));
        const CliRun verify =
            runCli({"verify", first, "--address", "all", "--port", server.portName()});
        QCOMPARE(verify.code, 5);
        QCOMPARE(tableRow(verify.err, 0).value(4), QStringLiteral("verified"));
        QCOMPARE(tableRow(verify.err, 5).value(4), QStringLiteral("differs"));
        QCOMPARE(tableRow(verify.err, 3).value(3), QStringLiteral("skipped"));
        QVERIFY2(verify.err.contains(QStringLiteral("address 5: differs: outputCurrent.ch1")),
                 qPrintable(verify.err));

        const CliRun info =
            runCli({"info", "--address", "all", "--json", "--port", server.portName()});
        QCOMPARE(info.code, 7);
        const QStringList objects = info.out.trimmed().split(QLatin1Char('\n'));
        QCOMPARE(objects.size(), 2);
        const QJsonObject o = QJsonDocument::fromJson(objects[1].toUtf8()).object();
        QCOMPARE(o.value(QStringLiteral("short_address")).toInt(), 5);
        QCOMPARE(o.value(QStringLiteral("identification_number")).toString(), QStringLiteral("4"));
    }

    // A document with a dali group: the group goes to every driver at once,
    // and a driver that did not take a setting gets it again by its
    // address. A minimum below one driver's physical minimum refuses the
    // whole bus before anything is sent (exit code 2).
    void writeAllWithTheDaliGroup()
    {
        SimInProcess server(makeSimDrivers({0, 1, 2}));
        QVERIFY(server.start());
        std::shared_ptr<SimDriver> middle = server.driver(1);
        bool sent = false, missed = false;
        server.setFrameSink([&](const SimFrame& f) {
            // The tool's pair of ADD TO GROUP 3 to every driver.
            sent = sent || f.bytes == frame3(0xFF, 0x63, 1);
            if (sent && !missed) {
                missed = true;
                middle->setGroups(0);
            }
        });
        const QByteArray doc = R"({"format": "novira-driver-config", "version": 1,
            "ntcTriggerPoint": 95, "dali": {"maxLevel": 200, "groups": {"3": true},
            "scenes": {"5": 120}}})";
        const QString path = file(QStringLiteral("dali.json"), doc);
        const QString log = m_dir.filePath(QStringLiteral("dali.log"));
        const CliRun r =
            runCli({"write", path, "--address", "all", "--port", server.portName(), "--log", log});
        server.setFrameSink(nullptr);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(missed);
        for (int i = 0; i < 3; ++i) {
            const auto d = server.driver(i);
            QCOMPARE(d->maxLevel(), 200);
            QVERIFY(d->inGroup(3));
            QCOMPARE(d->sceneLevel(5), 120);
            QCOMPARE(d->memory(4, 11), 95);
        }
        // ADD TO GROUP 3 by broadcast once, then to address 1 alone.
        int toAll = 0, toOne = 0;
        for (const SimFrame& f : server.frameLog()) {
            toAll += f.bytes == frame3(0xFF, 0x63, 1);
            toOne += f.bytes == frame3(0x03, 0x63, 1);
        }
        QCOMPARE(toAll, 1);
        QCOMPARE(toOne, 1);
        QVERIFY2(r.err.contains(QStringLiteral("address 1: after the write to every driver it did "
                                               "not hold dali.groups.3")),
                 qPrintable(r.err));
        const QList<QJsonObject> lines = logLines(log);
        QCOMPARE(lineOf(lines, 1).value(QStringLiteral("rewritten_settings")).toArray(),
                 QJsonArray{QStringLiteral("dali.groups.3")});
        QStringList phases;
        for (const QJsonValue& p :
             lineOf(lines, QStringLiteral("all")).value(QStringLiteral("phases")).toArray())
            phases << p.toObject().value(QStringLiteral("phase")).toString();
        QCOMPARE(phases.last(), QStringLiteral("dali"));

        server.clearLog();
        server.driver(2)->setPhysicalMinimum(40);
        const QString low = file(QStringLiteral("low.json"),
                                 R"({"format": "novira-driver-config", "version": 1,
                                     "dali": {"minLevel": 10}})");
        const CliRun refused =
            runCli({"write", low, "--address", "all", "--port", server.portName()});
        QCOMPARE(refused.code, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("address 2: the dali group cannot be "
                                                     "written: dali.minLevel: 10 is below the "
                                                     "driver's physical minimum 40")),
                 qPrintable(refused.err));
        // No configuration command (the tool's pair starts in mode 2), no memory write.
        for (const SimFrame& f : server.frameLog())
            QVERIFY(quint8(f.bytes[2]) != 2 && quint8(f.bytes[0]) != 0xC7);
        QCOMPARE(server.driver(0)->minLevel(), 1);
    }

    // A read back that gets no answer once is tried again (--retries), and
    // the retry is logged with its driver.
    void readBackTriesAFailedLocationAgain()
    {
        SimInProcess server(makeSimDrivers({0, 1}));
        QVERIFY(server.start());
        bool writing = false, over = false;
        SimFault fault;
        fault.kind = SimFault::NoReply;
        fault.times = 1;
        fault.match = [&](const SimFrame& f) {
            writing = writing || quint8(f.bytes[0]) == 0xC7;
            over = over || (writing && f.bytes == frame3(0xFF, 0x90, 1));
            // The first READ MEMORY LOCATION to address 1 after the write to all.
            return over && f.bytes == frame3(0x03, 0xC5, 3);
        };
        server.addFault(fault);
        const QString doc = file(QStringLiteral("full.json"), kFullDocument);
        const QString log = m_dir.filePath(QStringLiteral("retry.log"));
        const CliRun r = runCli({"write", doc, "--address", "all", "--burst", "--port",
                                 server.portName(), "--log", log});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(wrongCells(server, 1).isEmpty());
        const QList<QJsonObject> lines = logLines(log);
        QCOMPARE(lineOf(lines, 1).value(QStringLiteral("retries")).toInt(), 1);
        QCOMPARE(lineOf(lines, 0).value(QStringLiteral("retries")).toInt(), 0);
        QCOMPARE(lineOf(lines, 1).value(QStringLiteral("locations_rewritten")).toInt(), 0);

        // With --retries 0 the same glitch ends that driver's read back alone.
        server.clearLog();
        writing = over = false;
        fault.times = 1;
        server.addFault(fault);
        const CliRun once = runCli({"write", doc, "--address", "all", "--burst", "--retries", "0",
                                    "--port", server.portName()});
        QCOMPARE(once.code, 4);
        QCOMPARE(tableRow(once.err, 0).value(4), QStringLiteral("ok"));
        QCOMPARE(tableRow(once.err, 1).value(4), QStringLiteral("transfer-failed"));
    }

    // flash --address all: every driver updated in turn through its own
    // bootloader, each asked by its address, its identity before and after
    // logged.
    void flashEveryDriver()
    {
        SimInProcess server(makeSimDrivers({2, 6}));
        QVERIFY(server.start());
        const QByteArray image = randomImage(1500, 29);
        const QString hex =
            file(QStringLiteral("app.hex"), hexText({{hexfile::kApplicationFirst, image}}));
        const QString log = m_dir.filePath(QStringLiteral("flash-all.log"));
        const CliRun r =
            runCli({"flash", hex, "--address", "all", "--port", server.portName(), "--log", log});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        for (int i = 0; i < 2; ++i) {
            auto* bl = dynamic_cast<SimFlashBootloader*>(server.driver(i)->bootloader());
            QVERIFY(bl);
            QCOMPARE(bl->written(SimFlashBootloader::kRegionApplication), image);
            QCOMPARE(bl->mode(), SimFlashBootloader::Mode::Application);
        }
        const QList<QJsonObject> lines = logLines(log);
        QCOMPARE(lines.size(), 3);
        for (int a : {2, 6}) {
            QCOMPARE(lineOf(lines, a).value(QStringLiteral("outcome")).toString(),
                     QStringLiteral("ok"));
            QVERIFY(lineOf(lines, a).value(QStringLiteral("unit_after")).isObject());
        }
        QCOMPARE(tableRow(r.err, 6).value(4), QStringLiteral("ok"));
    }

    // --address all needs what it needs.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("read without --output-dir")
            << QStringList{"read", "--address", "all"} << QStringLiteral("give --output-dir DIR");
        QTest::newRow("write --changed-only")
            << QStringList{"write", "DOC", "--address", "all", "--changed-only"}
            << QStringLiteral("cannot go with --changed-only");
        QTest::newRow("write --no-verify")
            << QStringList{"write", "DOC", "--address", "all", "--no-verify"}
            << QStringLiteral("cannot go with --no-verify");
        QTest::newRow("flash --entry power-up")
            << QStringList{"flash", "FW", "--address", "all", "--entry", "power-up"}
            << QStringLiteral("cannot go with --address all");
        QTest::newRow("dim has no all")
            << QStringList{"dim", "100", "--address", "all"}
            << QStringLiteral("--address takes a short address, a whole number 0..63");
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        SimInProcess server;
        QVERIFY(server.start());
        const QString doc = file(QStringLiteral("full.json"), kFullDocument);
        args.replaceInStrings(QStringLiteral("DOC"), doc);
        args.replaceInStrings(QStringLiteral("FW"), m_dir.filePath(QStringLiteral("none.hex")));
        const CliRun r = runCli(args + QStringList{"--port", server.portName()});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(server.frameLog().isEmpty());
    }

    // The bus report: every driver with its random address and identity,
    // the shared address and the drivers without one, as CSV and as JSON.
    void surveyListsEveryDriver()
    {
        SimInProcess server(makeSimDrivers({4, 1, 6, 6, -1, -1}));
        QVERIFY(server.start());
        server.driver(0)->setGroups((1u << 2) | (1u << 7));
        const auto random = [&server](int i) {
            return QStringLiteral("%1").arg(
                server.withDriverAt(i, [](SimDriver& d) { return d.randomAddress(); }), 6, 16,
                QLatin1Char('0'));
        };
        const CliRun csv = runCli({"survey", "--burst", "--port", server.portName()});
        QVERIFY2(csv.code == 0, qPrintable(csv.err));
        const QStringList rows = csv.out.trimmed().split(QLatin1Char('\n'));
        QCOMPARE(rows.size(), 1 + 3 + 1);
        const QStringList header = rows[0].split(QLatin1Char(','));
        QCOMPARE(header.mid(0, 5), (QStringList{"short_address", "shared", "random_address", "gtin",
                                                "identification_number"}));
        QCOMPARE(header.last(), QStringLiteral("note"));
        const int maxLevel = header.indexOf(QStringLiteral("dali.maxLevel"));
        const int groups = header.indexOf(QStringLiteral("dali.groups"));
        QVERIFY(maxLevel > 0 && groups > 0);
        QCOMPARE(rows[1].split(',').value(maxLevel), QStringLiteral("254"));
        // Steps a second as people write them (506 / 2^(7/2)), not a double's every digit.
        QCOMPARE(rows[1].split(',').value(header.indexOf(QStringLiteral("dali.fadeRate"))),
                 QStringLiteral("44.7"));
        QCOMPARE(rows[2].split(',').value(groups), QStringLiteral("2 7"));
        QCOMPARE(rows[1].split(',').mid(0, 5),
                 (QStringList{"1", "false", random(1), "4006584012345", "2"}));
        QCOMPARE(rows[2].split(',').mid(0, 5),
                 (QStringList{"4", "false", random(0), "4006584012345", "1"}));
        QCOMPARE(rows[3].split(',').mid(0, 4), (QStringList{"6", "true", "", ""}));
        QVERIFY(rows[4].startsWith(QStringLiteral(",true,")));
        QVERIFY2(rows[4].contains(QStringLiteral("drivers without a short address answer: "
                                                 "several")),
                 qPrintable(rows[4]));
        for (const QString& row : rows) // no field holds a comma here
            QCOMPARE(row.split(QLatin1Char(',')).size(), header.size());

        const QString path = m_dir.filePath(QStringLiteral("bus.json"));
        const CliRun json = runCli({"survey", "--output", path, "--port", server.portName()});
        QVERIFY2(json.code == 0, qPrintable(json.err));
        QVERIFY(json.out.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(o.value(QStringLiteral("format")).toString(), QStringLiteral("novira-bus-report"));
        QCOMPARE(o.value(QStringLiteral("unaddressed")).toString(), QStringLiteral("several"));
        const QJsonArray drivers = o.value(QStringLiteral("drivers")).toArray();
        QCOMPARE(drivers.size(), 3);
        const QJsonObject four = drivers[1].toObject();
        QCOMPARE(four.value(QStringLiteral("short_address")).toInt(), 4);
        QCOMPARE(four.value(QStringLiteral("random_address")).toString(), random(0));
        QCOMPARE(four.value(QStringLiteral("device_type")).toInt(), 6);
        QCOMPARE(four.value(QStringLiteral("firmware_version")).toString(), QStringLiteral("1.2"));
        QCOMPARE(four.value(QStringLiteral("dali")).toObject().value(QStringLiteral("maxLevel")),
                 QJsonValue(254));
        QCOMPARE(drivers[2].toObject().value(QStringLiteral("shared")).toBool(), true);
        QCOMPARE(drivers[2].toObject().value(QStringLiteral("gtin")), QJsonValue());
    }

    void surveyRefusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("another extension")
            << QStringList{"--output", "DIR/bus.txt"} << QStringLiteral("FILE.csv or FILE.json");
        QTest::newRow("name and format disagree")
            << QStringList{"--output", "DIR/bus.csv", "--format", "json"}
            << QStringLiteral("disagree");
        QTest::newRow("an unknown format")
            << QStringList{"--format", "xml"} << QStringLiteral("'csv' or 'json'");
        QTest::newRow("a folder that is not there")
            << QStringList{"--output", "DIR/none/bus.csv"} << QStringLiteral("cannot write");
    }
    void surveyRefusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        SimInProcess server;
        QVERIFY(server.start());
        args.replaceInStrings(QStringLiteral("DIR"), m_dir.path());
        const CliRun r = runCli(QStringList{"survey", "--port", server.portName()} + args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(server.frameLog().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliBus)
#include "tst_clibus.moc"

// novira-cli read and write with --burst and --changed-only, in this process,
// on the simulated tool and driver.
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "support/fulldocument.h"
#include "support/testsupport.h"
#include "tst_cli_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Text that is not a JSON object gives an empty object here, so a key looked up in it reads as
// undefined and the comparison with the expected value fails.
QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Expands the document with the program's own parser into the cell writes it stands for, in order.
// A document that does not parse gives an empty list, and wrongLocations then has nothing to
// compare, so the documents passed in must be valid.
QVector<MemoryWrite> writesOf(const QByteArray& document)
{
    const driverconfig::ReadResult r = driverconfig::parseDocument(document);
    return r.ok() ? driverconfig::documentWrites(r.config) : QVector<MemoryWrite>();
}

// "bank B location L: written W, read back R" of every cell the driver holds
// differently from the document, in the document's order.
QStringList wrongLocations(SimInProcess& server, const QByteArray& document)
{
    const QVector<MemoryWrite> writes = writesOf(document);
    // The text of each line copies the wording of the command's verify lines, so the burst test
    // can compare the two lists as they are. A cell written with 95 that reads 0 at bank 4
    // location 11 becomes "bank 4 location 11: written 95, read back 0".
    return server.withDriver([&writes](SimDriver& d) {
        QStringList out;
        for (const MemoryWrite& w : writes) {
            const int now = d.memory(w.cell.bank, w.cell.location);
            if (now != w.value)
                out << QStringLiteral("bank %1 location %2: written %3, read back %4")
                           .arg(w.cell.bank)
                           .arg(w.cell.location)
                           .arg(w.value)
                           .arg(now);
        }
        return out;
    });
}

// The cells that memory writes went to (the unlocks at location 2 left out).
QSet<QString> writtenCells(const SimTool& tool)
{
    QSet<QString> cells;
    // The bank comes from DTR1 and the location from DTR0 as they stood at the write, so a write
    // to bank 4 location 11 gives "4/11". The cast is needed where char is signed: the byte would
    // read as -57 and not match 0xC7. A cell written twice counts once.
    for (const SimFrame& f : tool.frameLog())
        if (quint8(f.bytes[0]) == 0xC7 && f.dtr0 != 2)
            cells << QStringLiteral("%1/%2").arg(f.dtr1).arg(f.dtr0);
    return cells;
}

// Works on its own copy, so the shared document stays as it is for the next row. The edits are
// applied in order, and each replaces every match. A pattern must be spelled exactly as in the
// document, spaces included, because one that is not found changes nothing.
QByteArray changed(QByteArray document, const QList<QPair<QByteArray, QByteArray>>& edits)
{
    for (const auto& e : edits)
        document.replace(e.first, e.second);
    return document;
}

} // namespace

class TestCliBurst : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Opening for writing truncates, so a name used by several rows, such as full.json, is written
    // afresh each time.
    QString file(const QString& name, const QByteArray& content)
    {
        return writeFileIn(QDir(m_dir.path()), name, content);
    }

private slots:
    // write --burst programs and verifies the whole document, on a driver
    // that moves DTR0 on and on one that does not: the write's look at DTR0
    // after its first run of several finds it out, and the write goes on (and
    // is verified) location by location from there, said once.
    void burstWriteOfAWholeDocument_data()
    {
        QTest::addColumn<bool>("steps");
        QTest::newRow("moves DTR0 on") << true;
        QTest::newRow("keeps DTR0") << false;
    }
    void burstWriteOfAWholeDocument()
    {
        QFETCH(bool, steps);
        SimInProcess server;
        QVERIFY(server.start());
        server.withDriver([steps](SimDriver& d) {
            d.setStepsDtr0(steps);
            return 0;
        });
        const QString log = m_dir.filePath(QStringLiteral("whole-%1.log").arg(steps));
        const CliRun w = runCli({"write", file("full.json", kFullDocument), "--burst", "--port",
                                 server.portName(), "--log", log});
        QVERIFY2(w.code == 0, qPrintable(w.err));
        QCOMPARE(wrongLocations(server, kFullDocument), QStringList());
        QCOMPARE(w.err.count(QStringLiteral("does not move DTR0 on")), steps ? 0 : 1);
        if (!steps)
            QVERIFY2(w.err.contains(QStringLiteral("written location by location from bank 3 "
                                                   "location 4 on")),
                     qPrintable(w.err));
        QVERIFY2(w.err.contains(QStringLiteral("wrote and verified 44 locations")),
                 qPrintable(w.err));

        const QJsonObject line = lastLogLine(log);
        QCOMPARE(line.value("burst").toBool(), true);
        QCOMPARE(line.value("changed_only").toBool(), false);
        QCOMPARE(line.value("locations_written").toInt(), 44);
        QCOMPARE(line.value("differences").toArray().size(), 0);
        QCOMPARE(line.value("retries").toInt(), 0);
        QCOMPARE(line.value("exit_code").toInt(), 0);
    }

    // read --burst gives the document read gives, on either kind of driver.
    void burstReadGivesTheSameDocument_data()
    {
        QTest::addColumn<bool>("steps");
        QTest::newRow("moves DTR0 on") << true;
        QTest::newRow("keeps DTR0") << false;
    }
    void burstReadGivesTheSameDocument()
    {
        QFETCH(bool, steps);
        SimInProcess server;
        QVERIFY(server.start());
        server.withDriver([steps](SimDriver& d) {
            d.setStepsDtr0(steps);
            d.setMemory(6, 3, 2);
            return 0;
        });
        const CliRun plain = runCli({"read", "--port", server.portName()});
        const CliRun burst = runCli({"read", "--burst", "--port", server.portName()});
        QVERIFY2(plain.code == 0 && burst.code == 0, qPrintable(burst.err));
        QJsonObject a = json(plain.out), b = json(burst.out);
        // The operating time advances between the two reads and would make equal documents differ.
        // The nested object is a copy, so it has to be put back after the key is removed.
        for (QJsonObject* doc : {&a, &b}) {
            QJsonObject clo = doc->value("constantLumen").toObject();
            clo.remove("operatingSeconds"); // runs on
            doc->insert("constantLumen", clo);
        }
        QCOMPARE(b, a);
        // The hint is printed on the driver that keeps DTR0, yet the exit code is still 0 and the
        // document complete.
        QCOMPARE(burst.err.contains(QStringLiteral("does not move DTR0 on")), !steps);
    }

    // A driver that holds most of the document: only the locations that
    // differ are written (RECALL MAX LEVEL only when a current changes), and
    // only those are read back.
    void changedOnlyWritesOnlyTheRest_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<int>("recalls");

        const QByteArray withCurrent =
            changed(kFullDocument, {{R"("ntcTriggerPoint": 95)", R"("ntcTriggerPoint": 96)"},
                                    {R"("ch2": 700)", R"("ch2": 800)"},
                                    {R"("midnightShift": 30)", R"("midnightShift": 45)"}});
        const QByteArray noCurrent =
            changed(kFullDocument, {{R"("ntcTriggerPoint": 95)", R"("ntcTriggerPoint": 96)"},
                                    {R"("busPower": "disable")", R"("busPower": "enable")"},
                                    {R"("midnightShift": 30)", R"("midnightShift": 45)"}});
        const QStringList currentCells{"4/11", "4/13", "3/7", "3/8", "6/16"};
        const QStringList otherCells{"201/6", "4/11", "4/13", "6/16"};
        for (const QStringList& options : {QStringList{}, QStringList{"--burst"}}) {
            const QString mode = options.isEmpty() ? "plain" : "burst";
            QTest::addRow("%s, a current among three", qPrintable(mode))
                << options << withCurrent << currentCells << 1;
            QTest::addRow("%s, no current among three", qPrintable(mode))
                << options << noCurrent << otherCells << 0;
            QTest::addRow("%s, nothing differs", qPrintable(mode))
                << options << QByteArray(kFullDocument) << QStringList() << 0;
        }
    }
    void changedOnlyWritesOnlyTheRest()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, document);
        QFETCH(QStringList, cells);
        QFETCH(int, recalls);
        SimInProcess server;
        QVERIFY(server.start());
        QCOMPARE(
            runCli({"write", file("full.json", kFullDocument), "--port", server.portName()}).code,
            0);
        server.clearLog();

        const QString log = m_dir.filePath(QStringLiteral("changed.log"));
        QFile::remove(log);
        const CliRun w =
            runCli(QStringList{"write", file("changed.json", document), "--changed-only", "--port",
                               server.portName(), "--log", log} +
                   options);
        QVERIFY2(w.code == 0, qPrintable(w.err));
        QCOMPARE(writtenCells(server), QSet<QString>(cells.begin(), cells.end()));
        QCOMPARE(toolFrames(server).count(frame3(0xFF, 0x05, 1)), recalls);
        QVERIFY(wrongLocations(server, document).isEmpty());
        // Bank 0's 25 locations for the log's unit, the 44 locations read to
        // compare, and what was written read back.
        QCOMPARE(toolFrames(server).count(frame3(0xFF, 0xC5, 3)), 25 + 44 + cells.size());
        const QJsonObject line = lastLogLine(log);
        QCOMPARE(line.value("locations_written").toInt(), cells.size());
        QCOMPARE(line.value("locations_already_right").toInt(), 44 - cells.size());
        QCOMPARE(line.value("changed_only").toBool(), true);
        QVERIFY2(w.err.contains(cells.isEmpty()
                                    ? QStringLiteral("already holds all 44 locations")
                                    : QStringLiteral("wrote and verified %1 locations on %2; %3 "
                                                     "already right")
                                          .arg(cells.size())
                                          .arg(server.portName())
                                          .arg(44 - cells.size())),
                 qPrintable(w.err));
    }

    // A changed-only burst whose compare read finds that the driver keeps
    // DTR0 where it is writes and verifies location by location: every
    // location right, none knowingly put in a wrong place.
    void changedOnlyBurstOnADriverThatKeepsDtr0()
    {
        SimInProcess server;
        QVERIFY(server.start());
        server.withDriver([](SimDriver& d) {
            d.setStepsDtr0(false);
            return 0;
        });
        QCOMPARE(
            runCli({"write", file("full.json", kFullDocument), "--port", server.portName()}).code,
            0);
        server.clearLog();
        const QByteArray document =
            changed(kFullDocument, {{R"("ntcTriggerPoint": 95)", R"("ntcTriggerPoint": 96)"},
                                    {R"("ch2": 700)", R"("ch2": 800)"},
                                    {R"("midnightShift": 30)", R"("midnightShift": 45)"}});
        const CliRun w = runCli({"write", file("changed.json", document), "--changed-only",
                                 "--burst", "--port", server.portName()});
        QVERIFY2(w.code == 0, qPrintable(w.err));
        QVERIFY(wrongLocations(server, document).isEmpty());
        QCOMPARE(writtenCells(server), (QSet<QString>{"4/11", "4/13", "3/7", "3/8", "6/16"}));
        // Location by location: each of the five writes unlocks its bank anew.
        int unlocks = 0;
        for (const SimFrame& f : server.frameLog())
            unlocks += quint8(f.bytes[0]) == 0xC7 && quint8(f.bytes[1]) == 0x55 && f.dtr0 == 2;
        QCOMPARE(unlocks, 5);
        QCOMPARE(w.err.count(QStringLiteral("does not move DTR0 on")), 1);
        QVERIFY2(w.err.contains(QStringLiteral("is written and verified, location by location")),
                 qPrintable(w.err));
    }

    // A burst write that stops tells what the driver holds in burst order:
    // bank 6 goes 3, 4..8, then fails at 10 (the first step level).
    void stoppedBurstWriteTellsWhatTheDriverHolds()
    {
        SimInProcess server;
        QVERIFY(server.start());
        SimFault silent;
        silent.kind = SimFault::NoReply;
        silent.times = -1;
        silent.match = SimFault::writeTo(6, 10);
        server.addFault(silent);
        const QString log = m_dir.filePath(QStringLiteral("stopped.log"));
        const CliRun w = runCli({"write", file("full.json", kFullDocument), "--burst", "--port",
                                 server.portName(), "--log", log});
        QVERIFY2(w.code == 4, qPrintable(w.err));
        // The first line is left out of the exact comparison and checked by its beginning further
        // down. The steps count as partly written because their cells at 4..8 are new while those
        // from 10 on are old.
        QCOMPARE(w.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1),
                 (QStringList{
                     "novira-cli: written (new values): addressMode, busPower, ntcTriggerPoint, "
                     "outputCurrent.ch1, outputCurrent.ch2, outputCurrent.ch3, "
                     "constantLumen.enabled, constantLumen.curve[0..7], timerDim.mode",
                     "novira-cli: partly written (some bytes new, some old): "
                     "timerDim.steps[0..4]",
                     "novira-cli: not written (old values kept): timerDim.midnightShift",
                     "novira-cli: once the cause is mended, the same command again finishes "
                     "the job"}));
        QVERIFY2(w.err.startsWith(QStringLiteral("novira-cli: write failed at bank 6 location 10")),
                 qPrintable(w.err));
        const QJsonObject line = lastLogLine(log);
        // The terms follow the burst order: address mode, bus power, trigger point, three currents
        // of two bytes, constant lumen, and the six cells of bank 6 before the failure. That makes
        // 33 of the 44.
        QCOMPARE(line.value("locations_written").toInt(), 1 + 1 + 2 + 6 + 17 + 6);
        QCOMPARE(line.value("failed_step").toObject().value("location").toInt(), 10);
    }

    // Refused before anything is sent: a burst write is always verified, and
    // a changed-only write needs the driver.
    void refusedCombinations_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("burst without verification") << QStringList{"--burst", "--no-verify"};
        QTest::newRow("changed-only dry run") << QStringList{"--changed-only", "--dry-run"};
    }
    void refusedCombinations()
    {
        QFETCH(QStringList, options);
        SimInProcess server;
        QVERIFY(server.start());
        const CliRun w = runCli(
            QStringList{"write", file("full.json", kFullDocument), "--port", server.portName()} +
            options);
        QCOMPARE(w.code, 2);
        // An empty log means not even a query to the tool went out, so the options are judged
        // before the port is used.
        QVERIFY(server.frameLog().isEmpty());
    }
};

// Gives the tests a core application without a GUI. The class is declared in a source file, so its
// generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestCliBurst)
#include "tst_cliburst.moc"

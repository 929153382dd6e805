// novira-cli verify, and read then write of the same driver, in this process,
// on the simulated tool and driver: nothing is ever written where the driver
// already holds the document.
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/link/framemeaning.h"
#include "sim/simbus.h"
#include "support/fulldocument.h"
#include "support/testsupport.h"
#include "tst_cli_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The frames a memory write needs (ENABLE WRITE MEMORY, WRITE MEMORY
// LOCATION) that reached the tool, by their meaning.
QStringList writingFrames(const SimTool& tool)
{
    QStringList out;
    for (const SimFrame& f : tool.frameLog()) {
        const QString meaning = framemeaning::toolFrame(f.bytes);
        if (meaning.contains(QLatin1String("WRITE MEMORY")))
            out << meaning;
    }
    return out;
}

// Every byte of the banks a document touches.
QMap<QPair<int, int>, int> memoryOf(SimDriver& d)
{
    QMap<QPair<int, int>, int> m;
    for (int bank : {3, 4, 5, 6, 8, 201})
        for (int loc = 0; d.memory(bank, loc) >= 0; ++loc)
            if (!(bank == 5 && loc >= 20)) // the operating time runs on
                m.insert({bank, loc}, d.memory(bank, loc));
    return m;
}

// The driver as one programmed with the document.
void holdDocument(SimDriver& d, const QByteArray& document)
{
    const driverconfig::ReadResult doc = driverconfig::parseDocument(document);
    for (const MemoryWrite& w : driverconfig::documentWrites(doc.config))
        d.setMemory(w.cell.bank, w.cell.location, w.value);
}

QStringList linesStarting(const QString& err, const QString& head)
{
    QStringList out;
    for (const QString& line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.startsWith(head))
            out << line.mid(head.size());
    return out;
}

using Edits = QVector<QPair<QPair<int, int>, int>>; // {bank, location} := value

} // namespace

class TestCliVerify : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString file(const QString& name, const QByteArray& content)
    {
        return writeFileIn(QDir(m_dir.path()), name, content);
    }

private slots:
    // A driver that holds the document verifies (exit 0); one that holds two
    // settings otherwise is named setting by setting, in the document's
    // words (exit 5). Either way only reads go out and no byte changes.
    void verifyComparesAndWritesNothing_data()
    {
        QTest::addColumn<bool>("burst");
        QTest::addColumn<Edits>("edits");
        QTest::addColumn<QStringList>("differing");
        const Edits two{{{3, 4}, 0x04}, {{3, 5}, 0xB0}, {{5, 15}, 179}};
        const QStringList lines{
            "outputCurrent.ch1: driver 1200 mA, document 1500 mA (bank 3 location 4: driver 4, "
            "document 5; bank 3 location 5: driver 176, document 220)",
            "constantLumen.curve[3]: driver 30 kh, 70.2 %, document 30 kh, 70 % (bank 5 location "
            "15: driver 179, document 178)"};
        QTest::newRow("equal") << false << Edits{} << QStringList{};
        QTest::newRow("equal, burst") << true << Edits{} << QStringList{};
        QTest::newRow("two settings differ") << false << two << lines;
        QTest::newRow("two settings differ, burst") << true << two << lines;
    }
    void verifyComparesAndWritesNothing()
    {
        QFETCH(bool, burst);
        QFETCH(Edits, edits);
        QFETCH(QStringList, differing);
        SimInProcess server;
        QVERIFY(server.start());
        const auto before = server.withDriver([&edits](SimDriver& d) {
            holdDocument(d, kFullDocument);
            for (const auto& e : edits)
                d.setMemory(e.first.first, e.first.second, e.second);
            return memoryOf(d);
        });
        const QString log = m_dir.filePath(QStringLiteral("verify-%1.log").arg(burst));
        QStringList args{
            "verify", file("full.json", kFullDocument), "--port", server.portName(), "--log", log};
        if (burst)
            args << "--burst";
        const CliRun r = runCli(args);
        const bool equal = differing.isEmpty();
        QVERIFY2(r.code == (equal ? 0 : 5), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(linesStarting(r.err, "novira-cli: differs: "), differing);
        QVERIFY2(r.err.contains(equal ? QStringLiteral("holds every setting of the document (22 "
                                                       "settings, 44 locations)")
                                      : QStringLiteral("2 of 22 settings differ from the "
                                                       "document; nothing was written")),
                 qPrintable(r.err));
        QCOMPARE(writingFrames(server), QStringList());
        QCOMPARE(server.withDriver([](SimDriver& d) { return memoryOf(d); }), before);

        const QJsonObject line = lastLogLine(log);
        QCOMPARE(line.value("command").toString(), QStringLiteral("verify"));
        QCOMPARE(line.value("outcome").toString(),
                 equal ? QStringLiteral("verified") : QStringLiteral("differs"));
        QCOMPARE(line.value("exit_code").toInt(), equal ? 0 : 5);
        QCOMPARE(line.value("burst").toBool(), burst);
        QVERIFY(!line.value("document_sha256").toString().isEmpty());
        const QJsonArray settings = line.value("differing_settings").toArray();
        QCOMPARE(settings.size(), differing.size());
        QCOMPARE(line.value("differences").toArray().size(), edits.size());
        if (!equal) {
            QCOMPARE(settings.at(0).toObject(), (QJsonObject{{"setting", "outputCurrent.ch1"},
                                                             {"driver", "1200 mA"},
                                                             {"document", "1500 mA"}}));
            QCOMPARE(
                line.value("differences").toArray().at(2).toObject(),
                (QJsonObject{{"bank", 5}, {"location", 15}, {"document", 178}, {"driver", 179}}));
        }
    }

    // Two buses, each of two drivers: verify at one address reads that
    // driver alone on every unit; the unit whose driver differs fails alone.
    void addressedVerifyOnTwoUnits()
    {
        const QByteArray document = R"({"format": "novira-driver-config", "version": 1,
                                        "ntcTriggerPoint": 111})";
        std::vector<std::unique_ptr<SimInProcess>> buses;
        QStringList args{"verify", file("addressed.json", document), "--address", "12"};
        for (int i = 0; i < 2; ++i) {
            buses.push_back(std::make_unique<SimInProcess>(makeSimDrivers({3, 12})));
            QVERIFY(buses.back()->start());
            args << "--port" << buses.back()->portName();
        }
        // The first bus: the driver at 12 holds the document, the one at 3 does not.
        buses[0]->withDriverAt(1, [&document](SimDriver& d) {
            holdDocument(d, document);
            return 0;
        });
        const QString log = m_dir.filePath(QStringLiteral("addressed.log"));
        args << "--log" << log;
        const CliRun r = runCli(args);
        QVERIFY2(r.code == 5, qPrintable(r.err));
        QVERIFY2(r.err.contains(buses[1]->portName() + ": differs: ntcTriggerPoint: driver "),
                 qPrintable(r.err));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList outcomes;
        for (const QByteArray& l : f.readAll().trimmed().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(l).object();
            QCOMPARE(o.value("address").toInt(-1), 12);
            outcomes << o.value("port").toString() + QLatin1Char(' ') +
                            o.value("outcome").toString();
        }
        outcomes.sort();
        QStringList expected{buses[0]->portName() + " verified", buses[1]->portName() + " differs"};
        expected.sort();
        QCOMPARE(outcomes, expected);
        for (const auto& bus : buses)
            QCOMPARE(writingFrames(*bus), QStringList());
    }

    // Every byte 0..255 in every percent location (the lumen curve's levels
    // and the timer steps' levels): read, then write --changed-only of the
    // document read, finds nothing to write.
    void readThenWriteOfTheSameDriverChangesNothing()
    {
        SimInProcess server;
        QVERIFY(server.start());
        const QString path = m_dir.filePath(QStringLiteral("copy.json"));
        QVector<int> levels;
        for (int k = 0; k < 8; ++k)
            levels << 12 + k;
        for (int k = 0; k < 5; ++k)
            levels << 10 + k + 100; // bank 6, marked by the hundred
        for (int byte = 0; byte < 256; ++byte) {
            server.withDriver([&](SimDriver& d) {
                d.setMemory(6, 3, 2); // midnight-centric
                for (int i = 0; i < levels.size(); ++i)
                    d.setMemory(levels[i] >= 100 ? 6 : 5, levels[i] % 100, (byte + 41 * i) % 256);
                return 0;
            });
            const CliRun r = runCli({"read", "--port", server.portName(), "-o", path});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            server.clearLog();
            const CliRun w = runCli({"write", path, "--changed-only", "--port", server.portName()});
            QVERIFY2(w.code == 0 && w.err.contains("already holds all 44 locations"),
                     qPrintable(QStringLiteral("byte %1: %2").arg(byte).arg(w.err)));
            QCOMPARE(writingFrames(server), QStringList());
        }
    }

    // A document with a repeated key is refused before any port is touched.
    void repeatedKeyIsRefused()
    {
        SimInProcess server;
        QVERIFY(server.start());
        const QString path = file("repeated.json", R"({"format": "novira-driver-config",
            "version": 1, "outputCurrent": {"ch1": 700}, "outputCurrent": {"ch1": 800}})");
        for (const char* command : {"verify", "write"}) {
            const CliRun r = runCli({command, path, "--port", server.portName()});
            QCOMPARE(r.code, 2);
            QVERIFY2(
                r.err.split('\n').contains("(document): the key \"outputCurrent\" appears twice"),
                qPrintable(r.err));
        }
        QVERIFY(server.frameLog().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliVerify)
#include "tst_cliverify.moc"

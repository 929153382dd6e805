// novira-cli on its own simulated tool (--port sim, sim:A,B,..., --sim-fault),
// on every platform.
#include "support/fulldocument.h"
#include "tst_cli_support.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}
} // namespace

class TestCliSim : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_document;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_document = writeFileIn(QDir(m_dir.path()), QStringLiteral("full.json"), kFullDocument);
        QVERIFY(!m_document.isEmpty());
    }

    // A whole write with verification, and a read, on the simulated driver;
    // the log's duration is the simulated line's time (its waits), though
    // the run takes no real time.
    void writeAndReadOnTheSimulatedDriver()
    {
        const QString log = m_dir.filePath(QStringLiteral("write.log"));
        const CliRun w = runCli({"write", m_document, "--port", "sim", "--log", log});
        QVERIFY2(w.code == 0, qPrintable(w.err));
        const QJsonObject line = lastLogLine(log);
        QCOMPARE(line.value("port").toString(), QStringLiteral("sim"));
        QCOMPARE(line.value("outcome").toString(), QStringLiteral("ok"));
        QVERIFY(line.value("duration_ms").toInt() > 50000); // 530 frames at 0.1 s
        // Every command starts on a fresh simulated driver: its own settings.
        const CliRun r = runCli({"read", "--port", "sim", "--burst"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(json(r.out).value("format").toString(), QStringLiteral("novira-driver-config"));
        QCOMPARE(json(r.out).value("ntcTriggerPoint").toInt(), 100);
    }

    // sim:A,B,... is a bus of drivers with those short addresses, as
    // novira-sim --bus; '-' a driver without one.
    void aSimulatedBus()
    {
        const CliRun scan = runCli({"scan", "--port", "sim:3,12,-"});
        QVERIFY2(scan.code == 0, qPrintable(scan.err));
        QCOMPARE(scan.out, QStringLiteral("3\n12\n"));
        const CliRun commission = runCli({"commission", "--port", "sim:-,-,5", "--dry-run"});
        QVERIFY2(commission.code == 0, qPrintable(commission.err));
        QCOMPARE(commission.out.count(QLatin1Char('\n')), 2); // the two new drivers
    }

    // The simulator's faults, as novira-sim --fault: the exit codes they cause.
    void faults_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("code");
        QTest::newRow("silent write") << QStringList{"silent@write:5:13"} << 4;
        QTest::newRow("wrong read-back") << QStringList{"answer=99@read:4:13"} << 5;
        // One failing status: the location is tried again, and it holds.
        QTest::newRow("once, then right") << QStringList{"status=0@write:3:4x1"} << 0;
        QTest::newRow("two rules") << QStringList{"answer=99@read:4:13", "silent@write:5:13"} << 4;
    }
    void faults()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, code);
        QStringList args{"write", m_document, "--port", "sim"};
        for (const QString& f : faults)
            args << "--sim-fault" << f;
        const CliRun r = runCli(args);
        QCOMPARE(r.code, code);
        QVERIFY(r.out.isEmpty());
    }

    // Bad simulated ports and rules are refused before anything runs.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad rule") << QStringList{"read", "--port", "sim", "--sim-fault", "loud@x"}
                                  << "novira-cli: --sim-fault: ";
        QTest::newRow("fault without a simulated port")
            << QStringList{"read", "--port", "COM5", "--sim-fault", "silent@write:5:13"}
            << "novira-cli: --sim-fault needs a simulated port (--port sim or --port "
               "sim:A,B,...)\n";
        QTest::newRow("address out of range")
            << QStringList{"scan", "--port", "sim:3,64"}
            << "novira-cli: --port sim:3,64: a simulated bus takes short addresses 0..63 or '-' "
               "separated by commas (e.g. sim:3,12 or sim:-,-,5)\n";
        QTest::newRow("empty bus") << QStringList{"scan", "--port", "sim:"}
                                   << "novira-cli: --port sim:: a simulated bus takes";
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const CliRun r = runCli(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
    }

    // Several simulated units at once, each document named by its port (the
    // name valid on Windows too: no ':' in it).
    void severalSimulatedUnits()
    {
        const QString dir = m_dir.filePath(QStringLiteral("units"));
        const CliRun r =
            runCli({"read", "--port", "sim:1", "--port", "sim:2", "--output-dir", dir});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList files = QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files);
        QCOMPARE(files.size(), 2);
        for (const QString& f : files)
            QVERIFY2(!f.contains(QLatin1Char(':')), qPrintable(f));
    }
};

QTEST_GUILESS_MAIN(TestCliSim)
#include "tst_clisim.moc"

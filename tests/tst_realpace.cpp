// What only real time shows, over a pseudo-terminal at the real pace: the
// serial code against a device that answers from another thread, replies
// that come late or unasked, the programs as processes, one whole firmware
// update, the second after RECALL MAX LEVEL, and a device that goes away.
// (The storm of presses is tst_portsharing.) Everything else runs on the
// simulated tool in process, where the same waits pass at once.
#include "protocol/firmwareupdate/bootloaderframes.h"
#include "protocol/uart_drv/memorylocation.h"
#include "protocol/uart_drv/workerthread.h"
#include "sim/simbootloader.h"
#include "sim/simhexfile.h"
#include "support/fakeports.h"
#include "support/testsupport.h"
#include "tst_cli_support.h"
#include "windows/firmwareupdate/windowfirmwareupdate.h"
#include "windowsupport/connectedwindow.h"
#include "windowsupport/modalanswerer.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace bootloader;

namespace {

QByteArray bytesRandom(int size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(rng.bounded(256));
    return b;
}

template <typename W, typename Sig> QByteArray runWorker(W* w, Sig sig)
{
    QSignalSpy spy(w, sig);
    w->start();
    if (!w->wait(10000))
        return QByteArray("timeout");
    return spy.count() == 1 ? w->ACKBuffer : QByteArray("no completion signal");
}

QString status(const MainWindow& w)
{
    return w.findChild<QLabel*>("labelStatus")->text();
}

} // namespace

class TestRealPace : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // A reply that comes after its frame's 0.1 s counts as no reply; junk
    // that arrives before a frame is thrown away, never taken as its reply.
    void lateAndStrayReplies()
    {
        PtyLink link;
        QVERIFY(link.ok());
        SimFault late;
        late.kind = SimFault::LateReply;
        late.value = 250;
        late.match = SimFault::nth(1);
        link.server.addFault(late);
        ThreadReadMemoryLocation first(link.port, 4, 11);
        QCOMPARE(runWorker(&first, &ThreadReadMemoryLocation::ReadState), memstatus::failure(5));
        QCOMPARE(link.toolFrames(), readSequenceFrames(4, 11).mid(0, 2));

        QTest::qWait(400); // the late reply has come and gone
        link.server.clearLog();
        SimFault stray;
        stray.kind = SimFault::StrayBefore;
        stray.value = 10;
        stray.bytes = QByteArray("\x01\x99", 2);
        stray.match = SimFault::nth(1);
        link.server.addFault(stray);
        ThreadReadMemoryLocation second(link.port, 4, 11);
        QCOMPARE(runWorker(&second, &ThreadReadMemoryLocation::ReadState),
                 QByteArray("\x01\x64", 2));
        // Every frame of the read was followed by its 0.1 s.
        const QVector<SimFrame> log = link.server.frameLog();
        QCOMPARE(log.size(), 3);
        for (int i = 1; i < log.size(); ++i)
            QVERIFY(gapBetween(log, i - 1, i) >= 100 - kLateReadToleranceMs);
    }

    // novira-cli as a process: exit codes, stdout for data only, stderr.
    void cliAsAProcess()
    {
        SimPtyServer server;
        QVERIFY(server.start());
        QProcess p;
        p.start(QStringLiteral(NOVIRA_CLI_PATH), {"dim", "128", "--port", server.portName()});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        QTRY_COMPARE(server.withDriver([](SimDriver& d) { return d.arcLevel(); }), 128);
        QCOMPARE(toolFrames(server),
                 (QList<QByteArray>{frame3(0xFF, 0x90, 1), frame3(0xFE, 128, 1)}));

        const QString bad = writeFileIn(QDir(m_dir.path()), QStringLiteral("p.json"),
                                        R"({"format": "novira-driver-config", "version": 1,
            "ntcTriggerPoint": 200})");
        p.start(QStringLiteral(NOVIRA_CLI_PATH), {"write", bad, "--port", server.portName()});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        QVERIFY(p.readAllStandardError().startsWith("ntcTriggerPoint: 200 is outside 80..120\n"));

        p.start(QStringLiteral(NOVIRA_CLI_PATH), {"--version"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().startsWith("novira-cli "));
    }

    // The tool's windows on the simulated tool, as a process: they find it,
    // and closing ends the process with status 0. They talk to that tool
    // alone: another program's pseudo-terminal and the machine's serial
    // ports get nothing (every frame of the trace is on the demo's own port).
    void demoClosesWithStatusZero()
    {
        const QString demo = QCoreApplication::applicationDirPath() + "/../novira-tool-demo";
        QVERIFY(QFileInfo::exists(demo));
        SimPtyServer other;
        QVERIFY(other.start());
        const QString trace = m_dir.filePath("demo.trace");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("NOVIRA_TRACE", trace);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(demo, {"--close-when-connected"});
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);

        const QRegularExpression announced("Simulated interface tool on (\\S+)");
        const QString own =
            announced.match(QString::fromLocal8Bit(p.readAllStandardOutput())).captured(1);
        QVERIFY(!own.isEmpty());
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        int frames = 0;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            ++frames;
            QCOMPARE(QJsonDocument::fromJson(line).object().value("port").toString(), own);
        }
        QVERIFY(frames > 0); // the probe, at least
        QVERIFY(other.frameLog().isEmpty());
        other.stop();
    }

    // One whole application update from the dialog: 0.1 s + 50 ms between the
    // erase and the first header, 0.2 s before the first information word,
    // 0.1 s before the second; the image lands byte for byte.
    void oneFirmwareUpdate()
    {
        PtyLink link;
        QVERIFY(link.ok());
        link.server.withDriver([](SimDriver& d) {
            dynamic_cast<SimFlashBootloader*>(d.bootloader())
                ->setMode(SimFlashBootloader::Mode::Bootloader);
            return 0;
        });
        const QByteArray image = bytesRandom(1300, 4);
        const QString path = writeFileIn(QDir(m_dir.path()), QStringLiteral("app.hex"),
                                         simhex::text({{0x08004000, image}}));
        WindowFirmwareUpdate::setFileChooser([path](QWidget*) { return path; });
        WindowFirmwareUpdate dlg(link.port);
        dlg.show();
        ModalAnswerer answerer;
        dlg.findChild<QPushButton*>("btnChooseFile")->click();
        QTRY_COMPARE(dlg.HexFileType, 2);
        dlg.findChild<QPushButton*>("btnFirmwareUpdate")->click();
        QTRY_COMPARE_WITH_TIMEOUT(answerer.texts, QStringList{"Update successfully"}, 20000);
        WindowFirmwareUpdate::setFileChooser({});
        const QVector<SimFrame> log = link.server.frameLog();
        QCOMPARE(log.size(), 1 + 2 * 3 + 3); // erase, three blocks, three information items
        QVERIFY2(gapBetween(log, 0, 1) >= 150 - kLateReadToleranceMs,
                 qPrintable(QString::number(gapBetween(log, 0, 1))));
        for (int i = 2; i < 7; ++i)
            QVERIFY(gapBetween(log, i - 1, i) >= 50 - kLateReadToleranceMs);
        QVERIFY(gapBetween(log, 6, 7) >= 200 - kLateReadToleranceMs);
        QVERIFY(gapBetween(log, 7, 8) >= 100 - kLateReadToleranceMs);
        const QByteArray written = link.server.withDriver([](SimDriver& d) {
            return dynamic_cast<SimFlashBootloader*>(d.bootloader())
                ->written(SimFlashBootloader::kRegionApplication);
        });
        QCOMPARE(written, image);
        QVERIFY(WorkerThread::waitForAll(5000));
    }

    // The application-mode entry from the dialog: 0.1 s after the request
    // write, a second between the two CMDEnterBL, 0.1 s before the check.
    void applicationModeEntry()
    {
        PtyLink link;
        QVERIFY(link.ok());
        WindowFirmwareUpdate dlg(link.port);
        dlg.show();
        ModalAnswerer answerer;
        answerer.queue(QMessageBox::Yes);
        dlg.findChild<QPushButton*>("btnEnterBL")->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            answerer.texts, (QStringList{"Is driver in app mode?", "MCU is ready for updating"}),
            10000);
        const QVector<SimFrame> log = link.server.frameLog();
        QCOMPARE(log.size(), 12); // nine tool frames, two knocks, the check
        QVERIFY2(gapBetween(log, 8, 9) >= 100 - kLateReadToleranceMs,
                 qPrintable(QString::number(gapBetween(log, 8, 9))));
        QVERIFY2(gapBetween(log, 9, 10) >= 1000 - kLateReadToleranceMs,
                 qPrintable(QString::number(gapBetween(log, 9, 10))));
        QVERIFY2(gapBetween(log, 10, 11) >= 100 - kLateReadToleranceMs,
                 qPrintable(QString::number(gapBetween(log, 10, 11))));
        QVERIFY(WorkerThread::waitForAll(5000));
    }

    // Current programming from the main window: the first current is
    // written one second after RECALL MAX LEVEL, by the wall clock.
    void secondAfterRecallMaxLevel()
    {
        ConnectedWindow c(ConnectedWindow::Pace::Real);
        QVERIFY(c.waitConnected());
        c.tool.clearLog();
        c.get<QComboBox>("ComBoxChannel")->setCurrentIndex(2);
        c.get<QLineEdit>("lineEditCurrent")->setText("1500");
        QTest::mouseClick(c.get<QPushButton>("btnCurrentPrgrammingWrite"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Current program successfully."), 10000);
        const QVector<SimFrame> log = c.tool.frameLog();
        QCOMPARE(log.first().bytes, frame3(0xFF, 0x05, 1));
        QVERIFY2(gapBetween(log, 0, 1) >= 1000 - kLateReadToleranceMs,
                 qPrintable(QString::number(gapBetween(log, 0, 1))));
        QCOMPARE(c.memory(3, 7), 0x05);
        QCOMPARE(c.memory(3, 8), 0xDC);
    }

    // The device itself goes away (its terminal hangs up) and comes back on a
    // new one: the window turns Disconnected, then finds it again.
    void hotPlug()
    {
        QVERIFY(QDir::setCurrent(m_dir.path()));
        auto first = std::make_unique<SimPtyServer>();
        QVERIFY(first->start());
        FakePorts ports;
        ports.set({first->portName()});
        MainWindow w(ports.lister());
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(status(w), QString("Connected"), 10000);
        const SerialPtr old = w.currentSerial();
        first->vanish();
        ports.set({});
        QTRY_COMPARE_WITH_TIMEOUT(status(w), QString("Disconnected"), 10000);
        QTRY_VERIFY(!old->isOpen());
        SimPtyServer second;
        QVERIFY(second.start());
        ports.set({second.portName()});
        QTRY_COMPARE_WITH_TIMEOUT(status(w), QString("Connected"), 10000);
        QCOMPARE(w.currentSerial()->name(), second.portName());
    }
};

QTEST_MAIN(TestRealPace)
#include "tst_realpace.moc"

// Finding the interface tool: the probe's outcomes and the window's two states.
#include "protocol/link/frametrace.h"
#include "sim/simpty.h"
#include "support/fakeports.h"
#include "support/testsupport.h"
#include "windows/main/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const char* const kTwelve[] = {"btnAddressModeWrite",
                               "btnAddressModeRead",
                               "btnDALIPowerWrite",
                               "btnDALIPowerRead",
                               "btnCurrentPrgrammingRead",
                               "btnCurrentPrgrammingWrite",
                               "btnOTPRead",
                               "btnOTPWrite",
                               "btnExtraFunc",
                               "btnOption",
                               "btnState",
                               "btnDimming"};

QString status(const MainWindow& w)
{
    return w.findChild<QLabel*>("labelStatus")->text();
}

bool twelveEnabled(const MainWindow& w, bool state)
{
    for (const char* name : kTwelve)
        if (w.findChild<QWidget*>(name)->isEnabled() != state)
            return false;
    return true;
}

SimFault silentTool()
{
    SimFault f;
    f.kind = SimFault::NoReply;
    f.times = -1;
    f.match = SimFault::any();
    return f;
}
} // namespace

class TestConnection : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void init()
    {
        // Each window keeps its profile under the working directory of its start.
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void startsDisconnectedWithoutPorts()
    {
        MainWindow w([] { return QStringList(); });
        w.show();
        QCOMPARE(w.windowTitle(), QString("NOVIRA-60 Programmming Tool S00E01"));
        QCOMPARE(w.minimumSize(), QSize(532, 476));
        QCOMPARE(w.maximumSize(), QSize(532, 476));
        QTest::qWait(150);
        QCOMPARE(status(w), QString("Disconnected"));
        QVERIFY(twelveEnabled(w, false));
        // What never depends on the connection stays usable.
        for (const char* name :
             {"ComBoxAddressMode", "ComBoxDALIPower", "ComBoxChannel", "lineEditCurrent",
              "lineEditHighOTP", "horizontalSliderLevel", "spinDimminglevel"})
            QVERIFY2(w.findChild<QWidget*>(name)->isEnabled(), name);
        QVERIFY(w.findChild<QAction*>("actionSave")->isEnabled());
        QVERIFY(w.findChild<QAction*>("actionLoad")->isEnabled());
        QVERIFY(!w.currentSerial()->isOpen());
    }

    void findsTheToolWithTheProbeFrame()
    {
        SimInProcess tool;
        QVERIFY(tool.start());
        FakePorts ports;
        ports.set({tool.portName()});
        MainWindow w(ports.lister());
        QTRY_COMPARE(status(w), QString("Connected"));
        QVERIFY(twelveEnabled(w, true));
        QCOMPARE(w.currentSerial()->name(), tool.portName());
        QVERIFY(w.currentSerial()->isOpen());
        const auto log = tool.frameLog();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().bytes, QByteArray("\xFF\x90\x01", 3));
    }

    void silentPortIsSkippedForTheTool()
    {
        SimInProcess silent, tool;
        QVERIFY(silent.start() && tool.start());
        silent.addFault(silentTool());
        FakePorts ports;
        ports.set({silent.portName(), tool.portName()});
        MainWindow w(ports.lister());
        QTRY_COMPARE(status(w), QString("Connected"));
        QCOMPARE(w.currentSerial()->name(), tool.portName());
        QCOMPARE(silent.frameLog().size(), 1);
        QCOMPARE(tool.frameLog().size(), 1);
    }

    void firstPortAnsweringZeroStopsTheProbe()
    {
        SimInProcess other, tool;
        QVERIFY(other.start() && tool.start());
        SimFault zero;
        zero.kind = SimFault::FailStatus;
        zero.value = 0;
        zero.times = -1;
        zero.match = SimFault::any();
        other.addFault(zero);
        FakePorts ports;
        ports.set({other.portName(), tool.portName()});
        MainWindow w(ports.lister());
        QTRY_COMPARE(other.frameLog().size(), 1);
        QTest::qWait(300);
        QCOMPARE(status(w), QString("Disconnected"));
        QVERIFY(twelveEnabled(w, false));
        QVERIFY(!w.currentSerial()->isOpen());
        QCOMPARE(tool.frameLog().size(), 0);
    }

    void unplugAndReplug()
    {
        SimInProcess tool;
        QVERIFY(tool.start());
        FakePorts ports;
        ports.set({tool.portName()});
        MainWindow w(ports.lister());
        QTRY_COMPARE(status(w), QString("Connected"));
        const SerialPtr first = w.currentSerial();

        ports.set({});
        QTRY_COMPARE(status(w), QString("Disconnected"));
        QVERIFY(twelveEnabled(w, false));
        QVERIFY(!first->isOpen()); // the old object stays valid, closed

        ports.set({tool.portName()});
        QTRY_COMPARE(status(w), QString("Connected"));
        QVERIFY(w.currentSerial() != first);
        QVERIFY(w.currentSerial()->isOpen());
    }

    void toolPortVanishingTurnsDisconnected()
    {
        SimInProcess tool;
        QVERIFY(tool.start());
        FakePorts ports;
        ports.set({tool.portName()});
        MainWindow w(ports.lister());
        QTRY_COMPARE(status(w), QString("Connected"));
        // The device goes away and the system drops it from the list.
        tool.vanish();
        ports.set({});
        QTRY_COMPARE(status(w), QString("Disconnected"));
    }

    void unrelatedDeviceChangesNothing()
    {
        SimInProcess tool;
        QVERIFY(tool.start());
        FakePorts ports;
        ports.set({tool.portName()});
        MainWindow w(ports.lister());
        QTRY_COMPARE(status(w), QString("Connected"));
        // A saved profile would be loaded by any reconnection.
        auto* current = w.findChild<QLineEdit*>("lineEditCurrent");
        current->setText("1500");
        w.Slot_SavedData();
        current->setText("1234");
        auto* label = w.findChild<QLabel*>("labelStatus");
        label->setText("marker");
        const SerialPtr port = w.currentSerial();

        ports.set({"ttyUnrelated0", tool.portName()});
        QTRY_COMPARE(w.portWatcher()->backupList().size(), 2);
        QTest::qWait(150);
        QCOMPARE(label->text(), QString("marker"));
        QCOMPARE(current->text(), QString("1234"));
        QCOMPARE(w.currentSerial(), port);
        QCOMPARE(tool.frameLog().size(), 1); // no new probe frame
    }

    // A listed port that cannot be opened is skipped; the tool after it is found.
    void unopenablePortBeforeTheToolIsSkipped()
    {
        SimInProcess tool;
        QVERIFY(tool.start());
        FakePorts ports;
        ports.set({"/dev/no-such-serial-port", tool.portName()});
        MainWindow w(ports.lister());
        QTRY_COMPARE(status(w), QString("Connected"));
        QCOMPARE(w.currentSerial()->name(), tool.portName());
        QCOMPARE(tool.frameLog().size(), 1);
        QVERIFY(w.findChild<QPushButton*>("btnState")->toolTip().isEmpty());
    }

    // NOVIRA_TRACE names a file: the windows trace every frame and reply there.
    void windowsTraceWhereTheEnvironmentSays()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("window.trace"));
        qputenv("NOVIRA_TRACE", QFile::encodeName(path));
        QVERIFY(FrameTrace::traceFromEnvironment());
        qunsetenv("NOVIRA_TRACE");
        SimInProcess tool;
        QVERIFY(tool.start());
        FakePorts ports;
        ports.set({tool.portName()});
        {
            MainWindow w(ports.lister());
            QTRY_COMPARE(status(w), QString("Connected"));
        }
        FrameTrace::setProcessTrace(nullptr);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QVERIFY(lines.size() >= 2);
        QCOMPARE(QJsonDocument::fromJson(lines.at(0)).object().value("meaning").toString(),
                 QString("QUERY STATUS"));
        QCOMPARE(QJsonDocument::fromJson(lines.at(1)).object().value("direction").toString(),
                 QString("received"));
        QString bad;
        qputenv("NOVIRA_TRACE", "/nonexistent/folder/x.trace");
        QVERIFY(!FrameTrace::traceFromEnvironment(&bad));
        qunsetenv("NOVIRA_TRACE");
        QVERIFY(bad.startsWith(QStringLiteral("NOVIRA_TRACE: cannot append to")));
        QVERIFY(!FrameTrace::processTrace());
    }

    // While Disconnected, the lamp's tool tip says why the last port that
    // could not be opened failed; the status line keeps its text.
    void lampSaysWhyAPortCouldNotBeOpened()
    {
        if (!SimPtyServer::available())
            QSKIP(qPrintable(QStringLiteral("a port held by another program needs a real "
                                            "terminal: ") +
                             SimPtyServer::unavailableReason()));
        SimPtyServer tool; // a real terminal, which another program can hold
        QVERIFY(tool.start());
        SerialLink holder(tool.portName()); // another program holds the tool's port
        QVERIFY(holder.open());
        FakePorts ports;
        ports.set({"/dev/no-such-serial-port", tool.portName()});
        MainWindow w(ports.lister());
        QPushButton* lamp = w.findChild<QPushButton*>("btnState");
        QTRY_COMPARE(lamp->toolTip(),
                     QStringLiteral("Last port that could not be opened: %1: in use by another "
                                    "program (close that program and try again)")
                         .arg(tool.portName()));
        QCOMPARE(status(w), QString("Disconnected"));
        // The other program lets go; the next change of the list finds the tool.
        holder.close();
        ports.set({tool.portName()});
        QTRY_COMPARE(status(w), QString("Connected"));
        QVERIFY(lamp->toolTip().isEmpty());
    }

    // A port that fails while the probe waits for its reply ends the probe:
    // the ports after it are not tried, and the window stays Disconnected.
    void portFailingDuringTheReplyWaitEndsTheProbe()
    {
        SimInProcess failing, tool;
        QVERIFY(failing.start() && tool.start());
        SimFault gone;
        gone.kind = SimFault::Vanish;
        gone.match = SimFault::any();
        failing.addFault(gone);
        FakePorts ports;
        ports.set({failing.portName(), tool.portName()});
        MainWindow w(ports.lister());
        QTRY_VERIFY(failing.vanished());
        QTRY_VERIFY(!w.probeRunning());
        QTest::qWait(300); // no further probe starts on its own
        QCOMPARE(status(w), QString("Disconnected"));
        QVERIFY(!w.currentSerial()->isOpen());
        QCOMPARE(w.currentSerial()->name(), failing.portName());
        QCOMPARE(tool.frameLog().size(), 0);

        // The next change of the list starts a new probe, which finds the tool.
        ports.set({tool.portName()});
        QTRY_COMPARE(status(w), QString("Connected"));
    }
};

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"

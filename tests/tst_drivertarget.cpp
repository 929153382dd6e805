// The main window's "Driver" choice: the bus scan fills it, and a chosen
// driver is the only one the window's operations reach.
#include "protocol/dali/toolframes.h"
#include "protocol/uart_drv/workerthread.h"
#include "sim/simbus.h"
#include "support/testsupport.h"
#include "windows/addonfunctions/windowextrafunctions.h"
#include "windowsupport/connectedwindow.h"
#include "windowsupport/modalanswerer.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

// Scans the bus from the tool bar and waits for the result.
bool scan(ConnectedWindow& c)
{
    auto* action = c.window->findChild<QAction*>("actionScanBus");
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        if (c.status().startsWith(QLatin1String("Scan bus:")))
            return true;
        QTest::qWait(20);
    }
    return false;
}

QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Scans and chooses the driver at short address a.
bool choose(ConnectedWindow& c, int a)
{
    if (!scan(c))
        return false;
    auto* box = c.get<QComboBox>("comboDriver");
    const int i = box->findData(a);
    if (i < 0)
        return false;
    box->setCurrentIndex(i);
    return c.window->target() == DaliTarget::shortAddress(a);
}

// No frame of the log goes to every driver: command frames carry the short
// address, special commands (DTR0, DTR1, WRITE MEMORY LOCATION) are let through.
bool noBroadcast(const QList<QByteArray>& frames)
{
    for (const QByteArray& f : frames)
        if (quint8(f[0]) == 0xFF || quint8(f[0]) == 0xFE)
            return false;
    return true;
}

} // namespace

class TestDriverTarget : public QObject
{
    Q_OBJECT

private slots:
    void startsOnBroadcastAndFollowsTheConnection()
    {
        ConnectedWindow c(makeSimDrivers({3, 12}));
        auto* box = c.get<QComboBox>("comboDriver");
        auto* action = c.window->findChild<QAction*>("actionScanBus");
        QVERIFY(box && action);
        QCOMPARE(items(box), QStringList{"All (broadcast)"});
        QVERIFY(c.window->target().isBroadcast());
        QVERIFY(c.waitConnected());
        QVERIFY(box->isEnabled());
        QVERIFY(action->isEnabled());
        QVERIFY(choose(c, 12));
        QCOMPARE(box->currentText(), QString("Address 12"));
        // Another connection may be another bus: the choice goes back to broadcast.
        c.ports.set({});
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Disconnected"), 10000);
        QVERIFY(!box->isEnabled());
        QVERIFY(!action->isEnabled());
        QCOMPARE(items(box), QStringList{"All (broadcast)"});
        QVERIFY(c.window->target().isBroadcast());
    }

    // The port is replaced while a scan runs: the scan's outcome belongs to
    // the connection that went. No lost-connection box, the new connection
    // stays, and the choice is broadcast until its own bus is scanned.
    void scanOfAReplacedPortIsDropped()
    {
        ConnectedWindow c(makeSimDrivers({3, 12}));
        QVERIFY(c.waitConnected());
        SimInProcess other(makeSimDrivers({7}));
        QVERIFY(other.start());
        ModalAnswerer answerer;
        c.tool.clearLog();
        FrameGate gate(c.tool, 3); // the scan is held at its third address
        c.window->findChild<QAction*>("actionScanBus")->trigger();
        QVERIFY(gate.waitReached());
        c.ports.set({other.portName()});
        QTRY_COMPARE_WITH_TIMEOUT(c.window->currentSerial()->name(), other.portName(), 10000);
        gate.release();
        // The scan ends on its closed port, and the DALI bus window is free again.
        QTRY_VERIFY_WITH_TIMEOUT(c.get<QPushButton>("btnBusScan")->isEnabled(), 10000);
        QCOMPARE(c.status(), QString("Connected"));
        QCOMPARE(answerer.texts, QStringList());
        auto* box = c.get<QComboBox>("comboDriver");
        QCOMPARE(items(box), QStringList{"All (broadcast)"});
        QVERIFY(scan(c));
        QCOMPARE(items(box), (QStringList{"All (broadcast)", "Address 7"}));
        QCOMPARE(answerer.texts, QStringList());
    }

    void scanFillsTheChoice_data()
    {
        QTest::addColumn<QVector<int>>("addresses");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("two drivers")
            << QVector<int>{3, 12} << QStringList{"All (broadcast)", "Address 3", "Address 12"};
        QTest::newRow("two at one address")
            << QVector<int>{40, 12, 12}
            << QStringList{"All (broadcast)", "Address 12 (several answers)", "Address 40"};
    }

    void scanFillsTheChoice()
    {
        QFETCH(QVector<int>, addresses);
        QFETCH(QStringList, shown);
        ConnectedWindow c(makeSimDrivers(addresses));
        QVERIFY(c.waitConnected());
        QVERIFY(scan(c));
        auto* box = c.get<QComboBox>("comboDriver");
        QCOMPARE(items(box), shown);
        QCOMPARE(box->currentIndex(), 0);
        QVERIFY(c.window->target().isBroadcast());
        QCOMPARE(c.status(), QString("Scan bus: %1 found").arg(shown.size() - 1));
    }

    // A broadcast that several drivers answered at once fails with a hint
    // how to reach one of them; one driver's own failure has none. The
    // question who answered is the one frame after the failed sequence.
    void severalDriversAtOnceAreNamed_data()
    {
        QTest::addColumn<QVector<int>>("bus");
        QTest::addColumn<bool>("garbled");
        QTest::addColumn<bool>("failingStatus");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("status");
        const QString hint = "several drivers answered at once: press Scan bus, then pick one of "
                             "them in the Driver choice";
        QTest::newRow("read, collision status")
            << QVector<int>{3, 12} << false << false << "btnOTPRead"
            << "Read failed; " + hint;
        QTest::newRow("current read, collision status")
            << QVector<int>{3, 12} << false << false << "btnCurrentPrgrammingRead"
            << "Read failed; " + hint;
        QTest::newRow("write, garbled byte")
            << QVector<int>{3, 12} << true << false << "btnAddressModeWrite"
            << "Write address mode failed. S" + hint.mid(1) + ".";
        QTest::newRow("one driver, failing status")
            << QVector<int>{3} << false << true << "btnOTPRead"
            << "Read failed";
    }

    void severalDriversAtOnceAreNamed()
    {
        QFETCH(QVector<int>, bus);
        QFETCH(bool, garbled);
        QFETCH(bool, failingStatus);
        QFETCH(QString, button);
        QFETCH(QString, status);
        ConnectedWindow c(makeSimDrivers(bus));
        QVERIFY(c.waitConnected());
        c.tool.setGarbledCollisions(garbled);
        if (failingStatus) {
            SimFault f;
            f.kind = SimFault::FailStatus;
            f.value = 2;
            f.match = SimFault::readOf(4, 11);
            c.tool.addFault(f);
        }
        c.tool.clearLog();
        QTest::mouseClick(c.get<QPushButton>(qPrintable(button)), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), status, 5000);
        QCOMPARE(toolFrames(c.tool).last(), frame3(0xFF, 0x91, 3)); // QUERY CONTROL GEAR PRESENT
    }

    void addressModeWriteReachesOnlyTheChosenDriver()
    {
        ConnectedWindow c(makeSimDrivers({3, 12}));
        QVERIFY(c.waitConnected());
        QVERIFY(choose(c, 12));
        const int other = c.tool.withDriverAt(0, [](SimDriver& d) { return d.memory(8, 4); });
        const int before = c.tool.withDriverAt(1, [](SimDriver& d) { return d.memory(8, 4); });
        const int value = before == 1 ? 0 : 1;
        c.tool.clearLog();
        c.get<QComboBox>("ComBoxAddressMode")->setCurrentIndex(value);
        auto* write = c.get<QPushButton>("btnAddressModeWrite");
        QTest::mouseClick(write, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Write successfully."), 5000);
        QCOMPARE(toolFrames(c.tool), addressedWriteFrames(12, 8, 4, value));
        QCOMPARE(c.tool.withDriverAt(1, [](SimDriver& d) { return d.memory(8, 4); }), value);
        QCOMPARE(c.tool.withDriverAt(0, [](SimDriver& d) { return d.memory(8, 4); }), other);
    }

    void currentWriteReachesOnlyTheChosenDriver()
    {
        ConnectedWindow c(makeSimDrivers({3, 12}));
        QVERIFY(c.waitConnected());
        QVERIFY(choose(c, 3));
        const auto current = [&](int i) {
            return c.tool.withDriverAt(
                i, [](SimDriver& d) { return QPair<int, int>(d.memory(3, 4), d.memory(3, 5)); });
        };
        const QPair<int, int> other = current(1);
        c.tool.clearLog();
        c.get<QComboBox>("ComBoxChannel")->setCurrentIndex(1);
        c.get<QLineEdit>("lineEditCurrent")->setText("700");
        auto* write = c.get<QPushButton>("btnCurrentPrgrammingWrite");
        QTest::mouseClick(write, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(write->text(), QString("Write"), 10000);
        QCOMPARE(current(0), qMakePair(700 >> 8, 700 & 0xFF));
        QCOMPARE(current(1), other);
        const QList<QByteArray> frames = toolFrames(c.tool);
        QVERIFY(noBroadcast(frames));
        QCOMPARE(frames.first(), toolframe::recallMaxLevel(DaliTarget::shortAddress(3)).mid(0, 3));
        QCOMPARE(frames.count(toolframe::recallMaxLevel(DaliTarget::shortAddress(3)).mid(0, 3)), 1);
    }

    // The add-on dialog opened from the window writes the constant lumen
    // curve to the chosen driver only.
    void addonCloWriteReachesOnlyTheChosenDriver()
    {
        ConnectedWindow c(makeSimDrivers({3, 12}));
        QVERIFY(c.waitConnected());
        QVERIFY(choose(c, 12));
        const auto curve = [&](int i) {
            return c.tool.withDriverAt(i, [](SimDriver& d) {
                QList<int> m;
                for (int loc = 4; loc <= 19; ++loc)
                    m << d.memory(5, loc);
                return m;
            });
        };
        const QList<int> other = curve(0);
        const QList<int> chosen = curve(1);
        c.tool.clearLog();
        bool written = false;
        QTimer::singleShot(0, c.window.get(), [&] {
            auto* dialog = c.window->findChild<WindowExtraFunctions*>();
            if (!dialog)
                return;
            auto* level = dialog->findChild<QSpinBox*>("spinBoxCLOPercent1");
            auto* button = dialog->findChild<QPushButton*>("btnWriteCLO");
            if (level && button) {
                level->setValue(level->value() == 60 ? 70 : 60);
                button->click();
                written =
                    QTest::qWaitFor([&] { return button->text() == QString("Write"); }, 20000);
            }
            dialog->reject();
        });
        QTest::mouseClick(c.get<QPushButton>("btnExtraFunc"), Qt::LeftButton);
        QVERIFY(written);
        WorkerThread::waitForAll(5000);
        QVERIFY(curve(1) != chosen);
        QCOMPARE(curve(0), other);
        const QList<QByteArray> frames = toolFrames(c.tool);
        QVERIFY(!frames.isEmpty());
        QVERIFY(noBroadcast(frames));
        QVERIFY(frames.contains(frame3(2 * 12 + 1, 0x90, 1)));
    }
    // "Driver information" reads the chosen driver's identity on the port's
    // queue, follows the Driver choice, and never makes one up.
    void driverInformationFollowsTheChoice()
    {
        ConnectedWindow c(makeSimDrivers({3, 12})); // identification numbers 1 and 2
        QVERIFY(c.waitConnected());
        auto* action = c.window->findChild<QAction*>("actionDriverInfo");
        QVERIFY(action && action->isEnabled());
        QVERIFY(!action->icon().isNull());
        const auto value = [&c](const char* key) {
            auto* dialog = c.get<QDialog>("dlgDriverInfo");
            auto* label =
                dialog
                    ? dialog->findChild<QLabel*>(QStringLiteral("labelInfo_") + QLatin1String(key))
                    : nullptr;
            return label ? label->text() : QStringLiteral("(none)");
        };
        const auto status = [&c] {
            return c.get<QLabel>("labelInfoStatus") ? c.get<QLabel>("labelInfoStatus")->text()
                                                    : QString();
        };
        // Broadcast on a bus of two: no identity of either.
        action->trigger();
        QVERIFY(c.get<QDialog>("dlgDriverInfo")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(status(),
                                  QString("Several drivers answer at once: the identity of one "
                                          "needs its short address"),
                                  10000);
        QCOMPARE(value("gtin"), QString("unknown"));

        // Chosen: read at once, and only that driver is asked.
        QVERIFY(scan(c));
        c.tool.clearLog();
        auto* box = c.get<QComboBox>("comboDriver");
        box->setCurrentIndex(box->findData(12));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QString("Driver information read"), 10000);
        QCOMPARE(c.get<QLabel>("labelInfoDriver")->text(), QString("Driver: Address 12"));
        QCOMPARE(value("gtin"), QString("4006584012345"));
        QCOMPARE(value("identification_number"), QString("2"));
        QCOMPARE(value("firmware_version"), QString("1.2"));
        QCOMPARE(value("iec62386_103_version"), QString("not implemented"));
        QCOMPARE(value("device_type"), QString("6"));
        QVERIFY(noBroadcast(toolFrames(c.tool)));
        QVERIFY(toolFrames(c.tool).contains(frame3(2 * 12 + 1, 0x99, 3)));
        QCOMPARE(c.status(), QString("Driver information read"));

        // Read again, on a driver without bank 0.
        c.tool.withDriverAt(1, [](SimDriver& d) {
            d.removeBank(0);
            return 0;
        });
        QTest::mouseClick(c.get<QPushButton>("btnInfoRead"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(
            status(), QString("The driver has no identity: it does not answer memory bank 0"),
            10000);
        QCOMPARE(value("gtin"), QString("unknown"));
        QCOMPARE(value("device_type"), QString("6"));
    }
};

QTEST_MAIN(TestDriverTarget)
#include "tst_drivertarget.moc"

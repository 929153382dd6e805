// The "DALI bus" window: scanning and commissioning the bus from the main
// window, which follows what it finds in its Driver choice.
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/uart_drv/workerthread.h"
#include "sim/simbus.h"
#include "support/fulldocument.h"
#include "support/testsupport.h"
#include "windows/main/busdialog.h"
#include "windowsupport/connectedwindow.h"
#include "windowsupport/modalanswerer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// The document's locations that driver i holds otherwise.
int wrongCells(SimTool& tool, int i)
{
    const QVector<MemoryWrite> writes =
        driverconfig::documentWrites(driverconfig::parseDocument(kFullDocument).config);
    return tool.withDriverAt(i, [&writes](SimDriver& d) {
        int n = 0;
        for (const MemoryWrite& w : writes)
            n += d.memory(w.cell.bank, w.cell.location) != w.value;
        return n;
    });
}

QVector<int> shortAddresses(SimTool& tool)
{
    QVector<int> out;
    for (int i = 0; i < tool.driverCount(); ++i)
        out << tool.withDriverAt(i, [](SimDriver& d) { return d.shortAddress(); });
    return out;
}

// The DALI bus window, opened from the tool bar, its first scan done.
struct BusWindow : ConnectedWindow
{
    using ConnectedWindow::ConnectedWindow;

    BusDialog* open()
    {
        window->findChild<QAction*>("actionScanBus")->trigger();
        return dialog();
    }
    BusDialog* dialog() const { return window->findChild<BusDialog*>("dlgDaliBus"); }
    QPushButton* button(const char* name) const { return dialog()->findChild<QPushButton*>(name); }
    QString line() const { return dialog()->findChild<QLabel*>("labelBusProgress")->text(); }
    // The line that says drivers without an address answered the last scan.
    bool unaddressedShown() const
    {
        return !dialog()->findChild<QLabel*>("labelBusUnaddressed")->isHidden();
    }
    QStringList column(int c) const
    {
        auto* table = dialog()->findChild<QTableWidget*>("tableBusDrivers");
        QStringList out;
        for (int r = 0; r < table->rowCount(); ++r)
            out << table->item(r, c)->text();
        return out;
    }
    bool idle() const { return dialog() && !dialog()->busy(); }
    // The file questions answered with `path`, the way a person picks it.
    void answerFiles(const QString& path)
    {
        const auto answer = [path](QWidget*, const QString&) { return path; };
        dialog()->setFileQuestions(answer, answer);
    }
    void choose(int address)
    {
        auto* table = dialog()->findChild<QTableWidget*>("tableBusDrivers");
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text() == QString::number(address))
                table->selectRow(r);
    }
};

} // namespace

class TestBusDialog : public QObject
{
    Q_OBJECT

private slots:
    // A freshly installed bus of three: Address new drivers gives each its
    // own address, the list shows them with their random addresses, and the
    // main window's Driver choice lists them.
    void addressNewDriversFillsTheChoice()
    {
        BusWindow c(makeSimDrivers({-1, -1, -1}, 4));
        QVERIFY(c.waitConnected());
        QVERIFY(c.open());
        QTRY_VERIFY(c.idle());
        QCOMPARE(c.line(), QString("Scan bus: 0 found"));
        QVERIFY(c.unaddressedShown());
        QCOMPARE(c.dialog()->findChild<QLabel*>("labelBusUnaddressed")->text(),
                 QString("Drivers without a short address answer too: \"Address new drivers\" "
                         "gives them one"));
        QCOMPARE(items(c.get<QComboBox>("comboDriver")), QStringList{"All (broadcast)"});

        QTest::mouseClick(c.button("btnBusAddressNew"), Qt::LeftButton);
        QVERIFY(c.dialog()->busy());
        QTRY_VERIFY_WITH_TIMEOUT(c.idle(), 10000);
        QCOMPARE(c.line(),
                 QString("Address new drivers: 3 drivers got an address. Scan bus: 3 found"));
        QCOMPARE(c.status(), c.line());
        QVERIFY(!c.unaddressedShown()); // every one has an address now
        QCOMPARE(items(c.get<QComboBox>("comboDriver")),
                 (QStringList{"All (broadcast)", "Address 0", "Address 1", "Address 2"}));
        QCOMPARE(c.column(0), (QStringList{"0", "1", "2"}));
        // Each row shows the random address of the driver that now has it.
        for (int i = 0; i < 3; ++i) {
            const auto d = c.tool.withDriverAt(
                i, [](SimDriver& d) { return qMakePair(d.shortAddress(), d.randomAddress()); });
            QCOMPARE(c.column(1).value(d.first),
                     QString("%1").arg(d.second, 6, 16, QLatin1Char('0')));
        }
    }

    // Two drivers on address 3 and a new one: Address new drivers gives the
    // new one and one of the pair a free address each; a pair that draws
    // one random address in every round stays there, and the line says how
    // to mend it.
    void addressNewDriversRepairsASharedAddress_data()
    {
        QTest::addColumn<bool>("drawTogether");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("line");
        QTest::newRow("separated")
            << false << QStringList{"0", "1", "3"} << QStringList{"", "", ""}
            << "Address new drivers: 1 driver got an address; drivers that shared address 3 have "
               "addresses of their own now: 3, 1. Scan bus: 3 found";
        QTest::newRow("drawing together")
            << true << QStringList{"0", "3"} << QStringList{"", "several answers"}
            << "Address new drivers: 1 driver got an address; several drivers still share "
               "address 3 (4 rounds of new random addresses did not tell them apart): "
               "\"Readdress all…\", or a power cycle and then \"Address new drivers\", gives "
               "them addresses of their own. Scan bus: 2 found";
    }

    void addressNewDriversRepairsASharedAddress()
    {
        QFETCH(bool, drawTogether);
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, notes);
        QFETCH(QString, line);
        auto drivers = makeSimDrivers({3, 3, -1}, 4);
        if (drawTogether)
            for (int i : {0, 1})
                drivers[i]->setRandomAddress(0x444444, -1);
        BusWindow c(drivers);
        QVERIFY(c.waitConnected());
        QVERIFY(c.open());
        QTRY_VERIFY(c.idle());
        QCOMPARE(c.column(0), QStringList{"3"});
        QCOMPARE(c.column(2), QStringList{"several answers"});
        QVERIFY(c.unaddressedShown());

        QTest::mouseClick(c.button("btnBusAddressNew"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(c.idle(), 10000);
        QCOMPARE(c.line(), line);
        QCOMPARE(c.column(0), addresses);
        QCOMPARE(c.column(2), notes);
        QVERIFY(!c.unaddressedShown());
    }

    // Readdress all asks first and does nothing on No (the default); on Yes
    // it numbers the bus from 0.
    void readdressAllAsksFirst()
    {
        BusWindow c(makeSimDrivers({20, 7}, 6));
        QVERIFY(c.waitConnected());
        QVERIFY(c.open());
        QTRY_VERIFY(c.idle());
        c.tool.clearLog();
        {
            ModalAnswerer answer(QMessageBox::No);
            QTest::mouseClick(c.button("btnBusReaddress"), Qt::LeftButton);
            QCOMPARE(answer.titles, QStringList{"Readdress all"});
            QCOMPARE(answer.defaults, QStringList{"&No"});
        }
        QVERIFY(!c.dialog()->busy());
        QVERIFY(c.tool.frameLog().isEmpty());
        {
            ModalAnswerer answer(QMessageBox::Yes);
            QTest::mouseClick(c.button("btnBusReaddress"), Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(c.idle(), 10000);
        QVector<int> after = shortAddresses(c.tool);
        std::sort(after.begin(), after.end());
        QCOMPARE(after, (QVector<int>{0, 1}));
        QCOMPARE(c.column(0), (QStringList{"0", "1"}));
    }

    // Change address onto one in use is refused; a free one works, and the
    // list and the Driver choice follow; Delete address takes it away.
    void changeAndDeleteFollowTheChoice()
    {
        BusWindow c(makeSimDrivers({3, 12}));
        QVERIFY(c.waitConnected());
        QVERIFY(c.open());
        QTRY_VERIFY(c.idle());
        QVERIFY(!c.button("btnBusChangeAddress")->isEnabled()); // nothing chosen
        int asked = -1;
        int answer = 12;
        c.dialog()->setAddressQuestion([&](QWidget*, int from, int) {
            asked = from;
            return answer;
        });
        c.choose(3);
        QTest::mouseClick(c.button("btnBusChangeAddress"), Qt::LeftButton);
        QTRY_VERIFY(c.idle());
        QCOMPARE(asked, 3);
        QCOMPARE(c.line(), QString("Change address: a driver answers at address 12 already; "
                                   "nothing changed"));
        QCOMPARE(shortAddresses(c.tool), (QVector<int>{3, 12}));

        answer = 40;
        c.choose(3);
        QTest::mouseClick(c.button("btnBusChangeAddress"), Qt::LeftButton);
        QTRY_VERIFY(c.idle());
        QCOMPARE(c.line(), QString("Change address: address 3 is now address 40"));
        QCOMPARE(shortAddresses(c.tool), (QVector<int>{40, 12}));
        QCOMPARE(c.column(0), (QStringList{"12", "40"}));
        QCOMPARE(items(c.get<QComboBox>("comboDriver")),
                 (QStringList{"All (broadcast)", "Address 12", "Address 40"}));

        c.choose(12);
        QTest::mouseClick(c.button("btnBusDeleteAddress"), Qt::LeftButton);
        QTRY_VERIFY(c.idle());
        QCOMPARE(shortAddresses(c.tool), (QVector<int>{40, -1}));
        QCOMPARE(items(c.get<QComboBox>("comboDriver")),
                 (QStringList{"All (broadcast)", "Address 40"}));
    }

    // Identify flashes the chosen driver's lamp and sets its level again.
    void identifyRestoresTheLevel()
    {
        BusWindow c(makeSimDrivers({5}));
        QVERIFY(c.waitConnected());
        QVERIFY(c.open());
        QTRY_VERIFY(c.idle());
        c.tool.withDriverAt(0, [](SimDriver& d) { return d.handleForwardFrame(0x0A, 77); });
        c.choose(5);
        QTest::mouseClick(c.button("btnBusIdentify"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(c.idle(), 10000);
        QCOMPARE(c.line(), QString("Identify: address 5 flashed; back at level 77"));
        QCOMPARE(c.tool.withDriverAt(0, [](SimDriver& d) { return d.arcLevel(); }), 77);
        const QList<QByteArray> frames = toolFrames(c.tool);
        QCOMPARE(frames.count(frame3(0x0B, 0x05, 1)), 20); // 10 s, twice a second
        QCOMPARE(frames.last(), frame3(0x0A, 77, 1));      // DAPC: the level it had
    }

    // The tool vanishes in the middle of addressing: the window's
    // lost-connection Tip, and the bus window has nothing left to do.
    // Program all…: the document into every driver at once, each read
    // back; a driver that missed a setting gets it again by its address,
    // and the table says so for each driver. The window stays responsive
    // while the job runs on the port's worker.
    void programAllWritesEveryDriver()
    {
        BusWindow c(makeSimDrivers({0, 1, 2}));
        QVERIFY(c.waitConnected());
        c.get<QCheckBox>("checkBurst")->setChecked(true);
        QVERIFY(c.open());
        QTRY_VERIFY(c.idle());
        const QString doc = c.dir.filePath("full.json");
        {
            QFile f(doc);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kFullDocument);
        }
        c.answerFiles(doc);
        std::shared_ptr<SimDriver> second = c.tool.driver(1);
        bool writing = false, missed = false;
        c.tool.setFrameSink([&](const SimFrame& f) {
            writing = writing || quint8(f.bytes[0]) == 0xC7;
            if (writing && !missed && f.bytes == frame3(0xFF, 0x90, 1)) {
                missed = true;
                second->setMemory(5, 3, 0); // constantLumen.enabled
            }
        });
        ModalAnswerer answer(QMessageBox::Yes);
        QTest::mouseClick(c.button("btnBusProgramAll"), Qt::LeftButton);
        QVERIFY(c.dialog()->busy());
        QVERIFY(!c.button("btnBusSaveReport")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(c.idle(), 20000);
        c.tool.setFrameSink(nullptr);
        QCOMPARE(answer.titles, QStringList{"Program all"});
        QCOMPARE(answer.defaults, QStringList{"&No"});
        QVERIFY(missed);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(wrongCells(c.tool, i), 0);
        QCOMPARE(c.column(3),
                 (QStringList{"programmed",
                              "programmed; written again by address: constantLumen.enabled",
                              "programmed"}));
        QCOMPARE(c.line(),
                 QString("Program all: 3 of 3 drivers programmed (1 written again by address)"));
        QCOMPARE(c.status(), c.line());
        QVERIFY(c.button("btnBusProgramAll")->isEnabled());
    }

    // A driver of another kind on the bus: nothing written to any, and its
    // row says why.
    void programAllRefusesADriverOfAnotherKind()
    {
        BusWindow c(makeSimDrivers({0, 4}));
        QVERIFY(c.waitConnected());
        c.tool.withDriverAt(1, [](SimDriver& d) {
            d.setDeviceType(1);
            return 0;
        });
        QVERIFY(c.open());
        QTRY_VERIFY(c.idle());
        const QString doc = c.dir.filePath("full.json");
        {
            QFile f(doc);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kFullDocument);
        }
        c.answerFiles(doc);
        const int before = wrongCells(c.tool, 0);
        ModalAnswerer answer(QMessageBox::Yes);
        QTest::mouseClick(c.button("btnBusProgramAll"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(c.idle(), 20000);
        QCOMPARE(wrongCells(c.tool, 0), before);
        QCOMPARE(c.column(3), (QStringList{"not written", "not of this family: its device type "
                                                          "is 1, not 6 (LED modules)"}));
        QCOMPARE(c.line(), QString("Program all refused: not of this family: address 4 (its "
                                   "device type is 1, not 6 (LED modules)); nothing was written"));
        for (const SimFrame& f : c.tool.frameLog())
            QVERIFY(quint8(f.bytes[0]) != 0xC7);
    }

    // An invalid document is refused before anything is sent; No to the
    // question sends nothing either.
    void programAllSendsNothingUnlessAsked()
    {
        BusWindow c(makeSimDrivers({0, 1}));
        QVERIFY(c.waitConnected());
        QVERIFY(c.open());
        QTRY_VERIFY(c.idle());
        const QString bad = c.dir.filePath("bad.json");
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"format": "novira-driver-config", "version": 1, "ntcTriggerPoint": 300})");
        }
        c.answerFiles(bad);
        c.tool.clearLog();
        {
            ModalAnswerer answer;
            QTest::mouseClick(c.button("btnBusProgramAll"), Qt::LeftButton);
            QCOMPARE(answer.titles, QStringList{"Program all"});
            QVERIFY2(answer.texts.value(0).contains("ntcTriggerPoint"),
                     qPrintable(answer.texts.value(0)));
        }
        const QString doc = c.dir.filePath("full.json");
        {
            QFile f(doc);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kFullDocument);
        }
        c.answerFiles(doc);
        {
            ModalAnswerer answer(QMessageBox::No);
            QTest::mouseClick(c.button("btnBusProgramAll"), Qt::LeftButton);
            QCOMPARE(answer.titles.size(), 1);
        }
        QVERIFY(c.idle());
        QVERIFY(c.tool.frameLog().isEmpty());
    }

    // Save report…: the bus report into the chosen file (CSV, or JSON by
    // its name), as novira-cli survey writes it; the table learns the random
    // addresses.
    void saveReportWritesTheFile()
    {
        BusWindow c(makeSimDrivers({2, 5, 5}));
        QVERIFY(c.waitConnected());
        QVERIFY(c.open());
        QTRY_VERIFY(c.idle());
        const QString path = c.dir.filePath("bus.csv");
        c.answerFiles(path);
        QTest::mouseClick(c.button("btnBusSaveReport"), Qt::LeftButton);
        QVERIFY(c.dialog()->busy());
        QTRY_VERIFY_WITH_TIMEOUT(c.idle(), 20000);
        QCOMPARE(c.line(), QString("Report saved: 2 address(es), 1 shared (%1)")
                               .arg(QDir::toNativeSeparators(path)));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(f.readAll()).trimmed().split('\n');
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows[0].startsWith("short_address,shared,random_address,gtin"));
        const QString random = QString("%1").arg(
            c.tool.withDriverAt(0, [](SimDriver& d) { return d.randomAddress(); }), 6, 16,
            QLatin1Char('0'));
        QVERIFY2(rows[1].startsWith("2,false," + random + ",4006584012345,1,1.2"),
                 qPrintable(rows[1]));
        QVERIFY(rows[2].startsWith("5,true,,"));
        QCOMPARE(c.column(1), (QStringList{random, ""}));

        const QString json = c.dir.filePath("bus.json");
        c.answerFiles(json);
        QTest::mouseClick(c.button("btnBusSaveReport"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(c.idle(), 20000);
        QFile j(json);
        QVERIFY(j.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(j.readAll()).object();
        QCOMPARE(o.value("drivers").toArray().size(), 2);
        QCOMPARE(o.value("port").toString(), c.portName);
    }

    void lostConnectionEndsTheWork()
    {
        BusWindow c(makeSimDrivers({-1, -1}, 8));
        QVERIFY(c.waitConnected());
        QVERIFY(c.open());
        QTRY_VERIFY(c.idle());
        SimFault vanish;
        vanish.kind = SimFault::Vanish;
        vanish.match = [](const SimFrame& f) {
            return f.bytes.size() == 3 && quint8(f.bytes.at(0)) == 0xB7; // PROGRAM SHORT ADDRESS
        };
        c.tool.addFault(vanish);
        ModalAnswerer answer;
        QTest::mouseClick(c.button("btnBusAddressNew"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(answer.texts, QStringList{"Connection has been lost!"}, 10000);
        QCOMPARE(c.line(), QString("Connection has been lost!"));
        QVERIFY(c.idle());
        for (const char* name : {"btnBusScan", "btnBusAddressNew", "btnBusReaddress"})
            QVERIFY2(!c.button(name)->isEnabled(), name);
        QVERIFY(!c.window->findChild<QAction*>("actionScanBus")->isEnabled());
        QVERIFY(WorkerThread::waitForAll(5000));
    }
};

QTEST_MAIN(TestBusDialog)
#include "tst_busdialog.moc"

// The "DALI settings" window: opened from the tool bar, it reads the chosen
// driver's standard settings, writes back only what the user changed, and
// follows the main window's Driver choice.
#include "sim/simbus.h"
#include "support/testsupport.h"
#include "tst_cli_support.h"
#include "windows/dalisettings/dalisettingsdialog.h"
#include "windowsupport/connectedwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolBar>
#include <QtTest>

namespace {

struct DaliWindow : ConnectedWindow
{
    using ConnectedWindow::ConnectedWindow;

    DaliSettingsDialog* open()
    {
        window->findChild<QAction*>("actionDaliSettings")->trigger();
        return dialog();
    }
    QDialog* programDialog() const { return get<QDialog>("dlgProgramDriver"); }
    QString programStatus() const
    {
        return programDialog()->findChild<QLabel*>("labelProgramStatus")->text();
    }
    QStringList column(int c) const
    {
        auto* t = programDialog()->findChild<QTableWidget*>("tableSettings");
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r)
            out << t->item(r, c)->text();
        return out;
    }
    // Program driver… with a document, compared with the driver.
    QPushButton* program(const QByteArray& content)
    {
        const QString path = dir.filePath("document.json");
        if (!writeFileIn(QDir(dir.path()), "document.json", content).size())
            return nullptr;
        window->setDocumentFileQuestions([](QWidget*, const QString&) { return QString(); },
                                         [path](QWidget*, const QString&) { return path; });
        QToolBar* bar = get<QToolBar>("toolBar");
        QTest::mouseClick(bar->widgetForAction(get<QAction>("actionProgramDriver")),
                          Qt::LeftButton);
        return programDialog() ? programDialog()->findChild<QPushButton*>("btnProgram") : nullptr;
    }
    DaliSettingsDialog* dialog() const
    {
        return window->findChild<DaliSettingsDialog*>("dlgDaliSettings");
    }
    template <typename T> T* field(const char* name) const { return dialog()->findChild<T*>(name); }
    QString line() const { return field<QLabel>("labelDaliProgress")->text(); }
    bool idle() const { return dialog() && !dialog()->busy(); }
    void press(const char* name) { QTest::mouseClick(field<QPushButton>(name), Qt::LeftButton); }
    // Scans from the tool bar and chooses short address a in the Driver choice.
    bool choose(int a)
    {
        window->findChild<QAction*>("actionScanBus")->trigger();
        auto* box = get<QComboBox>("comboDriver");
        QElapsedTimer t;
        t.start();
        while (box->findData(a) < 0 && t.elapsed() < 20000)
            QTest::qWait(10);
        if (box->findData(a) < 0)
            return false;
        box->setCurrentIndex(box->findData(a));
        return window->target() == DaliTarget::shortAddress(a);
    }
};

// A driver with settings other than the defaults.
void known(SimDriver& d)
{
    d.setPhysicalMinimum(20);
    d.setMaxLevel(230);
    d.setPowerOnLevel(255);
    d.setSystemFailureLevel(100);
    d.setFadeTime(4);            // 2.0 s
    d.setFadeRate(9);            // 22.4 steps/s
    d.setExtendedFadeTime(0x1E); // 1.5 s
    d.setGroups(0x8002);         // groups 1 and 15
    d.setSceneLevel(3, 100);
}

} // namespace

class TestDaliSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    // Read all shows the driver's values; Write changed then sends exactly
    // the three settings the user changed, as the tool's pairs, and reads
    // those three back.
    void readAllThenWriteChanged()
    {
        DaliWindow c(makeSimDrivers({7}));
        c.tool.withDriver([](SimDriver& d) {
            known(d);
            return 0;
        });
        QVERIFY(c.waitConnected());
        auto* action = c.get<QAction>("actionDaliSettings");
        QVERIFY(action->isEnabled());
        QVERIFY(!action->icon().pixmap(24, 24).isNull());
        QVERIFY(c.choose(7));
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Scan bus: 1 found"), 20000);
        c.tool.clearLog();

        QVERIFY(c.open());
        QVERIFY(!c.dialog()->isModal());
        QTRY_VERIFY(c.idle());
        QCOMPARE(c.field<QLabel>("labelDaliDriver")->text(), QString("Driver: address 7"));
        QCOMPARE(c.line(), QString("Read all: the settings of the driver at address 7 are shown"));
        // 26 queries, each to address 7 in mode 3.
        const QList<QByteArray> read = toolFrames(c.tool);
        QCOMPARE(read.size(), 26);
        for (const QByteArray& f : read)
            QVERIFY2(quint8(f[0]) == 15 && quint8(f[2]) == 3, f.toHex().constData());
        QCOMPARE(c.field<QSpinBox>("spinMaxLevel")->value(), 230);
        QCOMPARE(c.field<QSpinBox>("spinMinLevel")->value(), 20);
        QCOMPARE(c.field<QSpinBox>("spinPowerOnLevel")->text(), QString("mask"));
        QCOMPARE(c.field<QSpinBox>("spinSystemFailureLevel")->value(), 100);
        QCOMPARE(c.field<QLabel>("labelPhysicalMinimum")->text(), QString("20"));
        QCOMPARE(c.field<QComboBox>("comboFadeTime")->currentText(), QString("2.0 s"));
        QCOMPARE(c.field<QComboBox>("comboFadeRate")->currentText(), QString("22.4 steps/s"));
        QCOMPARE(c.field<QComboBox>("comboExtendedFadeTime")->currentText(), QString("1.5 s"));
        for (int g = 0; g < 16; ++g)
            QCOMPARE(c.field<QCheckBox>(qPrintable(QString("checkGroup%1").arg(g)))->isChecked(),
                     g == 1 || g == 15);
        for (int s = 0; s < 16; ++s)
            QCOMPARE(c.field<QCheckBox>(qPrintable(QString("checkScene%1").arg(s)))->isChecked(),
                     s == 3);
        QCOMPARE(c.field<QSpinBox>("spinScene3")->value(), 100);
        QVERIFY(!c.field<QPushButton>("btnDaliWriteChanged")->isEnabled()); // nothing changed

        // The user changes three settings, and changes a fourth back.
        c.field<QSpinBox>("spinMaxLevel")->setValue(200);
        c.field<QCheckBox>("checkGroup4")->setChecked(true);
        c.field<QCheckBox>("checkScene3")->setChecked(false);
        c.field<QComboBox>("comboFadeRate")->setCurrentIndex(0);
        c.field<QComboBox>("comboFadeRate")->setCurrentText("22.4 steps/s");
        QVERIFY(c.field<QPushButton>("btnDaliWriteChanged")->isEnabled());
        c.tool.clearLog();
        c.press("btnDaliWriteChanged");
        QTRY_VERIFY(c.idle());
        QCOMPARE(c.line(), QString("Wrote and verified 3 settings"));
        QCOMPARE(c.status(), c.line());
        QCOMPARE(toolFrames(c.tool),
                 (QList<QByteArray>{frame3(0xA3, 200, 1), frame3(15, 0x2A, 2), frame3(15, 0x2A, 1),
                                    frame3(15, 0x64, 2), frame3(15, 0x64, 1), frame3(15, 0x53, 2),
                                    frame3(15, 0x53, 1), frame3(15, 0xA1, 3), frame3(15, 0xC0, 3),
                                    frame3(15, 0xB3, 3)}));
        const QVector<int> now = c.tool.withDriver([](SimDriver& d) {
            return QVector<int>{d.maxLevel(), d.groups(), d.sceneLevel(3), d.fadeRate()};
        });
        QCOMPARE(now, (QVector<int>{200, 0x8012, 255, 9}));
        QVERIFY(!c.field<QPushButton>("btnDaliWriteChanged")->isEnabled());
    }

    // A minimum below the physical minimum is refused before anything is
    // sent; the window follows the Driver choice; without a connection
    // nothing can start.
    void refusesAMinimumBelowThePhysicalMinimumAndFollowsTheChoice()
    {
        DaliWindow c(makeSimDrivers({3, 5}));
        c.tool.withDriverAt(0, [](SimDriver& d) {
            known(d);
            return 0;
        });
        c.tool.withDriverAt(1, [](SimDriver& d) {
            d.setMaxLevel(111);
            return 0;
        });
        QVERIFY(c.waitConnected());
        QVERIFY(c.choose(3));
        QTRY_VERIFY(c.status().startsWith("Scan bus:"));
        QVERIFY(c.open());
        QTRY_VERIFY(c.idle());
        QCOMPARE(c.field<QSpinBox>("spinMaxLevel")->value(), 230);
        c.field<QSpinBox>("spinMinLevel")->setValue(10);
        c.tool.clearLog();
        c.press("btnDaliWriteChanged");
        QCOMPARE(c.line(), QString("Write refused: the minimum level 10 is below the driver's "
                                   "physical minimum 20; nothing was sent"));
        QVERIFY(c.tool.frameLog().isEmpty());
        QCOMPARE(c.tool.withDriverAt(0, [](SimDriver& d) { return d.minLevel(); }), 20);

        // Another driver chosen: the window reads it at once.
        auto* box = c.get<QComboBox>("comboDriver");
        box->setCurrentIndex(box->findData(5));
        QCOMPARE(c.field<QLabel>("labelDaliDriver")->text(), QString("Driver: address 5"));
        QTRY_VERIFY(c.idle() && c.field<QSpinBox>("spinMaxLevel")->isEnabled());
        QCOMPARE(c.field<QSpinBox>("spinMaxLevel")->value(), 111);
        QVERIFY(!c.field<QPushButton>("btnDaliWriteChanged")->isEnabled());

        c.ports.set({});
        QTRY_COMPARE(c.status(), QString("Disconnected"));
        QVERIFY(!c.get<QAction>("actionDaliSettings")->isEnabled());
        QVERIFY(!c.field<QPushButton>("btnDaliReadAll")->isEnabled());
        QVERIFY(!c.field<QSpinBox>("spinMaxLevel")->isEnabled());
        QCOMPARE(c.line(), QString("Not connected"));
    }
    // Program driver… programs a document's dali group with its memory
    // settings: the rows show what changes, only that is sent and read
    // back; a minimum below the physical minimum sends nothing at all.
    void programDriverWritesTheDaliGroup()
    {
        DaliWindow c;
        c.tool.withDriver([](SimDriver& d) {
            d.setPhysicalMinimum(20);
            d.setGroups(0x0001);
            return 0;
        });
        QVERIFY(c.waitConnected());
        QPushButton* program = c.program(R"({"format": "novira-driver-config", "version": 1,
            "busPower": "disable",
            "dali": {"minLevel": 20, "fadeRate": 2.8, "groups": {"0": true, "2": true}}})");
        QVERIFY(program);
        QTRY_VERIFY2_WITH_TIMEOUT(program->isEnabled(), qPrintable(c.programStatus()), 20000);
        QCOMPARE(c.column(0), (QStringList{"busPower", "dali.minLevel", "dali.fadeRate",
                                           "dali.groups.0", "dali.groups.2"}));
        QCOMPARE(c.column(1),
                 (QStringList{"enable", "20", "44.7 steps/s", "member", "not a member"}));
        QCOMPARE(c.column(3),
                 (QStringList{"changes", "unchanged", "changes", "unchanged", "changes"}));
        c.tool.clearLog();
        QTest::mouseClick(program, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c.programStatus(),
                                  QString("Programmed and verified 1 locations and 2 DALI "
                                          "settings."),
                                  20000);
        const QList<QByteArray> frames = toolFrames(c.tool);
        QVERIFY(frames.contains(frame3(0xFF, 0x2F, 2)) && frames.contains(frame3(0xFF, 0x62, 1)));
        QVERIFY(!frames.contains(frame3(0xFF, 0x2B, 2))); // the minimum did not change
        QCOMPARE(c.column(4), (QStringList{"written and verified", "not written (unchanged)",
                                           "written and verified", "not written (unchanged)",
                                           "written and verified"}));
        QCOMPARE(c.tool.withDriver([](SimDriver& d) {
            return QVector<int>{d.fadeRate(), d.groups()};
        }),
                 (QVector<int>{15, 0x0005}));
        c.programDialog()->close();
        QTRY_VERIFY(!c.programDialog());

        program = c.program(R"({"format": "novira-driver-config", "version": 1,
            "busPower": "enable", "dali": {"minLevel": 10}})");
        QVERIFY(program);
        QTRY_VERIFY_WITH_TIMEOUT(program->isEnabled(), 20000);
        c.tool.clearLog();
        QTest::mouseClick(program, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c.programStatus(),
                                  QString("Programming refused: dali.minLevel: 10 is below the "
                                          "driver's physical minimum 20 (the driver would store "
                                          "20); nothing was sent."),
                                  20000);
        QVERIFY(c.tool.frameLog().isEmpty());
        QCOMPARE(c.column(4), (QStringList{"not written", "not written"}));
    }
};

QTEST_MAIN(TestDaliSettingsDialog)
#include "tst_dalisettingsdialog.moc"

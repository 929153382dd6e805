// Read driver… and Program driver… from the main window's tool bar, over the
// simulated tool and driver.
#include "cli/cli.h"
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/driverconfig/configsettings.h"
#include "protocol/link/framemeaning.h"
#include "protocol/uart_drv/workerthread.h"
#include "sim/simbus.h"
#include "sim/simfaultrule.h"
#include "support/fulldocument.h"
#include "support/testsupport.h"
#include "windows/driverdocument/programoutcome.h"
#include "windowsupport/connectedwindow.h"
#include "windowsupport/modalanswerer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <thread>

namespace {

QJsonObject json(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// The document without the operating time, which runs on.
QJsonObject withoutOperatingTime(QJsonObject doc)
{
    QJsonObject clo = doc.value(QStringLiteral("constantLumen")).toObject();
    clo.remove(QStringLiteral("operatingSeconds"));
    doc.insert(QStringLiteral("constantLumen"), clo);
    return doc;
}

QByteArray fileContent(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// What `novira-cli read` prints for the driver served on this port.
QByteArray cliRead(const QString& port)
{
    QString out, err;
    QTextStream o(&out), e(&err);
    const int code = cli::runCli({"novira-cli", "read", "--port", port}, o, e);
    o.flush();
    return code == 0 ? out.toUtf8() : QByteArray();
}

QStringList column(QTableWidget* t, int col)
{
    QStringList texts;
    for (int row = 0; row < t->rowCount(); ++row)
        texts << t->item(row, col)->text();
    return texts;
}

// The window with its file questions answered by the test.
struct DocumentWindow : ConnectedWindow
{
    explicit DocumentWindow(
        QVector<std::shared_ptr<SimDriver>> drivers = {std::make_shared<SimDriver>()})
        : ConnectedWindow(std::move(drivers))
    {
        window->setDocumentFileQuestions(
            [this](QWidget*, const QString& proposed) {
                saveQuestions << proposed;
                return savePath;
            },
            [this](QWidget*, const QString&) { return openPath; });
    }
    QAction* action(const char* name) const { return get<QAction>(name); }
    // Presses the tool button of an action, as a person does.
    void press(const char* name)
    {
        QToolBar* bar = get<QToolBar>("toolBar");
        QTest::mouseClick(bar->widgetForAction(action(name)), Qt::LeftButton);
    }
    QProgressDialog* readProgress() const { return get<QProgressDialog>("dlgReadDriver"); }
    // Locations read so far, or -1 once the read has ended.
    int readDone() const { return readProgress() ? readProgress()->value() : -1; }
    QDialog* programDialog() const { return get<QDialog>("dlgProgramDriver"); }
    QTableWidget* table() const
    {
        return programDialog()->findChild<QTableWidget*>("tableSettings");
    }
    QString programStatus() const
    {
        return programDialog()->findChild<QLabel*>("labelProgramStatus")->text();
    }
    QString document(const char* name, const QByteArray& content)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        return writeFile(path, content) ? path : QString();
    }

    QString savePath;
    QString openPath;
    QStringList saveQuestions;
};

constexpr int kLong = 120000; // ms, for a whole read or program

enum Col
{
    kSetting,
    kDriverNow,
    kDocument,
    kChanges,
    kOutcome
};

const QByteArray kPartial = R"({"format": "novira-driver-config", "version": 1,
    "busPower": "enable", "ntcTriggerPoint": 100,
    "outputCurrent": {"ch1": 2000, "ch2": 1500},
    "timerDim": {"midnightShift": 45}})";

} // namespace

class TestDriverDocument : public QObject
{
    Q_OBJECT

private slots:
    void actionsOnTheToolBarWhileConnected()
    {
        DocumentWindow c;
        QToolBar* bar = c.get<QToolBar>("toolBar");
        QStringList names;
        for (QAction* a : bar->actions())
            names << a->objectName();
        QCOMPARE(names, (QStringList{"actionSave", "actionLoad", "actionReadDriver",
                                     "actionProgramDriver", "separatorDriver", "actionDriverChoice",
                                     "actionDriverInfo", "actionScanBus", "actionDaliSettings"}));
        QCOMPARE(c.action("actionReadDriver")->text(), QString("Read driver…"));
        QCOMPARE(c.action("actionProgramDriver")->text(), QString("Program driver…"));
        for (const char* name : {"actionReadDriver", "actionProgramDriver"}) {
            QVERIFY(!c.action(name)->icon().pixmap(24, 24).isNull());
            QCOMPARE(c.action(name)->font().bold(), true);
            QVERIFY2(!c.action(name)->isEnabled(), name); // Disconnected
        }
        QVERIFY(c.action("actionSave")->isEnabled());
        QVERIFY(c.waitConnected(20000));
        for (const char* name : {"actionReadDriver", "actionProgramDriver"})
            QVERIFY2(c.action(name)->isEnabled(), name);
        // Everything fits in one row: no extension button, every tool button
        // and the driver choice inside the bar, the bar and the bottom row
        // inside the window.
        for (QAction* a : bar->actions()) {
            if (a->isSeparator())
                continue;
            QWidget* w = bar->widgetForAction(a);
            QVERIFY2(w && w->isVisible(), qPrintable(a->objectName()));
            QVERIFY2(bar->rect().contains(w->geometry()), qPrintable(a->objectName()));
        }
        auto* extension = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
        QVERIFY(!extension || !extension->isVisible());
        for (QWidget* w : {static_cast<QWidget*>(bar), c.get<QWidget>("btnOption")})
            QVERIFY(
                c.window->rect().contains(QRect(w->mapTo(c.window.get(), QPoint()), w->size())));
        QCOMPARE(c.get<QComboBox>("comboDriver")->currentText(), QString("All (broadcast)"));
    }

    void readDriverSavesWhatTheCommandLineReads()
    {
        DocumentWindow c;
        c.setMemory(3, 7, 0x05); // ch2 1500 mA
        c.setMemory(3, 8, 0xDC);
        c.setMemory(5, 3, 1);
        c.setMemory(6, 3, 2);
        c.setMemory(4, 11, 95);
        QVERIFY(c.waitConnected(20000));
        c.savePath = c.dir.filePath("first"); // no suffix: .json is added
        c.tool.clearLog();
        // The read is held at its second location's last frame (after the
        // presence query and one location).
        FrameGate gate(c.tool, 1 + 3 + 3);
        c.press("actionReadDriver");
        QVERIFY(c.readProgress() && c.readProgress()->isVisible());
        QVERIFY(!c.readProgress()->isModal());

        // Meanwhile the window answers, and another read takes its turn on the port.
        auto* otpRead = c.get<QPushButton>("btnOTPRead");
        c.get<QLineEdit>("lineEditHighOTP")->setText("0");
        QVERIFY(gate.waitReached());
        QTest::mouseClick(otpRead, Qt::LeftButton);
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(c.get<QLineEdit>("lineEditHighOTP")->text(), QString("95"),
                                  kLong);
        // Its first location came between the driver's second and third.
        QCOMPARE(toolFrames(c.tool).mid(7, 3), readSequenceFrames(4, 11));

        // Saved. (The status line is no witness here: the OTP read's own
        // ending may come after the save and take the line, path and all.)
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(c.dir.filePath("first.json")), kLong);
        QTRY_VERIFY(!c.readProgress());
        QCOMPARE(c.saveQuestions.size(), 1);
        // Named as novira-cli read --output-dir names it.
        QCOMPARE(QFileInfo(c.saveQuestions.first()).fileName(),
                 QString("4006584012345-00000001.json"));

        // The same driver through novira-cli, on a second line to it.
        SimInProcess second(c.tool.driver());
        QVERIFY(second.start());
        QVERIFY(QFile::exists(c.dir.filePath("first.json")));
        const QJsonObject window = json(fileContent(c.dir.filePath("first.json")));
        const QJsonObject cli = json(cliRead(second.portName()));
        QVERIFY(!cli.isEmpty());
        QCOMPARE(withoutOperatingTime(window), withoutOperatingTime(cli));
        QCOMPARE(window.value("ntcTriggerPoint").toInt(), 95);
        QVERIFY(window.value("constantLumen").toObject().contains("operatingSeconds"));
    }

    // A broadcast read on a bus of several drivers, behind a tool that hands
    // a collision over as a garbled byte with a good status: stopped before
    // any location, and the status line says how to reach one driver.
    void readDriverOnABusOfSeveral()
    {
        DocumentWindow c(makeSimDrivers({3, 12}));
        c.tool.setGarbledCollisions(true);
        QVERIFY(c.waitConnected(20000));
        c.savePath = c.dir.filePath("never.json");
        c.press("actionReadDriver");
        QTRY_COMPARE_WITH_TIMEOUT(c.status(),
                                  QString("Read driver: several drivers answered at once; scan the "
                                          "bus and choose one driver"),
                                  5000);
        QVERIFY(c.saveQuestions.isEmpty());
        QCOMPARE(toolFrames(c.tool),
                 (QList<QByteArray>{frame3(0xFF, 0x90, 1), frame3(0xFF, 0x91, 3)}));
    }

    void cancelMidReadWritesNoFile()
    {
        DocumentWindow c;
        QVERIFY(c.waitConnected(20000));
        c.savePath = c.dir.filePath("never.json");
        c.tool.clearLog();
        FrameGate gate(c.tool, 1 + 3 * 3); // held at the third location's last frame
        c.press("actionReadDriver");
        QVERIFY(gate.waitReached());
        QVERIFY(c.readProgress());
        QPushButton* cancel = c.readProgress()->findChild<QPushButton*>();
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Read driver cancelled"), 5000);
        QVERIFY(c.saveQuestions.isEmpty());
        QVERIFY(!QFile::exists(c.savePath));
        // Ended between locations, long before the 47 of a whole read.
        const int reads = toolFrames(c.tool).count(frame3(0xFF, 0xC5, 3));
        QVERIFY2(reads >= 3 && reads < 20, qPrintable(QString::number(reads)));
        QVERIFY(c.action("actionReadDriver")->isEnabled());
    }

    void programShowsTheChangesAndWritesOnlyThem_data()
    {
        QTest::addColumn<bool>("writeAll");
        QTest::addColumn<QList<QByteArray>>("expected"); // frames after the comparison
        const QByteArray recall = frame3(0xFF, 0x05, 1);
        QList<QByteArray> changed = QList<QByteArray>{recall} + writeSequenceFrames(3, 7, 0x05) +
                                    writeSequenceFrames(3, 8, 0xDC) +
                                    writeSequenceFrames(6, 16, 45) + readSequenceFrames(3, 7) +
                                    readSequenceFrames(3, 8) + readSequenceFrames(6, 16);
        QTest::newRow("changes only") << false << changed;
        QList<QByteArray> all = writeSequenceFrames(201, 6, 1) + writeSequenceFrames(4, 11, 100) +
                                writeSequenceFrames(4, 13, 110) + QList<QByteArray>{recall} +
                                writeSequenceFrames(3, 4, 0x07) + writeSequenceFrames(3, 5, 0xD0) +
                                writeSequenceFrames(3, 7, 0x05) + writeSequenceFrames(3, 8, 0xDC) +
                                writeSequenceFrames(6, 16, 45);
        for (auto cell :
             {std::pair{201, 6}, {4, 11}, {4, 13}, {3, 4}, {3, 5}, {3, 7}, {3, 8}, {6, 16}})
            all += readSequenceFrames(cell.first, cell.second);
        QTest::newRow("all, by the check box") << true << all;
    }

    void programShowsTheChangesAndWritesOnlyThem()
    {
        QFETCH(bool, writeAll);
        QFETCH(QList<QByteArray>, expected);
        DocumentWindow c;
        QVERIFY(c.waitConnected(20000));
        c.openPath = c.document("partial.json", kPartial);
        c.tool.clearLog();
        c.press("actionProgramDriver");
        QVERIFY(c.programDialog() && c.programDialog()->isVisible());
        QVERIFY(!c.programDialog()->isModal());
        auto* program = c.programDialog()->findChild<QPushButton*>("btnProgram");
        QTRY_VERIFY2_WITH_TIMEOUT(program->isEnabled(), qPrintable(c.programStatus()), kLong);

        // Only what the document holds was read, once one driver said it is there.
        QList<QByteArray> compared{frame3(0xFF, 0x91, 3)};
        for (auto cell :
             {std::pair{201, 6}, {4, 11}, {4, 13}, {3, 4}, {3, 5}, {3, 7}, {3, 8}, {6, 16}})
            compared += readSequenceFrames(cell.first, cell.second);
        QCOMPARE(toolFrames(c.tool), compared);

        QTableWidget* t = c.table();
        QCOMPARE(column(t, kSetting),
                 (QStringList{"busPower", "ntcTriggerPoint", "outputCurrent.ch1",
                              "outputCurrent.ch2", "timerDim.midnightShift"}));
        QCOMPARE(column(t, kDriverNow),
                 (QStringList{"enable", "100 ℃", "2000 mA", "2000 mA", "0 min"}));
        QCOMPARE(column(t, kDocument),
                 (QStringList{"enable", "100 ℃", "2000 mA", "1500 mA", "45 min"}));
        QCOMPARE(column(t, kChanges),
                 (QStringList{"unchanged", "unchanged", "unchanged", "changes", "changes"}));

        c.programDialog()->findChild<QCheckBox*>("checkWriteAll")->setChecked(writeAll);
        c.tool.clearLog();
        QTest::mouseClick(program, Qt::LeftButton);
        QVERIFY(!program->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(
            c.programStatus(),
            QString("Programmed and verified %1 locations.").arg(writeAll ? 8 : 3), kLong);
        QCOMPARE(toolFrames(c.tool), expected);
        const QString verified = "written and verified";
        const QString skipped = "not written (unchanged)";
        QCOMPARE(column(t, kOutcome),
                 writeAll ? QVector<QString>(5, verified).toList()
                          : (QStringList{skipped, skipped, skipped, verified, verified}));
        QCOMPARE(c.memory(3, 7), 0x05);
        QCOMPARE(c.memory(6, 16), 45);
        // The window's own fields are left as they were.
        QCOMPARE(c.get<QLineEdit>("lineEditCurrent")->text(), QString("2000"));
        QCOMPARE(c.status(), QString("Driver programmed and verified"));
    }

    // Compare only (in the menu of Program driver…'s arrow): the same reading
    // and table, no Program button, and nothing written.
    void compareOnlyShowsTheTableAndWritesNothing()
    {
        DocumentWindow c;
        QVERIFY(c.waitConnected(20000));
        c.openPath = c.document("partial.json", kPartial);
        c.tool.clearLog();
        QAction* compare =
            c.action("actionProgramDriver")->menu()->findChild<QAction*>("actionCompareDriver");
        QVERIFY(compare);
        QCOMPARE(compare->text(), QString("Compare only…"));
        compare->trigger();
        QVERIFY(c.programDialog() && c.programDialog()->isVisible());
        QCOMPARE(c.programDialog()->windowTitle(), QString("Compare driver - partial.json"));
        QTRY_COMPARE_WITH_TIMEOUT(
            c.programStatus(),
            QString("2 of 5 settings differ from the document; nothing was written."), kLong);
        QCOMPARE(c.status(), QString("Compare driver: 2 setting(s) differ"));
        QTableWidget* t = c.table();
        QCOMPARE(column(t, kDriverNow),
                 (QStringList{"enable", "100 ℃", "2000 mA", "2000 mA", "0 min"}));
        QCOMPARE(column(t, kDocument),
                 (QStringList{"enable", "100 ℃", "2000 mA", "1500 mA", "45 min"}));
        QCOMPARE(column(t, kChanges),
                 (QStringList{"unchanged", "unchanged", "unchanged", "changes", "changes"}));
        for (const char* name : {"btnProgram", "checkWriteAll"})
            QVERIFY2(!c.programDialog()->findChild<QWidget*>(name)->isVisible(), name);
        QVERIFY(WorkerThread::waitForAll(0));
        for (const SimFrame& f : c.tool.frameLog())
            QVERIFY2(!framemeaning::toolFrame(f.bytes).contains("WRITE MEMORY"),
                     qPrintable(framemeaning::toolFrame(f.bytes)));
        QCOMPARE(c.memory(3, 7), 0x07);
        QCOMPARE(c.memory(6, 16), 0);
    }

    // At the size the dialog opens with, every column is in view, before and
    // after programming; a cell cut short has its whole text in its tool tip.
    void everyColumnInViewWithCutCellsInTheirTips()
    {
        DocumentWindow c;
        QVERIFY(c.waitConnected(20000));
        SimFault store;
        store.kind = SimFault::StoreOther;
        store.value = 99;
        store.match = SimFault::writeTo(6, 16);
        c.tool.addFault(store);
        c.openPath = c.document("full.json", kFullDocument);
        c.press("actionProgramDriver");
        auto* program = c.programDialog()->findChild<QPushButton*>("btnProgram");
        QTRY_VERIFY2_WITH_TIMEOUT(program->isEnabled(), qPrintable(c.programStatus()), kLong);
        QTableWidget* t = c.table();
        int cut = 0;
        checkColumnsInView(t, "compared", cut);
        if (QTest::currentTestFailed())
            return;
        QTest::mouseClick(program, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(c.programStatus().startsWith("Programmed 44 locations"), kLong);
        const QString differs = "differs at bank 6, location 16: written 30, read back 99";
        QVERIFY(column(t, kOutcome).contains(differs));
        checkColumnsInView(t, "programmed", cut);
        if (QTest::currentTestFailed())
            return;
        // The narrowest the dialog goes: the long cells are cut, whole in their tips.
        QDialog* dialog = c.programDialog();
        dialog->resize(dialog->minimumSizeHint().width(), dialog->height());
        QTRY_COMPARE(dialog->width(), dialog->minimumSizeHint().width());
        checkColumnsInView(t, "programmed, narrow", cut);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(cut > 0);
        const int row = column(t, kOutcome).indexOf(differs);
        QCOMPARE(t->item(row, kOutcome)->toolTip(), differs);
    }

    void verifyDifferenceShownOnItsRow()
    {
        DocumentWindow c;
        QVERIFY(c.waitConnected(20000));
        SimFault store;
        store.kind = SimFault::StoreOther;
        store.value = 99;
        store.match = SimFault::writeTo(4, 13);
        c.tool.addFault(store);
        c.openPath = c.document("ntc.json", R"({"format": "novira-driver-config", "version": 1,
            "busPower": "disable", "ntcTriggerPoint": 95, "outputCurrent": {"ch3": 1000}})");
        c.press("actionProgramDriver");
        auto* program = c.programDialog()->findChild<QPushButton*>("btnProgram");
        QTRY_VERIFY2_WITH_TIMEOUT(program->isEnabled(), qPrintable(c.programStatus()), kLong);
        QTest::mouseClick(program, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c.programStatus(),
                                  QString("Programmed 5 locations; 1 read back different."), kLong);
        QCOMPARE(column(c.table(), kOutcome),
                 (QStringList{"written and verified",
                              "differs at bank 4, location 13: written 105, read back 99",
                              "written and verified"}));
        QCOMPARE(c.status(), QString("Program driver: 1 location(s) differ"));
    }

    void writeFailureVerifiesWhatWasWritten()
    {
        DocumentWindow c;
        QVERIFY(c.waitConnected(20000));
        SimFault silent;
        silent.kind = SimFault::NoReply;
        silent.times = -1;
        silent.match = SimFault::writeTo(6, 16);
        c.tool.addFault(silent);
        c.openPath = c.document("partial.json", kPartial);
        c.press("actionProgramDriver");
        auto* program = c.programDialog()->findChild<QPushButton*>("btnProgram");
        QTRY_VERIFY2_WITH_TIMEOUT(program->isEnabled(), qPrintable(c.programStatus()), kLong);
        c.tool.clearLog();
        QTest::mouseClick(program, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Program driver failed"), kLong);
        QVERIFY2(c.programStatus().startsWith("Programming failed at bank 6, location 16: ") &&
                     c.programStatus().endsWith(
                         "the 2 locations written before it were read back, 0 different."),
                 qPrintable(c.programStatus()));
        const QString skipped = "not written (unchanged)";
        QCOMPARE(column(c.table(), kOutcome),
                 (QStringList{skipped, skipped, skipped, "written and verified",
                              "failed at bank 6, location 16"}));
        // The two written locations were read back, after the failed write.
        const QList<QByteArray> frames = toolFrames(c.tool);
        QCOMPARE(frames.mid(frames.size() - 6),
                 readSequenceFrames(3, 7) + readSequenceFrames(3, 8));
        QVERIFY(c.get<QPushButton>("btnOTPWrite")->isEnabled()); // still Connected
    }

    // A passing glitch in each phase (the compare read, a write, the
    // verification read) is tried again: programmed and verified, the
    // retries named.
    void passingGlitchesAreTriedAgain()
    {
        DocumentWindow c;
        QVERIFY(c.waitConnected(20000));
        for (const char* rule :
             {"silent@read:4:11x1", "status=3@write:6:16x1", "silent@read:3:7x2"})
            c.tool.addFault(*parseFaultRule(QString::fromLatin1(rule)));
        c.openPath = c.document("partial.json", kPartial);
        c.press("actionProgramDriver");
        auto* program = c.programDialog()->findChild<QPushButton*>("btnProgram");
        QTRY_VERIFY2_WITH_TIMEOUT(program->isEnabled(), qPrintable(c.programStatus()), kLong);
        QTest::mouseClick(program, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(
            c.programStatus(), QString("Programmed and verified 3 locations (4 retries)."), kLong);
        QCOMPARE(c.memory(3, 7), 0x05);
        QCOMPARE(c.memory(6, 16), 45);
    }

    void invalidDocumentListsItsErrorsAndSendsNothing()
    {
        DocumentWindow c;
        QVERIFY(c.waitConnected(20000));
        c.openPath = c.document("bad.json", R"({"format": "novira-driver-config", "version": 1,
            "busPowr": "enable", "outputCurrent": {"ch1": 1000, "ch3": 2500}})");
        c.tool.clearLog();
        ModalAnswerer answer;
        c.press("actionProgramDriver");
        QCOMPARE(answer.titles, QStringList{"Program driver"});
        const QString text = answer.texts.value(0);
        QVERIFY2(text.contains("bad.json has 2 error(s); nothing was sent to the driver."),
                 qPrintable(text));
        QVERIFY(text.contains("\nbusPowr: unknown key"));
        QVERIFY(text.contains("\noutputCurrent.ch3: 2500 is outside 700..2000"));
        QVERIFY(!c.programDialog());
        QVERIFY(WorkerThread::waitForAll(0));
        QVERIFY(c.tool.frameLog().isEmpty());
        QCOMPARE(c.status(), QString("Program driver: invalid document"));
    }

    // "Burst" is off in a new window. Checked in Read driver…'s menu, the read
    // goes bank by bank and Program driver… starts with its own box checked
    // (cleared there, it is cleared for Read driver… too): its comparison,
    // write and read-back go in bursts.
    void burstChoiceKeptForTheSession()
    {
        DocumentWindow c;
        QVERIFY(c.waitConnected(20000));
        auto* readBurst = c.action("actionReadDriver")->menu()->findChild<QCheckBox*>("checkBurst");
        QVERIFY(readBurst);
        QVERIFY(!readBurst->isChecked());
        readBurst->click();

        c.savePath = c.dir.filePath("burst.json");
        c.tool.clearLog();
        c.press("actionReadDriver");
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Driver configuration saved"), kLong);
        // The file's path is in the status line's tool tip.
        QVERIFY(
            c.get<QLabel>("labelStatus")->toolTip().endsWith(QDir::toNativeSeparators(c.savePath)));
        const QList<QByteArray> read = toolFrames(c.tool);
        QCOMPARE(read.count(frame3(0xC3, 5, 1)), 1); // bank 5 selected once for 21 locations
        QCOMPARE(read.count(frame3(0xFF, 0xC5, 3)), 47 + 25); // the settings, bank 0
        SimInProcess second(c.tool.driver());
        QVERIFY(second.start());
        QCOMPARE(withoutOperatingTime(json(fileContent(c.savePath))),
                 withoutOperatingTime(json(cliRead(second.portName()))));

        c.openPath = c.document("partial.json", kPartial);
        c.tool.clearLog();
        c.press("actionProgramDriver");
        auto* burst = c.programDialog()->findChild<QCheckBox*>("checkBurst");
        QVERIFY(burst && burst->isChecked());
        auto* program = c.programDialog()->findChild<QPushButton*>("btnProgram");
        QTRY_VERIFY2_WITH_TIMEOUT(program->isEnabled(), qPrintable(c.programStatus()), kLong);
        auto at = [](int bank, int location) {
            return QList<QByteArray>{frame3(0xC3, bank, 1), frame3(0xA3, location, 1)};
        };
        const QByteArray r = frame3(0xFF, 0xC5, 3);
        const QByteArray look = frame3(0xFF, 0x98, 3); // DTR0 after a run of two
        const QList<QByteArray> compared = QList<QByteArray>{frame3(0xFF, 0x91, 3)}
                                           << at(201, 6) << r << at(4, 11) << r
                                           << frame3(0xA3, 13, 1) << r << at(3, 4) << r << r << look
                                           << frame3(0xA3, 7, 1) << r << r << at(6, 16) << r;
        QCOMPARE(toolFrames(c.tool), compared);
        burst->click();
        QVERIFY(!readBurst->isChecked());
        burst->click();
        QVERIFY(readBurst->isChecked());

        c.tool.clearLog();
        QTest::mouseClick(program, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c.programStatus(),
                                  QString("Programmed and verified 3 locations."), kLong);
        auto unlock = [](int bank) {
            return QList<QByteArray>{frame3(0xC3, bank, 1), frame3(0xA3, 2, 1),
                                     frame3(0xFF, 0x81, 2), frame3(0xFF, 0x81, 1),
                                     frame3(0xC7, 0x55, 3)};
        };
        const QList<QByteArray> programmed =
            QList<QByteArray>{frame3(0xFF, 0x05, 1)}
            << unlock(3) << frame3(0xA3, 7, 1) << frame3(0xC7, 0x05, 3) << frame3(0xC7, 0xDC, 3)
            << look << unlock(6) << frame3(0xA3, 16, 1) << frame3(0xC7, 45, 3) << at(3, 7) << r << r
            << look << at(6, 16) << r;
        QCOMPARE(toolFrames(c.tool), programmed);
        QCOMPARE(c.memory(3, 8), 0xDC);
    }

    // With Burst checked, a driver whose comparison read shows that it keeps
    // DTR0 where it is is programmed location by location (each write
    // unlocks its bank anew), and the dialog says so.
    void burstOnADriverThatKeepsDtr0ProgramsLocationByLocation()
    {
        DocumentWindow c;
        QVERIFY(c.waitConnected(20000));
        c.tool.withDriver([](SimDriver& d) {
            d.setStepsDtr0(false);
            return 0;
        });
        c.action("actionReadDriver")->menu()->findChild<QCheckBox*>("checkBurst")->click();
        c.openPath = c.document("partial.json", kPartial);
        c.press("actionProgramDriver");
        auto* program = c.programDialog()->findChild<QPushButton*>("btnProgram");
        QTRY_VERIFY2_WITH_TIMEOUT(program->isEnabled(), qPrintable(c.programStatus()), kLong);
        QVERIFY2(
            c.programStatus().endsWith("it was read, and is programmed, location by location."),
            qPrintable(c.programStatus()));
        c.tool.clearLog();
        QTest::mouseClick(program, Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(
            c.programStatus().startsWith("Programmed and verified 3 locations."),
            qPrintable(c.programStatus()), kLong);
        int unlocks = 0;
        for (const SimFrame& f : c.tool.frameLog())
            unlocks += quint8(f.bytes[0]) == 0xC7 && quint8(f.bytes[1]) == 0x55 && f.dtr0 == 2;
        QCOMPARE(unlocks, 3);
        QCOMPARE(c.memory(3, 7), 0x05);
        QCOMPARE(c.memory(3, 8), 0xDC);
        QCOMPARE(c.memory(6, 16), 45);
    }

    void connectionLostMidWrite()
    {
        DocumentWindow c;
        QVERIFY(c.waitConnected(20000));
        c.openPath = c.document("partial.json", kPartial);
        c.press("actionProgramDriver");
        auto* program = c.programDialog()->findChild<QPushButton*>("btnProgram");
        QTRY_VERIFY2_WITH_TIMEOUT(program->isEnabled(), qPrintable(c.programStatus()), kLong);
        SimFault vanish;
        vanish.kind = SimFault::Vanish;
        vanish.match = SimFault::writeTo(6, 16);
        c.tool.addFault(vanish);
        ModalAnswerer answer;
        QTest::mouseClick(program, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(answer.texts, QStringList{"Connection has been lost!"}, kLong);
        QCOMPARE(answer.titles, QStringList{"Tip"});
        QTRY_COMPARE(c.status(), QString("Connection has been lost!"));
        QVERIFY(!c.get<QPushButton>("btnOTPWrite")->isEnabled()); // Disconnected
        QVERIFY(!c.action("actionProgramDriver")->isEnabled());
        QCOMPARE(c.programStatus(), QString("Connection has been lost!"));
        const QStringList outcomes = column(c.table(), kOutcome);
        QCOMPARE(outcomes.value(3), QString("written, not verified"));
        QCOMPARE(outcomes.value(4), QString("failed at bank 6, location 16"));
        QVERIFY(WorkerThread::waitForAll(0));
    }

    void closingTheWindowAbandonsTheTransfer_data()
    {
        QTest::addColumn<bool>("programming"); // else reading
        QTest::newRow("read driver") << false;
        QTest::newRow("program driver") << true;
    }

    void closingTheWindowAbandonsTheTransfer()
    {
        QFETCH(bool, programming);
        DocumentWindow c;
        QVERIFY(c.waitConnected(20000));
        c.savePath = c.dir.filePath("never.json");
        QPushButton* program = nullptr;
        if (programming) {
            c.openPath = c.document("all.json", R"({"format": "novira-driver-config", "version": 1,
                "timerDim": {"mode": "fixed", "midnightShift": 7, "steps": [
                {"time": "20:00", "percent": 1, "fadeSeconds": 1}, {"time": "21:00", "percent": 2, "fadeSeconds": 1},
                {"time": "22:00", "percent": 3, "fadeSeconds": 1}, {"time": "23:00", "percent": 4, "fadeSeconds": 1},
                {"time": "23:30", "percent": 5, "fadeSeconds": 1}]}})");
            c.press("actionProgramDriver");
            program = c.programDialog()->findChild<QPushButton*>("btnProgram");
            QTRY_VERIFY2_WITH_TIMEOUT(program->isEnabled(), qPrintable(c.programStatus()), kLong);
        }
        // The transfer is held at a frame until the window closes its port.
        c.tool.clearLog();
        FrameGate gate(c.tool, programming ? 12 : 9);
        if (programming)
            QTest::mouseClick(program, Qt::LeftButton);
        else
            c.press("actionReadDriver");
        QVERIFY(gate.waitReached());
        const SerialPtr port = c.window->currentSerial();
        std::thread releaser([&gate, port] {
            while (port->isOpen())
                QThread::msleep(1);
            gate.release();
        });
        c.window->close();
        releaser.join();
        // Nothing is left running, the port is closed, nothing was saved.
        QVERIFY(WorkerThread::waitForAll(0));
        QVERIFY(!port->isOpen());
        QVERIFY(c.saveQuestions.isEmpty());
        const int frames = c.tool.frameLog().size();
        QVERIFY(!c.tool.waitForFrames(frames + 1, 100));
    }

    // The settings of a document as rows, and the writes of some of them.
    void writesOfSomeSettings()
    {
        driverconfig::DriverConfig doc;
        doc.outputCurrent = {1000, 1500, std::nullopt};
        doc.ntcTriggerPoint = 90;
        const QVector<MemoryWrite> all = driverconfig::documentWrites(doc);
        const QVector<driverconfig::Setting> settings = driverconfig::documentSettings(doc);
        QCOMPARE(settings.size(), 3);
        QCOMPARE(settings[0].name, QString("ntcTriggerPoint"));
        QCOMPARE(settings[0].writes.size(), 2);
        // RECALL MAX LEVEL moves to the first current kept.
        const QVector<MemoryWrite> ch2 = driverconfig::writesOf(
            all, [](const QString& s) { return s == QLatin1String("outputCurrent.ch2"); });
        QCOMPARE(ch2.size(), 2);
        QCOMPARE(ch2[0].cell, (MemoryCell{3, 7}));
        QVERIFY(ch2[0].recallMaxLevelFirst);
        QVERIFY(!ch2[1].recallMaxLevelFirst);
        const QVector<MemoryWrite> ntc = driverconfig::writesOf(
            all, [](const QString& s) { return s == QLatin1String("ntcTriggerPoint"); });
        QCOMPARE(ntc.size(), 2);
        QVERIFY(!ntc[0].recallMaxLevelFirst && !ntc[1].recallMaxLevelFirst);
        MemoryValues driver{{{4, 11}, 90}, {{4, 13}, 100}};
        QVERIFY(driverconfig::driverHolds(settings[0], driver));
        driver[{4, 13}] = 99; // location 13 alone differs: the setting changes
        QVERIFY(!driverconfig::driverHolds(settings[0], driver));
    }

    void savedFromOneDriverProgramsAnother()
    {
        DocumentWindow c;
        c.setMemory(8, 4, 1);
        c.setMemory(3, 10, 0x03);
        c.setMemory(3, 11, 0xE8);
        c.setMemory(5, 6, 25); // curve[2]: 20 -> 25 kh, still rising
        c.setMemory(6, 3, 5);
        c.setMemory(6, 16, 12);
        // Levels no whole percentage writes, carried with one decimal place.
        c.setMemory(5, 16, 180); // 70.6 %
        c.setMemory(6, 12, 1);   // 0.4 %
        QVERIFY(c.waitConnected(20000));
        c.savePath = c.dir.filePath("one.json");
        c.press("actionReadDriver");
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Driver configuration saved"), kLong);

        // The second driver: the tool is moved over to it.
        SimInProcess other;
        QVERIFY(other.start());
        c.ports.set({other.portName()});
        QTRY_VERIFY_WITH_TIMEOUT(c.window->currentSerial()->name() == other.portName() &&
                                     c.status() == QLatin1String("Connected"),
                                 kLong);
        c.openPath = c.savePath;
        c.press("actionProgramDriver");
        auto* program = c.programDialog()->findChild<QPushButton*>("btnProgram");
        QTRY_VERIFY2_WITH_TIMEOUT(program->isEnabled(), qPrintable(c.programStatus()), kLong);
        const QStringList changes = column(c.table(), kChanges);
        // Address mode, ch3, curve[2], curve[4], timer mode and shift, steps[2].
        QCOMPARE(changes.count("changes"), 7);
        QCOMPARE(column(c.table(), kDocument).value(11), QString("40 kh, 70.6 %"));
        QCOMPARE(column(c.table(), kDriverNow).value(11), QString("40 kh, 70.2 %"));
        QCOMPARE(column(c.table(), kDocument).value(19), QString("09:00, 0.4 %, 1 s"));
        QTest::mouseClick(program, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(c.programStatus().startsWith("Programmed and verified"), kLong);
        QVERIFY(column(c.table(), kOutcome).contains("written and verified"));

        const driverconfig::ReadResult doc = driverconfig::parseDocument(fileContent(c.savePath));
        QVERIFY(doc.ok());
        for (const MemoryWrite& w : driverconfig::documentWrites(doc.config)) {
            const int a = c.memory(w.cell.bank, w.cell.location);
            const int b = other.withDriver(
                [&](SimDriver& d) { return d.memory(w.cell.bank, w.cell.location); });
            QCOMPARE(b, a);
        }
    }

private:
    // Every column of the table inside its viewport with its whole header;
    // every cell cut short (`cut` counts them) with its text in its tool tip.
    void checkColumnsInView(QTableWidget* t, const QString& when, int& cut)
    {
        QHeaderView* h = t->horizontalHeader();
        const QString headers[] = {"Setting", "Driver now", "Document", "Changes", "Outcome"};
        for (int col = 0; col < t->columnCount(); ++col) {
            const int left = h->sectionViewportPosition(col);
            const int right = left + h->sectionSize(col);
            QVERIFY2(left >= 0 && right <= t->viewport()->width(),
                     qPrintable(QString("%1: %2 at %3..%4 in %5")
                                    .arg(when, headers[col])
                                    .arg(left)
                                    .arg(right)
                                    .arg(t->viewport()->width())));
            QCOMPARE(t->model()->headerData(col, Qt::Horizontal).toString(), headers[col]);
            QVERIFY(h->sectionSize(col) >= h->sectionSizeHint(col));
        }
        // An item view keeps this much of a cell clear beside its text.
        const int margins =
            2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1) +
            (t->showGrid() ? 1 : 0);
        cut = 0;
        for (int row = 0; row < t->rowCount(); ++row) {
            for (int col = 0; col < t->columnCount(); ++col) {
                QTableWidgetItem* item = t->item(row, col);
                // The item's font (bold for a changing row) over the table's.
                const QFontMetrics fm(item->font().resolve(t->font()));
                if (fm.horizontalAdvance(item->text()) + margins <= t->columnWidth(col))
                    continue;
                ++cut;
                QVERIFY2(item->toolTip().startsWith(item->text()), qPrintable(item->text()));
            }
        }
    }
};

QTEST_MAIN(TestDriverDocument)
#include "tst_driverdocument.moc"

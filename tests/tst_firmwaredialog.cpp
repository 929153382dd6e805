// The firmware dialog driven through its buttons against the simulated
// driver and bootloader on a pseudo-terminal.
#include "protocol/firmwareupdate/bootloaderframes.h"
#include "protocol/uart_drv/workerthread.h"
#include "sim/simbus.h"
#include "support/hexcases.h"
#include "tst_firmware_support.h"
#include "windows/firmwareupdate/windowfirmwareupdate.h"
#include "windows/main/mainwindow.h"
#include "windowsupport/connectedwindow.h"
#include "windowsupport/modalanswerer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace bootloader;
using Mode = SimFlashBootloader::Mode;

namespace {

const QString kUnsupported = "Unsupported MCU type. Please choose right hex file.";
const QString kNoFile = "Could not fine firmware file,please correct the file addr";
const QString kLoadFailed = "Could not load hex file. Please check again!";
const QString kEraseFailed = "Erase flash failed.";
const QString kUpdateFailed = "Update failed";
const QString kUpdateOk = "Update successfully";
const QString kPowerCycle = "Please power off the driver ,wait 30s,and power on again.";
const QString kBlOk = "Update bootloader successfully";
const QString kBlFailed = "Update bootloader failed";
const QString kLost = "Connection has been lost";
const QString kReady = "MCU is ready for updating";
const QString kOtherMode = "MCU is in other mode,please power off and power on again";
const QString kEnterFailed = "Driver enters bootloader failed.Please power off and power on again";
const QString kExited = "MCU exit bootloader sucessfully";
const QString kAsk = "Is driver in app mode?";
const QString kWaitPower = "Wait for AC power on";
// The second lines below the specified texts.
const QString kEnterFirst = "The driver answers only in update mode: press \"Enter update mode\" "
                            "first.";
const QString kStays = "The driver stays in its bootloader until \"Exit mpdate mode\" is pressed.";
const QString kReplaceBl = "The bootloader of the driver is about to be replaced. If this update "
                           "fails, the driver cannot start any more. Replace the bootloader?";

// What the dialog looked like each time a message box opened, and an action
// to take at a given text (for instance, switching the driver off and on).
class BoxWatcher : public QObject
{
public:
    struct Seen
    {
        QString title, text;
        bool updateEnabled;
        QString updateCaption;
        bool enterEnabled;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };

    explicit BoxWatcher(QDialog* dlg) : m_dlg(dlg) { qApp->installEventFilter(this); }
    ~BoxWatcher() override { qApp->removeEventFilter(this); }

    QList<Seen> seen;
    QMap<QString, std::function<void()>> actions;

    const Seen* find(const QString& text) const
    {
        for (const Seen& s : seen)
            if (s.text == text)
                return &s;
        return nullptr;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(o)) {
                auto* update = m_dlg->findChild<QPushButton*>("btnFirmwareUpdate");
                auto* enter = m_dlg->findChild<QPushButton*>("btnEnterBL");
                seen << Seen{box->windowTitle(),
                             box->text(),
                             update->isEnabled(),
                             update->text(),
                             enter->isEnabled(),
                             box->standardButtons(),
                             box->standardButton(box->defaultButton())};
                if (actions.contains(box->text()))
                    actions.value(box->text())();
            }
        }
        return false;
    }

private:
    QDialog* m_dlg;
};

QByteArray dataImageBytes()
{
    QByteArray d(80, char(0xEE));
    const char word1[] = {0x78, 0x56, 0x34, 0x12};
    const char word2[] = {char(0xA1), char(0xB2), char(0xC3), char(0xD4)};
    for (int i = 0; i < 4; ++i) {
        d[72 + i] = word1[i];
        d[40 + i] = word2[i];
        d[56 + i] = char(0x60 + i);
        d[8 + i] = char(0x30 + i);
    }
    d[32] = 0x03;
    d[0] = 0x42;
    return d;
}

} // namespace

class TestFirmwareDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensWithTheFormAndNoImage();
    void updateWithoutImageSendsNothing();
    void loadShowsSizeAndChecksum_data();
    void loadShowsSizeAndChecksum();
    void cancelledChoiceKeepsTheImage();
    void loadNamesWhatIsNotWritten();
    void applicationUpdate();
    void bootloaderUpdateWithCheck_data();
    void bootloaderUpdateWithCheck();
    void failedSteps_data();
    void failedSteps();
    void eraseAfterAnEntryHereHasNoSecondLine();
    void mainWindowKnowsTheDriverWaitsInItsBootloader();
    void unpluggedDuringErase();
    void applicationModeEntry_data();
    void applicationModeEntry();
    void bootloaderRequestGoesToTheChosenDriver();
    void powerUpEntry_data();
    void powerUpEntry();
    void exitIsReportedWithoutReply();
    void exitWaitsForThePortInUse();
    void portErrorsBringButtonsBack();
    void updateWaits();
    void applicationModeEntryWaits();
    void nothingElseTouchesThePortDuringAnUpdate();
    void closingDuringAnEntrySendsNothingMore();
    void destroyedDuringADownload();
    void closingDuringALoadShowsNothingLater();
    void reopenedFromTheMainWindowWithNoImage();
    void imagesCheckedBeforeAnythingIsSent_data();
    void imagesCheckedBeforeAnythingIsSent();
    void bootloaderReplacementAsksFirst_data();
    void bootloaderReplacementAsksFirst();
    void unsafeFilesRefusedAtOnce_data();
    void unsafeFilesRefusedAtOnce();
    void corruptFilesRefused_data();
    void corruptFilesRefused();
    void connectionLostDuringInformation_data();
    void connectionLostDuringInformation();

private:
    QString writeHex(const QString& name, const QVector<QPair<quint32, QByteArray>>& chunks,
                     int recordSize = 16);
    void load(WindowFirmwareUpdate& dlg, const QString& path);
    QPushButton* button(QDialog& dlg, const char* name)
    {
        return dlg.findChild<QPushButton*>(name);
    }
    QLineEdit* edit(QDialog& dlg, const char* name) { return dlg.findChild<QLineEdit*>(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_chosen;
    int m_chooserCalls = 0;
};

void TestFirmwareDialog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_chooserCalls = 0;
    WindowFirmwareUpdate::setFileChooser([this](QWidget*) {
        ++m_chooserCalls;
        return m_chosen;
    });
}

void TestFirmwareDialog::cleanup()
{
    WindowFirmwareUpdate::setFileChooser({});
    QVERIFY(WorkerThread::waitForAll(10000));
    m_dir.reset();
}

QString TestFirmwareDialog::writeHex(const QString& name,
                                     const QVector<QPair<quint32, QByteArray>>& chunks,
                                     int recordSize)
{
    const QString path = m_dir->filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(hexText(chunks, recordSize));
    return path;
}

void TestFirmwareDialog::load(WindowFirmwareUpdate& dlg, const QString& path)
{
    m_chosen = path;
    button(dlg, "btnChooseFile")->click();
    QTRY_VERIFY(button(dlg, "btnChooseFile")->isEnabled());
    QCOMPARE(button(dlg, "btnChooseFile")->text(), QString("Browse"));
}

void TestFirmwareDialog::opensWithTheFormAndNoImage()
{
    SimLink link;
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    QCOMPARE(dlg.objectName(), QString("dlgFirmwareupdate"));
    QCOMPARE(dlg.windowTitle(), QString("Firmware Update"));
    QCOMPARE(dlg.minimumSize(), QSize(559, 252));
    QCOMPARE(dlg.maximumSize(), QSize(559, 252));
    const QList<QPair<const char*, QString>> captions = {{"btnEnterBL", "Enter update mode"},
                                                         {"btnExitBootloader", "Exit mpdate mode"},
                                                         {"btnChooseFile", "Browse"},
                                                         {"btnFirmwareUpdate", "Firmware update"}};
    for (const auto& c : captions) {
        QPushButton* b = button(dlg, c.first);
        QVERIFY2(b, c.first);
        QCOMPARE(b->text(), c.second);
        QVERIFY(b->isEnabled());
        QCOMPARE(b->font().family(), QString("Arial"));
        QCOMPARE(b->font().pointSize(), 12);
    }
    QCOMPARE(dlg.findChild<QLabel*>("label_2")->text(), QString("Size"));
    QCOMPARE(dlg.findChild<QLabel*>("label")->text(), QString("Checksum"));
    QCOMPARE(dlg.findChild<QLabel*>("label_3")->geometry(), QRect(0, 220, 100, 30));
    QVERIFY(edit(dlg, "lineEditFileSize")->isReadOnly());
    QVERIFY(edit(dlg, "lineEditCheckSum")->isReadOnly());
    QVERIFY(!edit(dlg, "lineEditFileAddr")->isReadOnly());
    auto* bar = dlg.findChild<QProgressBar*>("progressBar");
    QCOMPARE(bar->value(), 0);
    QVERIFY(bar->font().bold());
    QCOMPARE(dlg.HexFileType, 0);
    QVERIFY(dlg.FlashContent.isEmpty());
    QVERIFY(dlg.DataContent.isEmpty());
    QVERIFY(edit(dlg, "lineEditFileAddr")->text().isEmpty());
}

void TestFirmwareDialog::updateWithoutImageSendsNothing()
{
    SimLink link;
    QVERIFY(link.ok());
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    BoxWatcher watch(&dlg);
    button(dlg, "btnFirmwareUpdate")->click();
    QCOMPARE(answerer.texts, QStringList{kUnsupported});
    QCOMPARE(answerer.titles, QStringList{"Tip"});
    QVERIFY(!watch.seen[0].updateEnabled);
    QCOMPARE(watch.seen[0].updateCaption, QString("Updating"));
    QVERIFY(button(dlg, "btnFirmwareUpdate")->isEnabled());
    QCOMPARE(button(dlg, "btnFirmwareUpdate")->text(), QString("Firmware update"));
    QTest::qWait(50);
    QVERIFY(link.server.frameLog().isEmpty());
}

// A file with both images: the line beside the logo says that its
// bootloader image is not written (the whole text in its tool tip); the next
// file, written whole, clears it. No box is shown for either.
void TestFirmwareDialog::loadNamesWhatIsNotWritten()
{
    SimLink link;
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    load(dlg, QStringLiteral(TESTDATA_DIR "/hex/both.hex"));
    auto* note = dlg.findChild<QLabel*>("labelFileNote");
    QVERIFY(note);
    const QString line = "not written: the bootloader image of this file (16bytes); of a file "
                         "with both images the application image is written";
    QCOMPARE(note->toolTip(), line);
    QVERIFY(!note->text().isEmpty());
    QVERIFY(line.startsWith(note->text().chopped(1))); // cut to the label's width, or whole
    QVERIFY(note->geometry().intersected(dlg.findChild<QLabel*>("label_3")->geometry()).isEmpty());
    QCOMPARE(dlg.HexFileType, 2);
    load(dlg, QStringLiteral(TESTDATA_DIR "/hex/app272.hex"));
    QVERIFY(note->text().isEmpty());
    QVERIFY(note->toolTip().isEmpty());
    QVERIFY(answerer.texts.isEmpty());
}

void TestFirmwareDialog::loadShowsSizeAndChecksum_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<QString>("message");
    QTest::newRow("application") << "app272.hex" << 2 << "272bytes"
                                 << "0XFF00"
                                 << "";
    QTest::newRow("bootloader") << "bootonly.hex" << 1 << "32bytes"
                                << "0X5D0"
                                << "";
    QTest::newRow("checksum 0X6") << "checksum6.hex" << 2 << "3bytes"
                                  << "0X6"
                                  << "";
    QTest::newRow("non-hex digits") << "nonhexdata.hex" << 0 << ""
                                    << "" << kLoadFailed;
    QTest::newRow("no end record") << "noeof.hex" << 0 << ""
                                   << "" << kLoadFailed;
    QTest::newRow("missing file") << "nosuch.hex" << 0 << ""
                                  << "" << kLoadFailed;
    QTest::newRow("bytes in the flash outside the regions")
        << "dropped.hex" << 0 << ""
        << ""
        << "Hex file has data at 0x08000F00, outside the application, bootloader and data "
           "regions. Please choose right hex file.";
    QTest::newRow("nothing for either region")
        << "emptyrecords.hex" << 0 << ""
        << ""
        << "No application or bootloader data in this hex file. Please choose right hex file.";
}

void TestFirmwareDialog::loadShowsSizeAndChecksum()
{
    QFETCH(QString, file);
    QFETCH(int, type);
    QFETCH(QString, size);
    QFETCH(QString, checksum);
    QFETCH(QString, message);
    SimLink link;
    QVERIFY(link.ok());
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    // Start from a loaded image, so a failure visibly clears it.
    load(dlg, QStringLiteral(TESTDATA_DIR "/hex/both.hex"));
    QCOMPARE(dlg.HexFileType, 2);

    const QString path = QStringLiteral(TESTDATA_DIR "/hex/") + file;
    load(dlg, path);
    QCOMPARE(edit(dlg, "lineEditFileAddr")->text(), path);
    QCOMPARE(dlg.HexFileType, type);
    QCOMPARE(edit(dlg, "lineEditFileSize")->text(), size);
    QCOMPARE(edit(dlg, "lineEditCheckSum")->text(), checksum);
    QCOMPARE(answerer.texts, message.isEmpty() ? QStringList() : QStringList{message});
    if (type == 0) {
        // Nothing is erased for a file that cannot be written.
        button(dlg, "btnFirmwareUpdate")->click();
        QCOMPARE(answerer.texts.last(), kUnsupported);
        QTest::qWait(30);
        QVERIFY(link.server.frameLog().isEmpty());
    } else {
        QCOMPARE(dlg.DataContent.size(), 2048);
        QCOMPARE(quint32(dlg.FlashContent.size()), size.chopped(5).toUInt());
    }
}

void TestFirmwareDialog::cancelledChoiceKeepsTheImage()
{
    SimLink link;
    QVERIFY(link.ok());
    withBootloader(link, [](SimFlashBootloader& bl) {
        bl.setMode(Mode::Bootloader);
        return 0;
    });
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    load(dlg, QStringLiteral(TESTDATA_DIR "/hex/app272.hex"));
    load(dlg, QString()); // the user cancels the chooser
    QCOMPARE(answerer.texts, QStringList{kNoFile});
    QVERIFY(edit(dlg, "lineEditFileAddr")->text().isEmpty());
    QCOMPARE(edit(dlg, "lineEditFileSize")->text(), QString("272bytes"));
    QCOMPARE(edit(dlg, "lineEditCheckSum")->text(), QString("0XFF00"));
    QCOMPARE(dlg.HexFileType, 2);

    // The image loaded before is the one written.
    button(dlg, "btnFirmwareUpdate")->click();
    QTRY_COMPARE(answerer.texts.size(), 2);
    QCOMPARE(answerer.texts.last(), kUpdateOk);
    const QByteArray written =
        withBootloader(link, [](SimFlashBootloader& bl) { return bl.written(kRegionApplication); });
    QCOMPARE(written.size(), 272);
    QCOMPARE(written.left(2), QByteArray::fromHex("0001"));
}

void TestFirmwareDialog::applicationUpdate()
{
    SimLink link;
    QVERIFY(link.ok());
    withBootloader(link, [](SimFlashBootloader& bl) {
        bl.setMode(Mode::Bootloader);
        return 0;
    });
    const QByteArray image = randomImage(1300, 21);
    const QString path = writeHex("app.hex", {{0x08004000, image}, {0x0800F800, dataImageBytes()}});
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    BoxWatcher watch(&dlg);
    load(dlg, path);
    QCOMPARE(edit(dlg, "lineEditFileSize")->text(), QString("1300bytes"));

    QList<int> progress;
    connect(dlg.findChild<QProgressBar*>("progressBar"), &QProgressBar::valueChanged, this,
            [&progress](int v) { progress << v; });
    button(dlg, "btnFirmwareUpdate")->click();
    QTRY_COMPARE(answerer.texts, QStringList{kUpdateOk});
    QCOMPARE(answerer.details, QStringList{kStays});
    QCOMPARE(progress, (QList<int>{33, 65, 98, 100}));
    // While the last box is open the button is still busy; afterwards it is back.
    QVERIFY(!watch.seen[0].updateEnabled);
    QCOMPARE(watch.seen[0].updateCaption, QString("Writing information"));
    QTRY_VERIFY(button(dlg, "btnFirmwareUpdate")->isEnabled());
    QCOMPARE(button(dlg, "btnFirmwareUpdate")->text(), QString("Firmware update"));

    QVector<QByteArray> expected{QByteArray::fromHex("FA0506050A")};
    for (int i = 0; i < 3; ++i) {
        const QByteArray b = image.mid(i * 512, 512);
        expected << CMDDownlaodInfo(b.size(), blockSum(b)) << b;
    }
    expected << QByteArray::fromHex("FA0905051234567821")
             << CMDWriteInfo(0x15, 0xD4, 0xC3, 0xB2, 0xA1) << QByteArray::fromHex("FA060525032D");
    QVector<QByteArray> sent;
    for (const SimFrame& f : link.server.frameLog())
        sent << f.bytes;
    QCOMPARE(sent, expected);

    withBootloader(link, [&](SimFlashBootloader& bl) {
        [&] {
            QCOMPARE(bl.written(kRegionApplication), image);
            QCOMPARE(bl.eraseCount(kRegionApplication), 1);
            QCOMPARE(bl.eraseCount(kRegionBootloader), 0);
            QCOMPARE(bl.information().value(0x05), QByteArray::fromHex("12345678"));
            QCOMPARE(bl.information().value(0x15), QByteArray::fromHex("D4C3B2A1"));
            QCOMPARE(bl.information().value(0x25), QByteArray::fromHex("03"));
        }();
        return 0;
    });
    // The image stays loaded and can be written again.
    QCOMPARE(dlg.FlashContent, image);
}

void TestFirmwareDialog::bootloaderUpdateWithCheck_data()
{
    QTest::addColumn<bool>("powerCycle");
    QTest::addColumn<bool>("checkFails");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("detail");
    QTest::newRow("driver switched off and on") << true << false << kBlOk << kStays;
    QTest::newRow("check answered 0x00") << false << true << kBlFailed << QString();
}

void TestFirmwareDialog::bootloaderUpdateWithCheck()
{
    QFETCH(bool, powerCycle);
    QFETCH(bool, checkFails);
    QFETCH(QString, outcome);
    QFETCH(QString, detail);
    SimLink link;
    QVERIFY(link.ok());
    withBootloader(link, [&](SimFlashBootloader& bl) {
        bl.setMode(Mode::Bootloader);
        if (checkFails)
            bl.failCommand(kCmdCheckMode);
        return 0;
    });
    const QByteArray image = randomImage(1000, 5);
    const QString path =
        writeHex("boot.hex", {{0x08001000, image}, {0x0800F800, dataImageBytes()}});
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    BoxWatcher watch(&dlg);
    if (powerCycle)
        watch.actions[kPowerCycle] = [&link] {
            withBootloader(link, [](SimFlashBootloader& bl) {
                bl.powerCycle();
                return 0;
            });
        };
    load(dlg, path);
    QCOMPARE(dlg.HexFileType, 1);
    QCOMPARE(edit(dlg, "lineEditFileSize")->text(), QString("1000bytes"));
    answerer.queue(QMessageBox::Yes);
    button(dlg, "btnFirmwareUpdate")->click();
    QTRY_COMPARE(answerer.texts, (QStringList{kReplaceBl, kPowerCycle, outcome}));
    QCOMPARE(answerer.details.last(), detail);
    for (const auto& s : watch.seen.mid(1)) {
        QVERIFY(!s.updateEnabled);
        QCOMPARE(s.updateCaption, QString("Writing information"));
    }
    QTRY_VERIFY(button(dlg, "btnFirmwareUpdate")->isEnabled());

    const QVector<QByteArray> frames = bootloaderFrames(link);
    QCOMPARE(frames.first(), QByteArray::fromHex("FA05060409"));
    const QVector<QByteArray> tail = frames.mid(frames.size() - 6);
    QCOMPARE(tail, (QVector<QByteArray>{CMDWriteInfo(0x04, 0x63, 0x62, 0x61, 0x60),
                                        CMDWriteInfo(0x14, 0x33, 0x32, 0x31, 0x30),
                                        CMDVersion(0x24, 0x42), CMDEnterBL(), CMDEnterBL(),
                                        CMDCheckMode()}));
    const QByteArray written =
        withBootloader(link, [](SimFlashBootloader& bl) { return bl.written(kRegionBootloader); });
    QCOMPARE(written, image);
    if (powerCycle) {
        const Mode mode = withBootloader(link, [](SimFlashBootloader& bl) { return bl.mode(); });
        QCOMPARE(mode, Mode::Bootloader);
    }
}

void TestFirmwareDialog::failedSteps_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("infoFrames");
    QTest::addColumn<bool>("enabledAtBox"); // update button state while the box is open
    QTest::addColumn<QString>("detail");    // below the message: what the driver holds now
    const QString again = " Press Firmware update again to finish the update.";
    // Update mode was not entered in the dialog: the erase's Tip says to.
    QTest::newRow("erase answered 0x00") << "erase" << kEraseFailed << 0 << false << kEnterFirst;
    QTest::newRow("driver silent: no erase reply")
        << "silent" << kEraseFailed << 0 << false << kEnterFirst;
    QTest::newRow("header reply never comes")
        << "header" << kUpdateFailed << 0 << true
        << "The application region erased, 0 of 2 blocks written; the driver waits in its "
           "bootloader." +
               again;
    QTest::newRow("block answered 0x00")
        << "block" << kUpdateFailed << 0 << true
        << "The application region erased, 1 of 2 blocks written; the driver waits in its "
           "bootloader." +
               again;
    QTest::newRow("first information word refused")
        << "info" << kUpdateFailed << 1 << true
        << "The application region erased, all 2 blocks written, information item 1 not "
           "written; the driver waits in its bootloader." +
               again;
}

void TestFirmwareDialog::failedSteps()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(int, infoFrames);
    QFETCH(bool, enabledAtBox);
    QFETCH(QString, detail);
    SimLink link;
    QVERIFY(link.ok());
    withBootloader(link, [&](SimFlashBootloader& bl) {
        bl.setMode(fault == "silent" ? Mode::Application : Mode::Bootloader);
        if (fault == "erase")
            bl.failCommand(kCmdErase);
        else if (fault == "header")
            bl.silenceHeader(0);
        else if (fault == "block")
            bl.failBlock(1);
        else if (fault == "info")
            bl.failCommand(kCmdWriteInfo);
        return 0;
    });
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    BoxWatcher watch(&dlg);
    load(dlg, writeHex("app.hex", {{0x08004000, randomImage(1024, 9)}}));
    button(dlg, "btnFirmwareUpdate")->click();
    QTRY_COMPARE(answerer.texts, QStringList{message});
    QCOMPARE(answerer.details, QStringList{detail});
    QCOMPARE(watch.seen[0].updateEnabled, enabledAtBox);
    QTRY_VERIFY(button(dlg, "btnFirmwareUpdate")->isEnabled());
    QCOMPARE(button(dlg, "btnFirmwareUpdate")->text(), QString("Firmware update"));
    int info = 0;
    for (const QByteArray& f : bootloaderFrames(link))
        info += quint8(f.at(2)) == kCmdWriteInfo;
    QCOMPARE(info, infoFrames);
    QCOMPARE(bootloaderFrames(link).first(), CMDEraseFlash(kRegionApplication));
    QVERIFY(!dlg.updateRunning());
    if (message == kEraseFailed)
        return;
    // As the Tip says: pressed again, the update finishes, no power cycle asked.
    withBootloader(link, [](SimFlashBootloader& bl) {
        bl.clearFaults();
        return 0;
    });
    button(dlg, "btnFirmwareUpdate")->click();
    QTRY_COMPARE(answerer.texts.size(), 2);
    QCOMPARE(answerer.texts.last(), QString("Update successfully"));
    QCOMPARE(
        withBootloader(link, [](SimFlashBootloader& bl) { return bl.written(kRegionApplication); }),
        dlg.FlashContent);
}

// Update mode entered in this dialog: an erase that fails is only that.
void TestFirmwareDialog::eraseAfterAnEntryHereHasNoSecondLine()
{
    SimLink link;
    QVERIFY(link.ok());
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    answerer.queue(QMessageBox::Yes);
    button(dlg, "btnEnterBL")->click();
    QTRY_COMPARE(answerer.texts, (QStringList{kAsk, kReady}));
    withBootloader(link, [](SimFlashBootloader& bl) {
        bl.failCommand(kCmdErase);
        return 0;
    });
    load(dlg, QStringLiteral(TESTDATA_DIR "/hex/app272.hex"));
    button(dlg, "btnFirmwareUpdate")->click();
    QTRY_COMPARE(answerer.texts, (QStringList{kAsk, kReady, kEraseFailed}));
    QCOMPARE(answerer.details.last(), QString());
    QCOMPARE(dlg.driverMode(), WindowFirmwareUpdate::DriverMode::Bootloader);
}

// The dialog closed with the driver in its bootloader: the main window's
// failures say so until the driver answers again.
void TestFirmwareDialog::mainWindowKnowsTheDriverWaitsInItsBootloader()
{
    ConnectedWindow c;
    QVERIFY(c.waitConnected());
    ModalAnswerer answerer;
    bool entered = false;
    QTimer::singleShot(0, c.window.get(), [&] {
        auto* dlg = c.window->findChild<WindowFirmwareUpdate*>();
        if (!dlg)
            return;
        answerer.queue(QMessageBox::Yes);
        button(*dlg, "btnEnterBL")->click();
        entered = QTest::qWaitFor(
            [&] { return answerer.texts.contains(kReady) && !dlg->entryRunning(); }, 10000);
        dlg->close();
    });
    QTest::mouseClick(c.get<QPushButton>("btnOption"), Qt::LeftButton);
    QVERIFY(entered);

    const QString waits = "the driver waits in its bootloader: open Firmware update and press "
                          "Exit mpdate mode";
    QTest::mouseClick(c.get<QPushButton>("btnOTPRead"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(c.status(), "Read failed; " + waits, 5000);
    QTest::mouseClick(c.get<QPushButton>("btnAddressModeWrite"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(c.status(), "Write address mode failed. T" + waits.mid(1) + ".",
                              5000);

    // Switched off and on, the driver runs its firmware and answers again;
    // a later failure is just a failure.
    c.tool.withDriver([](SimDriver& d) {
        static_cast<SimFlashBootloader*>(d.bootloader())->setMode(Mode::Application);
        return 0;
    });
    auto* read = c.get<QPushButton>("btnOTPRead");
    QTest::mouseClick(read, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Read successfully."), 5000);
    SimFault silent;
    silent.kind = SimFault::NoReply;
    silent.match = SimFault::readOf(4, 11);
    c.tool.addFault(silent);
    QTest::mouseClick(read, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Read failed"), 5000);
    QVERIFY(answerer.texts.endsWith(kReady));
}

void TestFirmwareDialog::unpluggedDuringErase()
{
    SimLink link;
    QVERIFY(link.ok());
    withBootloader(link, [](SimFlashBootloader& bl) {
        bl.setMode(Mode::Bootloader);
        return 0;
    });
    SimFault vanish;
    vanish.kind = SimFault::Vanish;
    vanish.match = SimFault::bytesEqual(CMDEraseFlash(kRegionApplication));
    link.server.addFault(vanish);
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    BoxWatcher watch(&dlg);
    load(dlg, QStringLiteral(TESTDATA_DIR "/hex/app272.hex"));
    button(dlg, "btnFirmwareUpdate")->click();
    QTRY_COMPARE(answerer.texts, QStringList{kLost});
    QTest::qWait(50);
    QVERIFY(!button(dlg, "btnFirmwareUpdate")->isEnabled());
    QCOMPARE(button(dlg, "btnFirmwareUpdate")->text(), QString("Erasing flash"));
    QCOMPARE(bootloaderFrames(link).size(), 1); // nothing after the erase frame

    // The other buttons still respond.
    load(dlg, QStringLiteral(TESTDATA_DIR "/hex/checksum6.hex"));
    QCOMPARE(edit(dlg, "lineEditCheckSum")->text(), QString("0X6"));
    button(dlg, "btnExitBootloader")->click();
    QTRY_COMPARE(answerer.texts.size(), 2);
    QCOMPARE(answerer.texts.last(), kLost);
    answerer.queue(QMessageBox::Yes);
    button(dlg, "btnEnterBL")->click();
    QTRY_COMPARE(answerer.texts.size(), 4);
    QCOMPARE(answerer.texts.mid(2), (QStringList{kAsk, kLost}));
    QTRY_VERIFY(button(dlg, "btnEnterBL")->isEnabled());
    QVERIFY(!button(dlg, "btnFirmwareUpdate")->isEnabled());
}

void TestFirmwareDialog::applicationModeEntry_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("message");
    QTest::newRow("application answers the request") << "application" << kReady;
    QTest::newRow("no driver answers") << "dead" << kOtherMode;
    QTest::newRow("check answered 0x00") << "failing" << kEnterFailed;
}

void TestFirmwareDialog::applicationModeEntry()
{
    QFETCH(QString, driver);
    QFETCH(QString, message);
    SimLink link;
    QVERIFY(link.ok());
    withBootloader(link, [&](SimFlashBootloader& bl) {
        if (driver == "dead")
            bl.setMode(Mode::Dead);
        if (driver == "failing")
            bl.failCommand(kCmdCheckMode);
        return 0;
    });
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    BoxWatcher watch(&dlg);
    answerer.queue(QMessageBox::Yes);
    button(dlg, "btnEnterBL")->click();
    QTRY_COMPARE(answerer.texts, (QStringList{kAsk, message}));
    QCOMPARE(answerer.titles, (QStringList{"Infor", "Tip"}));
    QVERIFY(!watch.seen[1].enterEnabled); // disabled until the outcome box is closed
    QTRY_VERIFY(button(dlg, "btnEnterBL")->isEnabled());

    const QVector<SimFrame> log = link.server.frameLog();
    QList<QByteArray> tool;
    QVector<SimFrame> boot;
    for (const SimFrame& f : log) {
        if (f.kind == SimFrame::Tool)
            tool << f.bytes;
        else
            boot << f;
    }
    QCOMPARE(tool, writeSequenceFrames(8, 8, kBootloaderRequestValue));
    QCOMPARE(boot.size(), 3);
    QCOMPARE(boot[0].bytes, CMDEnterBL());
    QCOMPARE(boot[1].bytes, CMDEnterBL());
    QCOMPARE(boot[2].bytes, CMDCheckMode());
    // The second knock comes a (scaled) second after the first.
    QVERIFY(boot[1].atMs - boot[0].atMs >= kEnterTimerMs);
    const int requests =
        withBootloader(link, [](SimFlashBootloader& bl) { return bl.requestWrites(); });
    QCOMPARE(requests, 1);
}

// With a driver chosen among several on the bus, only that driver is asked
// for its bootloader, and its bootloader answers the knocks.
void TestFirmwareDialog::bootloaderRequestGoesToTheChosenDriver()
{
    SimLink link(makeSimDrivers({3, 12}));
    QVERIFY(link.ok());
    WindowFirmwareUpdate dlg(link.port, nullptr, DaliTarget::shortAddress(12));
    dlg.show();
    ModalAnswerer answerer;
    answerer.queue(QMessageBox::Yes);
    button(dlg, "btnEnterBL")->click();
    QTRY_COMPARE(answerer.texts, (QStringList{kAsk, kReady}));
    QCOMPARE(link.toolFrames(), addressedWriteFrames(12, 8, 8, kBootloaderRequestValue));
    const auto requests = [&](int place) {
        return link.server.withDriverAt(place, [](SimDriver& d) {
            return static_cast<SimFlashBootloader*>(d.bootloader())->requestWrites();
        });
    };
    QCOMPARE(requests(0), 0);
    QCOMPARE(requests(1), 1);
}

void TestFirmwareDialog::powerUpEntry_data()
{
    QTest::addColumn<bool>("powerCycle");
    QTest::addColumn<QString>("message");
    QTest::newRow("driver switched on meanwhile") << true << kReady;
    QTest::newRow("driver left running its application") << false << kOtherMode;
}

void TestFirmwareDialog::powerUpEntry()
{
    QFETCH(bool, powerCycle);
    QFETCH(QString, message);
    SimLink link;
    QVERIFY(link.ok());
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    BoxWatcher watch(&dlg);
    if (powerCycle)
        watch.actions[kWaitPower] = [&link] {
            withBootloader(link, [](SimFlashBootloader& bl) {
                bl.powerCycle();
                return 0;
            });
        };
    answerer.queue(QMessageBox::No);
    button(dlg, "btnEnterBL")->click();
    QTRY_COMPARE(answerer.texts, (QStringList{kAsk, kWaitPower, message}));
    QCOMPARE(answerer.titles, (QStringList{"Infor", "Tips", "Tip"}));
    for (const auto& s : watch.seen)
        QVERIFY(s.enterEnabled); // this path never disables it
    QCOMPARE(bootloaderFrames(link),
             (QVector<QByteArray>{CMDEnterBL(), CMDEnterBL(), CMDCheckMode()}));
    QVERIFY(link.toolFrames().isEmpty());
}

void TestFirmwareDialog::exitIsReportedWithoutReply()
{
    SimLink link;
    QVERIFY(link.ok());
    withBootloader(link, [](SimFlashBootloader& bl) {
        bl.setMode(Mode::Dead);
        return 0;
    });
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    button(dlg, "btnExitBootloader")->click();
    QTRY_COMPARE(answerer.texts, QStringList{kExited});
    QCOMPARE(answerer.titles, QStringList{"Tip"});
    QCOMPARE(bootloaderFrames(link), QVector<QByteArray>{QByteArray::fromHex("FA040402")});
}

// The port is in use by another window's transfer: Exit waits its turn (the
// dialog answers meanwhile), goes out after that transfer, and is no failure.
void TestFirmwareDialog::exitWaitsForThePortInUse()
{
    SimLink link;
    QVERIFY(link.ok());
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    std::atomic<bool> held{false}, letGo{false};
    std::thread other([&] {
        SerialLink::Sequence seq = link.port->lockSequence();
        held = true;
        while (!letGo)
            QThread::msleep(1);
        link.port->exchange(frame3(0xFE, 5, 1), ReplyWait::none());
    });
    QTRY_VERIFY(held.load());
    bool answered = false;
    QTimer::singleShot(300, [&] {
        answered = true; // the event loop runs while Exit waits
        letGo = true;
    });
    button(dlg, "btnExitBootloader")->click();
    QVERIFY(answered);
    other.join();
    QCOMPARE(answerer.texts, QStringList{kExited});
    const QVector<SimFrame> log = link.server.frameLog();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).bytes, frame3(0xFE, 5, 1));
    QCOMPARE(log.at(1).bytes, QByteArray::fromHex("FA040402"));
}

void TestFirmwareDialog::portErrorsBringButtonsBack()
{
    SimLink link;
    QVERIFY(link.ok());
    link.port->close();
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    answerer.queue(QMessageBox::Yes);
    button(dlg, "btnEnterBL")->click();
    QTRY_COMPARE(answerer.texts, (QStringList{kAsk, kLost}));
    QTRY_VERIFY(button(dlg, "btnEnterBL")->isEnabled());
    answerer.queue(QMessageBox::No);
    button(dlg, "btnEnterBL")->click();
    QTRY_COMPARE(answerer.texts.size(), 4);
    QCOMPARE(answerer.texts.mid(2), (QStringList{kAsk, kLost}));
    QVERIFY(button(dlg, "btnEnterBL")->isEnabled());
    button(dlg, "btnExitBootloader")->click();
    QTRY_COMPARE(answerer.texts.size(), 5);
    QCOMPARE(answerer.texts.last(), kLost);
    QVERIFY(!dlg.entryRunning());
    QVERIFY(link.server.frameLog().isEmpty());
}

// On the port's clock: 0.1 s + 50 ms between the erase and the first header,
// 0.2 s before the first information word, 0.1 s before the second.
void TestFirmwareDialog::updateWaits()
{
    SimLink link;
    QVERIFY(link.ok());
    withBootloader(link, [](SimFlashBootloader& bl) {
        bl.setMode(Mode::Bootloader);
        return 0;
    });
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    load(dlg,
         writeHex("app.hex", {{0x08004000, randomImage(300, 4)}, {0x0800F800, dataImageBytes()}}));
    button(dlg, "btnFirmwareUpdate")->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts, QStringList{kUpdateOk}, 10000);
    const QVector<SimFrame> log = link.server.frameLog();
    QCOMPARE(log.size(), 6); // erase, header, block, three information items
    auto gap = [&log](int i) { return log[i].atMs - log[i - 1].atMs; };
    QVERIFY2(gap(1) >= 150, qPrintable(QString::number(gap(1))));
    QVERIFY2(gap(2) >= 50, qPrintable(QString::number(gap(2))));
    QVERIFY2(gap(3) >= 200, qPrintable(QString::number(gap(3))));
    QVERIFY2(gap(4) >= 100, qPrintable(QString::number(gap(4))));
}

// On the port's clock: 0.1 s after the request write, a second between the
// two CMDEnterBL, 0.1 s before the check.
void TestFirmwareDialog::applicationModeEntryWaits()
{
    SimLink link;
    QVERIFY(link.ok());
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    answerer.queue(QMessageBox::Yes);
    button(dlg, "btnEnterBL")->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts, (QStringList{kAsk, kReady}), 10000);
    const QVector<SimFrame> log = link.server.frameLog();
    QCOMPARE(log.size(), 12); // nine tool frames, two knocks, the check
    auto gap = [&log](int i) { return log[i].atMs - log[i - 1].atMs; };
    QVERIFY2(gap(9) >= 100, qPrintable(QString::number(gap(9))));
    QVERIFY2(gap(10) >= 1000, qPrintable(QString::number(gap(10))));
    QVERIFY2(gap(11) >= 100, qPrintable(QString::number(gap(11))));
}

// While the download runs, entry, exit and Browse are refused with a message
// and send nothing; closing is refused; the update finishes as it began.
void TestFirmwareDialog::nothingElseTouchesThePortDuringAnUpdate()
{
    SimLink link;
    QVERIFY(link.ok());
    withBootloader(link, [](SimFlashBootloader& bl) {
        bl.setMode(Mode::Bootloader);
        return 0;
    });
    const QByteArray image = randomImage(30 * 512, 77);
    const QByteArray data = dataImageBytes();
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    load(dlg, writeHex("app.hex", {{0x08004000, image}, {0x0800F800, data}}));
    FrameGate gate(link.server, 3); // the download is held at its first block
    button(dlg, "btnFirmwareUpdate")->click();
    QVERIFY(gate.waitReached());
    QVERIFY(dlg.updateRunning());
    const int chooserCalls = m_chooserCalls;
    m_chosen = QStringLiteral(TESTDATA_DIR "/hex/bootonly.hex");

    button(dlg, "btnEnterBL")->click();
    button(dlg, "btnExitBootloader")->click();
    button(dlg, "btnChooseFile")->click();
    dlg.close();
    QVERIFY(dlg.isVisible());
    const QString running = "Firmware update is in progress. Please wait until it ends.";
    QCOMPARE(answerer.texts, (QStringList{running, running, running, running}));
    QCOMPARE(m_chooserCalls, chooserCalls);
    QVERIFY(dlg.updateRunning()); // still downloading: the refusals came first
    gate.release();

    QTRY_VERIFY_WITH_TIMEOUT(answerer.texts.contains(kUpdateOk), 20000);
    QCOMPARE(dlg.HexFileType, 2);
    QCOMPARE(dlg.FlashContent, image);
    for (const QByteArray& f : bootloaderFrames(link))
        QVERIFY(quint8(f.at(2)) != kCmdEnter && quint8(f.at(2)) != kCmdExit);
    const QByteArray written =
        withBootloader(link, [](SimFlashBootloader& bl) { return bl.written(kRegionApplication); });
    QCOMPARE(written, image);
    QTRY_VERIFY(!dlg.updateRunning());
    dlg.close();
    QVERIFY(!dlg.isVisible());
}

void TestFirmwareDialog::closingDuringAnEntrySendsNothingMore()
{
    SimLink link;
    QVERIFY(link.ok());
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    answerer.queue(QMessageBox::Yes);
    FrameGate gate(link.server, 1); // the request is held at its first frame
    button(dlg, "btnEnterBL")->click();
    QTRY_COMPARE(answerer.texts, QStringList{kAsk});
    QVERIFY(gate.waitReached());
    QVERIFY(dlg.entryRunning());
    dlg.close(); // while the request is being written
    gate.release();
    QVERIFY(!dlg.isVisible());
    QVERIFY(!dlg.entryRunning());
    QVERIFY(WorkerThread::waitForAll(5000));
    QTest::qWait(100); // nothing more comes
    QVERIFY(bootloaderFrames(link).isEmpty());
    QCOMPARE(answerer.texts, QStringList{kAsk});
    QVERIFY(button(dlg, "btnEnterBL")->isEnabled());
}

void TestFirmwareDialog::destroyedDuringADownload()
{
    SimLink link;
    QVERIFY(link.ok());
    withBootloader(link, [](SimFlashBootloader& bl) {
        bl.setMode(Mode::Bootloader);
        return 0;
    });
    auto* dlg = new WindowFirmwareUpdate(link.port);
    dlg->show();
    ModalAnswerer answerer;
    load(*dlg, writeHex("app.hex", {{0x08004000, randomImage(40 * 512, 1)}}));
    FrameGate gate(link.server, 1 + 2 * 3); // the download is held at its fourth header
    button(*dlg, "btnFirmwareUpdate")->click();
    QVERIFY(gate.waitReached());
    delete dlg;
    gate.release();
    QVERIFY(WorkerThread::waitForAll(5000));
    const int blocks =
        withBootloader(link, [](SimFlashBootloader& bl) { return bl.blocksWritten(); });
    QVERIFY(blocks < 40); // the worker stopped between blocks
    QTest::qWait(50);
    QVERIFY(answerer.texts.isEmpty());
}

void TestFirmwareDialog::closingDuringALoadShowsNothingLater()
{
    SimLink link;
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    // A file that fails to load: had its result arrived, a box would say so.
    QByteArray big;
    for (int i = 0; i < 90000; ++i) // just under the 4 MiB that a file may have
        big += ":10000000000102030405060708090A0B0C0D0E0F78\n";
    big += ":1000000000010203040506070809GG0B0C0D0E0F78\n";
    const QString path = m_dir->filePath("big.hex");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(big);
    }
    m_chosen = path;
    button(dlg, "btnChooseFile")->click();
    QVERIFY(dlg.loadRunning());
    QVERIFY(!button(dlg, "btnChooseFile")->isEnabled());
    QCOMPARE(button(dlg, "btnChooseFile")->text(), QString("Reading"));
    dlg.close();
    QVERIFY(!dlg.isVisible());
    QVERIFY(!dlg.loadRunning());
    QVERIFY(button(dlg, "btnChooseFile")->isEnabled());
    QCOMPARE(button(dlg, "btnChooseFile")->text(), QString("Browse"));
    QVERIFY(WorkerThread::waitForAll(10000));
    QTest::qWait(50);
    QVERIFY(answerer.texts.isEmpty());
    QCOMPARE(dlg.HexFileType, 0);
}

// Each opening from the main window is a fresh dialog with nothing loaded.
void TestFirmwareDialog::reopenedFromTheMainWindowWithNoImage()
{
    QTemporaryDir cwd;
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    SimInProcess server;
    QVERIFY(server.start());
    const QString portName = server.portName();
    {
        MainWindow window([portName] { return QStringList{portName}; });
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.currentSerial() && window.currentSerial()->isOpen(), 10000);
        auto* option = window.findChild<QPushButton*>("btnOption");
        QTRY_VERIFY(option->isEnabled());

        ModalAnswerer answerer;
        QList<int> typesSeen;
        QStringList sizesSeen;
        bool loadOnce = true;
        auto drive = [&] {
            auto* dlg = window.findChild<WindowFirmwareUpdate*>();
            // The previous dialog may still exist until its deferred deletion.
            for (auto* d : window.findChildren<WindowFirmwareUpdate*>())
                if (d->isVisible())
                    dlg = d;
            QVERIFY(dlg && dlg->isVisible());
            typesSeen << dlg->HexFileType;
            sizesSeen << edit(*dlg, "lineEditFileSize")->text();
            if (loadOnce) {
                loadOnce = false;
                load(*dlg, QStringLiteral(TESTDATA_DIR "/hex/app272.hex"));
                QCOMPARE(dlg->HexFileType, 2);
            }
            dlg->close();
        };
        for (int opening = 0; opening < 2; ++opening) {
            QTimer::singleShot(100, this, drive);
            option->click(); // runs the dialog modally until drive() closes it
        }
        QCOMPARE(typesSeen, (QList<int>{0, 0}));
        QCOMPARE(sizesSeen, (QStringList{QString(), QString()}));
        QVERIFY(answerer.texts.isEmpty());
    }
    server.stop();
    QDir::setCurrent(oldCwd);
}

// Each file with what the dialog shows and what reaches the bootloader: a
// refused image sends nothing at all; an image that passes lands byte for
// byte at its own addresses.
using Chunks = QVector<QPair<quint32, QByteArray>>;

void TestFirmwareDialog::imagesCheckedBeforeAnythingIsSent_data()
{
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<int>("recordSize");
    QTest::addColumn<QString>("refusal"); // empty: the image is written
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("region"); // the written region as it ends up

    const QByteArray data = dataImageBytes();
    const QByteArray app = randomImage(0xB800, 31), bl = randomImage(0x1800, 32);
    const QByteArray small = randomImage(1000, 33);
    auto refused = [](const QString& why) { return why + " Please choose right hex file."; };

    QTest::newRow("largest application: 92 blocks")
        << Chunks{{0x08004000, app}, {0x0800F800, data}} << 16 << QString() << 2 << app;
    QTest::newRow("largest bootloader: 12 blocks")
        << Chunks{{0x08001000, bl}, {0x0800F800, data}} << 16 << QString() << 1 << bl;
    QTest::newRow("option bytes far outside the flash are dropped")
        << Chunks{{0x08004000, small}, {0x0800F800, data}, {0x1FFFF800, randomImage(16, 34)}} << 16
        << QString() << 2 << small + QByteArray(0xB800 - 1000, char(0xFF));
    QTest::newRow("application of 93 blocks")
        << Chunks{{0x08004000, app.left(0xB7FF)}, {0x0800F7FF, randomImage(255, 35)}} << 255
        << refused("Application image is 47358 bytes, larger than its region of 47104 bytes.") << 0
        << QByteArray();
    QTest::newRow("application not linked at 0x08004000")
        << Chunks{{0x08004200, small}, {0x0800F800, data}} << 16
        << refused("Application image starts at 0x08004200, not at 0x08004000.") << 0
        << QByteArray();
    QTest::newRow("four stray bytes at 0x08001800")
        << Chunks{{0x08001800, randomImage(4, 36)}} << 16
        << refused("Bootloader image starts at 0x08001800, not at 0x08001000.") << 0
        << QByteArray();
    QTest::newRow("bootloader with a 255-byte record at 0x080027F0")
        << Chunks{{0x08001000, bl.left(0x17F0)}, {0x080027F0, randomImage(255, 37)}} << 255
        << refused("Bootloader image is 6383 bytes, larger than its region of 6144 bytes.") << 0
        << QByteArray();
    QTest::newRow("application linked at 0x08000000 reaching 0x08001000")
        << Chunks{{0x08000000, randomImage(0x1400, 38)}} << 16
        << refused("Hex file has data at 0x08000000, outside the application, bootloader and "
                   "data regions.")
        << 0 << QByteArray();
    QTest::newRow("bytes between the bootloader and the application region")
        << Chunks{{0x08004000, small}, {0x08003000, randomImage(16, 39)}} << 16
        << refused("Hex file has data at 0x08003000, outside the application, bootloader and "
                   "data regions.")
        << 0 << QByteArray();
}

void TestFirmwareDialog::imagesCheckedBeforeAnythingIsSent()
{
    QFETCH(Chunks, chunks);
    QFETCH(int, recordSize);
    QFETCH(QString, refusal);
    QFETCH(int, type);
    QFETCH(QByteArray, region);
    SimLink link;
    QVERIFY(link.ok());
    withBootloader(link, [](SimFlashBootloader& bl) {
        bl.setMode(Mode::Bootloader);
        return 0;
    });
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    BoxWatcher watch(&dlg);
    watch.actions[kPowerCycle] = [&link] {
        withBootloader(link, [](SimFlashBootloader& bl) {
            bl.powerCycle();
            return 0;
        });
    };
    // Start from a loaded image, so a refusal visibly clears it.
    load(dlg, QStringLiteral(TESTDATA_DIR "/hex/app272.hex"));
    QCOMPARE(dlg.HexFileType, 2);

    load(dlg, writeHex("file.hex", chunks, recordSize));
    QCOMPARE(dlg.HexFileType, type);
    if (!refusal.isEmpty()) {
        QCOMPARE(answerer.texts, QStringList{refusal});
        QCOMPARE(answerer.titles, QStringList{"Tip"});
        QVERIFY(edit(dlg, "lineEditFileSize")->text().isEmpty());
        QVERIFY(edit(dlg, "lineEditCheckSum")->text().isEmpty());
        QVERIFY(dlg.FlashContent.isEmpty());
        button(dlg, "btnFirmwareUpdate")->click();
        QCOMPARE(answerer.texts.last(), kUnsupported);
        QTRY_VERIFY(button(dlg, "btnFirmwareUpdate")->isEnabled());
        QTest::qWait(50);
        QVERIFY(link.server.frameLog().isEmpty()); // not even the entry or the erase
        return;
    }

    const QByteArray image = chunks.first().second;
    QVERIFY(answerer.texts.isEmpty());
    QCOMPARE(edit(dlg, "lineEditFileSize")->text(), QString("%1bytes").arg(image.size()));
    if (type == 1)
        answerer.queue(QMessageBox::Yes);
    button(dlg, "btnFirmwareUpdate")->click();
    const QStringList expected =
        type == 1 ? QStringList{kReplaceBl, kPowerCycle, kBlOk} : QStringList{kUpdateOk};
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts, expected, 20000);
    const quint8 code = type == 1 ? kRegionBootloader : kRegionApplication;
    const int blocks = (image.size() + 511) / 512;
    withBootloader(link, [&](SimFlashBootloader& bl) {
        [&] {
            QCOMPARE(bl.flash(code), region);
            QCOMPARE(bl.written(code), image);
            QCOMPARE(bl.blocksWritten(), blocks);
            QCOMPARE(bl.overflowBytes(), 0);
            QCOMPARE(bl.eraseCount(code), 1);
            QCOMPARE(
                bl.eraseCount(code == kRegionBootloader ? kRegionApplication : kRegionBootloader),
                0);
        }();
        return 0;
    });
    QCOMPARE(bootloaderFrames(link).first(), CMDEraseFlash(code));
}

void TestFirmwareDialog::bootloaderReplacementAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No: nothing is sent") << false;
    QTest::newRow("Yes: the bootloader is replaced") << true;
}

void TestFirmwareDialog::bootloaderReplacementAsksFirst()
{
    QFETCH(bool, yes);
    SimLink link;
    QVERIFY(link.ok());
    withBootloader(link, [](SimFlashBootloader& bl) {
        bl.setMode(Mode::Bootloader);
        return 0;
    });
    const QByteArray image = randomImage(700, 41);
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    BoxWatcher watch(&dlg);
    watch.actions[kPowerCycle] = [&link] {
        withBootloader(link, [](SimFlashBootloader& bl) {
            bl.powerCycle();
            return 0;
        });
    };
    load(dlg, writeHex("boot.hex", {{0x08001000, image}, {0x0800F800, dataImageBytes()}}));
    QCOMPARE(dlg.HexFileType, 1);
    answerer.queue(yes ? QMessageBox::Yes : QMessageBox::No);
    button(dlg, "btnFirmwareUpdate")->click();
    QTRY_VERIFY(!answerer.texts.isEmpty());
    QCOMPARE(answerer.texts.first(), kReplaceBl);
    QCOMPARE(watch.seen.first().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(watch.seen.first().defaultButton, QMessageBox::No);
    QVERIFY(!watch.seen.first().updateEnabled);
    QCOMPARE(watch.seen.first().updateCaption, QString("Updating"));
    if (!yes) {
        QTRY_VERIFY(button(dlg, "btnFirmwareUpdate")->isEnabled());
        QCOMPARE(button(dlg, "btnFirmwareUpdate")->text(), QString("Firmware update"));
        QTest::qWait(50);
        QCOMPARE(answerer.texts, QStringList{kReplaceBl});
        QVERIFY(link.server.frameLog().isEmpty());
        QVERIFY(!dlg.updateRunning());
        QCOMPARE(dlg.HexFileType, 1); // still loaded, can be written later
        return;
    }
    QTRY_COMPARE(answerer.texts, (QStringList{kReplaceBl, kPowerCycle, kBlOk}));
    QCOMPARE(bootloaderFrames(link).first(), CMDEraseFlash(kRegionBootloader));
    const QByteArray written =
        withBootloader(link, [](SimFlashBootloader& bl) { return bl.written(kRegionBootloader); });
    QCOMPARE(written, image);
}

// Only regular files are read, and none larger than 4 MiB: the load ends at
// once with the load-failure message, and no loader is left behind.
void TestFirmwareDialog::unsafeFilesRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
#ifdef Q_OS_UNIX
    QTest::newRow("FIFO without a writer") << "fifo";
    QTest::newRow("/dev/zero") << "zero";
#else
    QTest::newRow("the NUL device") << "nul";
#endif
    QTest::newRow("larger than 4 MiB") << "large";
}

void TestFirmwareDialog::unsafeFilesRefusedAtOnce()
{
    QFETCH(QString, kind);
    SimLink link;
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    load(dlg, QStringLiteral(TESTDATA_DIR "/hex/app272.hex"));
    QString path = m_dir->filePath("file.hex");
    if (kind == "fifo") {
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    } else if (kind == "zero") {
        path = QStringLiteral("/dev/zero");
    } else if (kind == "nul") {
        path = QStringLiteral("NUL"); // the null device
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Blank lines and an end record: a valid file, but over the bound.
        const QByteArray text = QByteArray(4 * 1024 * 1024, '\n') + ":00000001FF\n";
        QCOMPARE(f.write(text), qint64(text.size()));
    }
    load(dlg, path); // Browse comes back, or this fails
    QCOMPARE(answerer.texts, QStringList{kLoadFailed});
    QCOMPARE(dlg.HexFileType, 0);
    QVERIFY(edit(dlg, "lineEditFileSize")->text().isEmpty());
    QVERIFY(!dlg.loadRunning());
    QVERIFY(WorkerThread::waitForAll(1000));
}

// A file with one changed digit, or no HEX file at all, is refused with the
// load-failure Tip and the exact reason below it; an update then sends nothing.
void TestFirmwareDialog::corruptFilesRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("failure"); // empty: loads
    for (const HexCase& c : hexCases())
        QTest::newRow(c.name) << c.text << c.failure;
}

void TestFirmwareDialog::corruptFilesRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, failure);
    SimLink link;
    QVERIFY(link.ok());
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    load(dlg, QStringLiteral(TESTDATA_DIR "/hex/app272.hex"));
    QCOMPARE(dlg.HexFileType, 2);
    const QString path = m_dir->filePath("download.hex");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(text), qint64(text.size()));
    f.close();
    load(dlg, path);
    if (failure.isEmpty()) {
        QVERIFY(answerer.texts.isEmpty());
        QCOMPARE(dlg.HexFileType, 2);
        QCOMPARE(edit(dlg, "lineEditFileSize")->text(), QString("64bytes"));
        return;
    }
    QCOMPARE(answerer.texts, QStringList{kLoadFailed});
    QCOMPARE(answerer.details, QStringList{failure});
    QCOMPARE(dlg.HexFileType, 0);
    QVERIFY(edit(dlg, "lineEditFileSize")->text().isEmpty());
    button(dlg, "btnFirmwareUpdate")->click();
    QTRY_COMPARE(answerer.texts.size(), 2);
    QCOMPARE(answerer.texts.last(), QString("Unsupported MCU type. Please choose right hex file."));
    QVERIFY(link.server.frameLog().isEmpty());
}

// The port lost while an information item is written: "Connection has been
// lost", the update button stays off with its caption, nothing more is sent.
void TestFirmwareDialog::connectionLostDuringInformation_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("item 1") << QByteArray::fromHex("FA0905051234567821");
    QTest::newRow("item 2") << CMDWriteInfo(0x15, 0xD4, 0xC3, 0xB2, 0xA1);
    QTest::newRow("CMDVersion") << QByteArray::fromHex("FA060525032D");
}

void TestFirmwareDialog::connectionLostDuringInformation()
{
    QFETCH(QByteArray, frame);
    SimLink link;
    QVERIFY(link.ok());
    withBootloader(link, [](SimFlashBootloader& bl) {
        bl.setMode(Mode::Bootloader);
        return 0;
    });
    SimFault vanish;
    vanish.kind = SimFault::Vanish;
    vanish.match = SimFault::bytesEqual(frame);
    link.server.addFault(vanish);
    WindowFirmwareUpdate dlg(link.port);
    dlg.show();
    ModalAnswerer answerer;
    BoxWatcher watch(&dlg);
    load(dlg,
         writeHex("app.hex", {{0x08004000, randomImage(600, 43)}, {0x0800F800, dataImageBytes()}}));
    button(dlg, "btnFirmwareUpdate")->click();
    QTRY_COMPARE(answerer.texts, QStringList{kLost});
    QVERIFY(!watch.seen[0].updateEnabled);
    QCOMPARE(watch.seen[0].updateCaption, QString("Writing information"));
    QTRY_VERIFY(!dlg.updateRunning());
    const int sent = link.server.frameLog().size();
    QTest::qWait(100);
    QCOMPARE(link.server.frameLog().size(), sent);
    QCOMPARE(bootloaderFrames(link).last(), frame);
    QVERIFY(!button(dlg, "btnFirmwareUpdate")->isEnabled());
    QCOMPARE(button(dlg, "btnFirmwareUpdate")->text(), QString("Writing information"));
}

QTEST_MAIN(TestFirmwareDialog)
#include "tst_firmwaredialog.moc"

// Construction, the Tip box, the reply waits and the closing rules.
#include "windowfirmwareupdate.h"

#include "firmwareupdate/protocol/bootloaderframes.h"
#include "firmwaremessages.h"
#include "main/resources.h"
#include "style/textroom.h"
#include "style/windowstyle.h"
#include "firmwareupdate/protocol/threaddownloadflash.h"
#include "firmwareupdate/protocol/threadreadhexfile.h"
#include "uart_drv/memorylocation.h"
#include "uart_drv/timing.h"
#include "ui_dlgfirmwareupdate_ui.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

WindowFirmwareUpdate::FileChooser WindowFirmwareUpdate::s_fileChooser;

WindowFirmwareUpdate::WindowFirmwareUpdate(SerialPtr port, QWidget* parent)
    : QDialog(parent), CurrentSerial(std::move(port)), ui(new Ui_dlgFirmwareupdate)
{
    initResources();
    ui->setupUi(this);
    applyWindowStyle(this);
    // The two mode buttons keep their form size unless their captions need more.
    growToText(ui->btnEnterBL);
    growToText(ui->btnExitBootloader);
    connect(ui->btnChooseFile, &QPushButton::released, this, &WindowFirmwareUpdate::ChooseHexFile);
    connect(ui->btnEnterBL, &QPushButton::released, this,
            &WindowFirmwareUpdate::FuncEnterBootloader);
    connect(ui->btnExitBootloader, &QPushButton::released, this,
            &WindowFirmwareUpdate::FuncExitBootloader);
    connect(ui->btnFirmwareUpdate, &QPushButton::released, this,
            &WindowFirmwareUpdate::FuncFirmwareUpdate);
}

WindowFirmwareUpdate::~WindowFirmwareUpdate()
{
    // Workers still running end on their own and never reach this dialog.
    if (ThreadRead) {
        ThreadRead->requestInterruption(); // stops at its next piece of the file
        ThreadRead->abandon();
    }
    if (ThreadWriteMem)
        ThreadWriteMem->abandon();
    if (ThreadDownloadFlash) {
        ThreadDownloadFlash->requestInterruption(); // stops before its next block
        ThreadDownloadFlash->abandon();
    }
    // Frees only the struct of widget pointers; the widgets are children of the dialog and go with
    // the base class.
    delete ui;
}

// The chooser is static, so it serves every dialog until replaced; an empty function brings back
// Qt's own file dialog.
void WindowFirmwareUpdate::setFileChooser(FileChooser chooser)
{
    s_fileChooser = std::move(chooser);
}

QString WindowFirmwareUpdate::askHexFilePath()
{
    if (s_fileChooser)
        return s_fileChooser(this);
    return QFileDialog::getOpenFileName(this, fwmsg::openFileCaption, QString(),
                                        fwmsg::openFileFilter);
}

// Blocks until the box is closed, but its nested event loop still delivers signals, so dialog
// state may have changed when this returns.
void WindowFirmwareUpdate::DebugMsg(const QString& msg)
{
    QMessageBox box(QMessageBox::NoIcon, fwmsg::tipTitle, msg, QMessageBox::Ok, this);
    box.exec();
}

// Takes what is already waiting, then polls until the first bytes come: with polls = 3, at most
// four reads and three sleeps on the calling thread. Silence returns Link::Ok with an empty reply;
// Lost means there is no port or it failed. The wait ends on any byte, so the reply may be only
// the start of an answer.
WindowFirmwareUpdate::Link WindowFirmwareUpdate::waitForReply(int polls, QByteArray& reply)
{
    reply.clear();
    if (!CurrentSerial || !CurrentSerial->takeAvailable(reply))
        return Link::Lost;
    for (int n = 0; reply.isEmpty() && n < polls; ++n) {
        timing::sleep(bootloader::kAckPollMs);
        QByteArray more;
        if (!CurrentSerial->takeAvailable(more))
            return Link::Lost;
        reply += more;
    }
    return Link::Ok;
}

// Drops the link result, so an empty reply can mean silence or a lost port.
QByteArray WindowFirmwareUpdate::WaitForAck(int polls)
{
    QByteArray reply;
    waitForReply(polls, reply);
    return reply;
}

WindowFirmwareUpdate::Link WindowFirmwareUpdate::sendFrame(const QByteArray& frame, bool flushFirst)
{
    if (!CurrentSerial)
        return Link::Lost;
    // The wait is bounded because a download holds this lock for its whole run. The lock ends with
    // this function, so it does not cover a later wait for the reply.
    SerialLink::Sequence seq = CurrentSerial->tryLockSequence(timing::ms(timing::kGuiLockWaitMs));
    if (!seq)
        return Link::Busy;
    if (flushFirst && !CurrentSerial->discard())
        return Link::Lost;
    return CurrentSerial->write(frame) ? Link::Ok : Link::Lost;
}

// Holds the lock from the flush to the read, so no other user of the lock can take the reply in
// between.
WindowFirmwareUpdate::CheckOutcome WindowFirmwareUpdate::checkMode()
{
    CheckOutcome out;
    if (!CurrentSerial) {
        out.link = Link::Lost;
        return out;
    }
    SerialLink::Sequence seq = CurrentSerial->tryLockSequence(timing::ms(timing::kGuiLockWaitMs));
    if (!seq) {
        out.link = Link::Busy;
        return out;
    }
    if (!CurrentSerial->discard() || !CurrentSerial->write(bootloader::CMDCheckMode())) {
        out.link = Link::Lost;
        return out;
    }
    timing::sleep(bootloader::kCheckReadMs);
    if (!CurrentSerial->takeAvailable(out.reply))
        out.link = Link::Lost;
    return out;
}

// Meant for a failed link only: Link::Ok would be shown as a lost connection.
void WindowFirmwareUpdate::reportLinkProblem(Link link)
{
    DebugMsg(link == Link::Busy ? fwmsg::portBusy : fwmsg::connectionLost);
}

// Accept, reject and the window's close button all end up here, so the closing rules need only
// this override.
void WindowFirmwareUpdate::done(int result)
{
    if (m_updating) {
        // The driver is half written while an update runs: stay until it ends.
        DebugMsg(fwmsg::updateRunning);
        return;
    }
    if (ThreadRead) {
        ThreadRead->requestInterruption();
        ThreadRead->abandon();
        // The dialog object may be shown again, so the pointer is cleared and the browse button
        // reset; the destructor then has no reader left to abandon.
        ThreadRead = nullptr;
        ui->btnChooseFile->setEnabled(true);
        ui->btnChooseFile->setText(fwmsg::browse);
    }
    if (m_entering)
        cancelEntry();
    QDialog::done(result);
}

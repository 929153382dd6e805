// Construction, the Tip box, the reply waits and the closing rules.
#include "windowfirmwareupdate.h"

#include "protocol/firmwareupdate/bootloaderframes.h"
#include "protocol/firmwareupdate/firmwaremessages.h"
#include "protocol/firmwareupdate/firmwaresequence.h"
#include "protocol/firmwareupdate/threaddownloadflash.h"
#include "protocol/firmwareupdate/threadreadhexfile.h"
#include "protocol/uart_drv/memorylocation.h"
#include "ui_dlgfirmwareupdate_ui.h"
#include "windows/kit/resources.h"
#include "windows/style/textroom.h"
#include "windows/style/windowstyle.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

WindowFirmwareUpdate::FileChooser WindowFirmwareUpdate::s_fileChooser;

WindowFirmwareUpdate::WindowFirmwareUpdate(SerialPtr port, QWidget* parent, DaliTarget target)
    : QDialog(parent), CurrentSerial(std::move(port)), m_target(target),
      ui(new Ui_dlgFirmwareupdate)
{
    initResources();
    ui->setupUi(this);
    // What of a loaded file an update leaves out, beside the logo.
    m_fileNote = new QLabel(this);
    m_fileNote->setObjectName(QStringLiteral("labelFileNote"));
    m_fileNote->setGeometry(106, 220, 445, 30);
    m_fileNote->setFont(QFont(QStringLiteral("Arial"), 9));
    m_fileNote->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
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
    delete ui;
}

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

QString WindowFirmwareUpdate::exitCaption() const
{
    return ui->btnExitBootloader->text();
}

void WindowFirmwareUpdate::DebugMsg(const QString& msg, const QString& detail)
{
    QMessageBox box(QMessageBox::NoIcon, fwmsg::tipTitle, msg, QMessageBox::Ok, this);
    box.setInformativeText(detail);
    box.exec();
}

QByteArray WindowFirmwareUpdate::WaitForAck(int polls)
{
    // What comes, polling every 0.1 s while nothing has (nothing is sent).
    const auto got = onPort<QByteArray>([polls](SerialLink& port) {
        return port.exchange(QByteArray(), ReplyWait::polls(polls, bootloader::kAckPollMs), false)
            .bytes;
    });
    return got ? *got : QByteArray();
}

WindowFirmwareUpdate::Link WindowFirmwareUpdate::onPortStep(std::function<bool(SerialLink&)> step)
{
    if (!CurrentSerial)
        return Link::Lost;
    const auto sent = onPort<bool>(std::move(step));
    if (!sent)
        return Link::Closed;
    return *sent ? Link::Ok : Link::Lost;
}

WindowFirmwareUpdate::CheckOutcome
WindowFirmwareUpdate::checkStep(std::function<fwsequence::Step(SerialLink&)> step)
{
    CheckOutcome out;
    if (!CurrentSerial) {
        out.link = Link::Lost;
        return out;
    }
    const auto got = onPort<fwsequence::Step>(std::move(step));
    if (!got) {
        out.link = Link::Closed;
        return out;
    }
    out.link = got->portFailed ? Link::Lost : Link::Ok;
    out.reply = got->reply;
    return out;
}

void WindowFirmwareUpdate::reportLinkProblem(Link link)
{
    if (link == Link::Lost)
        DebugMsg(fwmsg::connectionLost);
}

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
        ThreadRead = nullptr;
        ui->btnChooseFile->setEnabled(true);
        ui->btnChooseFile->setText(fwmsg::browse);
    }
    if (m_entering)
        cancelEntry();
    QDialog::done(result);
}

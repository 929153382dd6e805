// Dimming, address mode, integrated DALI bus power and the NTC trigger point.
#include "mainwindow.h"
#include "windows/kit/captions.h"

#include "protocol/dali/toolframes.h"
#include "protocol/dali/windowframe.h"
#include "protocol/driverconfig/configmemory.h"
#include "ui_mainwindow_ui.h"
#include "windows/kit/numbertext.h"

namespace {
using namespace driverconfig::cells;
constexpr int kAddrModeBank = kAddressMode.bank, kAddrModeLocation = kAddressMode.location;
constexpr int kBusPowerBank = kBusPower.bank, kBusPowerLocation = kBusPower.location;
constexpr int kOtpBank = kTriggerPoint.bank, kOtpLocation = kTriggerPoint.location,
              kOtpPlusTenLocation = kTriggerPointPlus10.location;
constexpr int kOtpMin = 80, kOtpMax = 120, kOtpSecondOffset = kTriggerPointOffset;
constexpr int kDimmingQueueKey = 1; // a newer level replaces one still waiting
} // namespace

void MainWindow::FuncDimming()
{
    // Queued like every exchange; a level still waiting is replaced by this
    // one. No reply is taken, and a frame that cannot be sent does nothing.
    const QByteArray frame = toolframe::dapc(ui->spinDimminglevel->value(), m_target);
    CurrentSerial->submit(
        this, [frame](SerialLink& port) { return driverops::sendWindowFrame(port, frame).ok; },
        [](bool) {}, kDimmingQueueKey);
}

void MainWindow::Slot_SliderLevelChanged(int position)
{
    if (position != ui->spinDimminglevel->value())
        ui->spinDimminglevel->setValue(position);
}

void MainWindow::Slot_SpinLevelChanged(int value)
{
    if (value != ui->horizontalSliderLevel->value())
        ui->horizontalSliderLevel->setValue(value);
}

void MainWindow::FuncAddressMode()
{
    ui->btnAddressModeWrite->setEnabled(false);
    ui->btnAddressModeWrite->setText(caption::writing);
    ui->btnAddressModeRead->setEnabled(false);
    ui->labelStatus->setText(QStringLiteral("Writing address mode"));
    ThreadWriteAddrMode = new ThreadWriteMemoryLocation(
        CurrentSerial, kAddrModeBank, kAddrModeLocation, ui->ComBoxAddressMode->currentIndex());
    aimFeature(ThreadWriteAddrMode);
    connect(ThreadWriteAddrMode, &ThreadWriteMemoryLocation::WriteState, this,
            &MainWindow::Slot_FuncAddressMode);
    ThreadWriteAddrMode->start();
}

void MainWindow::Slot_FuncAddressMode()
{
    auto* w = qobject_cast<ThreadWriteMemoryLocation*>(sender());
    if (!w)
        return;
    reportFeature(w, w->succeeded(), QStringLiteral("Write successfully."),
                  QStringLiteral("Write address mode failed."));
    ui->btnAddressModeWrite->setEnabled(true);
    ui->btnAddressModeRead->setEnabled(true);
    ui->btnAddressModeWrite->setText(caption::write);
    w->finish();
}

void MainWindow::FuncReadAddrMode()
{
    ui->btnAddressModeRead->setEnabled(false);
    ui->btnAddressModeRead->setText(caption::reading);
    ui->btnAddressModeWrite->setEnabled(false);
    ui->labelStatus->setText(QStringLiteral("Reading address mode"));
    ThreadReadAddrMode =
        new ThreadReadMemoryLocation(CurrentSerial, kAddrModeBank, kAddrModeLocation);
    aimFeature(ThreadReadAddrMode);
    connect(ThreadReadAddrMode, &ThreadReadMemoryLocation::ReadState, this,
            &MainWindow::Slot_FuncReadAddrMode);
    ThreadReadAddrMode->start();
}

void MainWindow::Slot_FuncReadAddrMode()
{
    auto* w = qobject_cast<ThreadReadMemoryLocation*>(sender());
    if (!w)
        return;
    reportFeature(w, w->succeeded(), QStringLiteral("Read successfully."),
                  QStringLiteral("Read address mode failed"));
    if (w->succeeded())
        ui->ComBoxAddressMode->setCurrentIndex(w->answer() == 0 ? 0 : 1);
    ui->btnAddressModeRead->setEnabled(true);
    ui->btnAddressModeWrite->setEnabled(true);
    ui->btnAddressModeRead->setText(caption::read);
    w->finish();
}

void MainWindow::FuncWriteDALIPower()
{
    ui->btnDALIPowerWrite->setEnabled(false);
    ui->btnDALIPowerWrite->setText(caption::writing);
    ui->btnDALIPowerRead->setEnabled(false);
    ui->labelStatus->setText(QStringLiteral("Writing DALI power state"));
    ThreadWriteDALIPower = new ThreadWriteMemoryLocation(
        CurrentSerial, kBusPowerBank, kBusPowerLocation, ui->ComBoxDALIPower->currentIndex());
    aimFeature(ThreadWriteDALIPower);
    connect(ThreadWriteDALIPower, &ThreadWriteMemoryLocation::WriteState, this,
            &MainWindow::Slot_FuncWriteDALIPower);
    ThreadWriteDALIPower->start();
}

void MainWindow::Slot_FuncWriteDALIPower()
{
    auto* w = qobject_cast<ThreadWriteMemoryLocation*>(sender());
    if (!w)
        return;
    reportFeature(w, w->succeeded(), QStringLiteral("Write successfully."),
                  QStringLiteral("Write failed."));
    ui->btnDALIPowerWrite->setEnabled(true);
    ui->btnDALIPowerRead->setEnabled(true);
    ui->btnDALIPowerWrite->setText(caption::write);
    w->finish();
}

void MainWindow::FuncReadDALIPower()
{
    ui->btnDALIPowerRead->setEnabled(false);
    ui->btnDALIPowerRead->setText(caption::reading);
    ui->btnDALIPowerWrite->setEnabled(false);
    ui->labelStatus->setText(QStringLiteral("Reading DALI power state"));
    ThreadReadDALIPower =
        new ThreadReadMemoryLocation(CurrentSerial, kBusPowerBank, kBusPowerLocation);
    aimFeature(ThreadReadDALIPower);
    connect(ThreadReadDALIPower, &ThreadReadMemoryLocation::ReadState, this,
            &MainWindow::Slot_FuncReadDALIPower);
    ThreadReadDALIPower->start();
}

void MainWindow::Slot_FuncReadDALIPower()
{
    auto* w = qobject_cast<ThreadReadMemoryLocation*>(sender());
    if (!w)
        return;
    reportFeature(w, w->succeeded(), QStringLiteral("Read successfully."),
                  QStringLiteral("Read failed"));
    if (w->succeeded())
        ui->ComBoxDALIPower->setCurrentIndex(w->answer() == 0 ? 0 : 1);
    ui->btnDALIPowerRead->setEnabled(true);
    ui->btnDALIPowerWrite->setEnabled(true);
    ui->btnDALIPowerRead->setText(caption::read);
    w->finish();
}

void MainWindow::FuncOTPWrite()
{
    ui->btnOTPWrite->setEnabled(false);
    ui->btnOTPWrite->setText(caption::writing);
    ui->labelStatus->setText(QStringLiteral("Writing OTP"));

    // A trigger point the driver cannot take is refused, never written as
    // the nearest one it can; the typed text stays.
    const std::optional<int> value = parseWholeNumber(ui->lineEditHighOTP->text());
    if (!value || *value < kOtpMin || *value > kOtpMax) {
        ui->labelStatus->setText(
            value ? QStringLiteral("NTC trigger point must be %1 to %2 \u2103: nothing written")
                        .arg(kOtpMin)
                        .arg(kOtpMax)
                  : QStringLiteral("NTC trigger point must be a whole number, %1 to %2 \u2103: "
                                   "nothing written")
                        .arg(kOtpMin)
                        .arg(kOtpMax));
        ui->btnOTPWrite->setEnabled(true);
        ui->btnOTPWrite->setText(caption::write);
        return;
    }
    LEDTemp = *value;
    ThreadWriteOTP = new ThreadWriteMemoryLocation(CurrentSerial, kOtpBank, kOtpLocation, LEDTemp);
    aimFeature(ThreadWriteOTP);
    connect(ThreadWriteOTP, &ThreadWriteMemoryLocation::WriteState, this,
            &MainWindow::Slot_OTPWrite);
    ThreadWriteOTP->start();
}

void MainWindow::Slot_OTPWrite()
{
    auto* w = qobject_cast<ThreadWriteMemoryLocation*>(sender());
    if (!w)
        return;
    if (w->MemLocation == kOtpLocation && w->succeeded() && !m_shuttingDown) {
        w->MemLocation = kOtpPlusTenLocation;
        w->MemData = w->MemData + kOtpSecondOffset;
        w->restart();
        return;
    }
    const bool ok = w->MemLocation == kOtpPlusTenLocation && w->succeeded();
    reportFeature(w, ok, QStringLiteral("Write successfully"), QStringLiteral("Write failed"));
    ui->btnOTPWrite->setEnabled(true);
    ui->btnOTPWrite->setText(caption::write);
    w->finish();
}

void MainWindow::FuncOTPRead()
{
    ui->btnOTPRead->setEnabled(false);
    ui->btnOTPRead->setText(caption::reading);
    ui->labelStatus->setText(QStringLiteral("Reading OTP"));
    ThreadReadOTP = new ThreadReadMemoryLocation(CurrentSerial, kOtpBank, kOtpLocation);
    aimFeature(ThreadReadOTP);
    connect(ThreadReadOTP, &ThreadReadMemoryLocation::ReadState, this, &MainWindow::Slot_OTPRead);
    ThreadReadOTP->start();
}

void MainWindow::Slot_OTPRead()
{
    auto* w = qobject_cast<ThreadReadMemoryLocation*>(sender());
    if (!w)
        return;
    reportFeature(w, w->succeeded(), QStringLiteral("Read successfully."),
                  QStringLiteral("Read failed"));
    if (w->succeeded())
        ui->lineEditHighOTP->setText(QString::number(w->answer()));
    ui->btnOTPRead->setEnabled(true);
    ui->btnOTPRead->setText(caption::read);
    w->finish();
}

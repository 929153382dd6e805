// Smart timer dim transfers (bank 6): the timer mode, and the parameter chains
// (midnight shift, five step times, levels and fade times).
#include "windowextrafunctions.h"
#include "windows/kit/captions.h"

#include "protocol/addonfunctions/addonchains.h"
#include "protocol/addonfunctions/addonencoding.h"
#include "ui_ExtraFunctions_ui.h"
#include "windows/kit/numbertext.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>

using namespace addon;

namespace {

bool isTimeLocation(int location)
{
    return location >= kStdFirstTimeLocation && location < kStdFirstTimeLocation + 5;
}
bool isLevelLocation(int location)
{
    return location >= kStdFirstLevelLocation && location < kStdFirstLevelLocation + 5;
}
bool isFadeLocation(int location)
{
    return location >= kStdFirstFadeLocation && location < kStdFirstFadeLocation + 5;
}
} // namespace

void WindowExtraFunctions::SetSTDParaState(bool on)
{
    ui->lineEditSTDMidnightShift->setEnabled(on);
    for (QTimeEdit* box : m_stdTime)
        box->setEnabled(on);
    for (QSpinBox* box : m_stdLevel)
        box->setEnabled(on);
    ui->btnReadSTD->setEnabled(on);
    ui->btnWriteSTD->setEnabled(on);
    for (QSpinBox* box : m_stdFade)
        box->setEnabled(on);
}

QWidget* WindowExtraFunctions::stdParaWidget(int location) const
{
    if (location == kStdShiftLocation)
        return ui->lineEditSTDMidnightShift;
    if (isTimeLocation(location))
        return m_stdTime[location - kStdFirstTimeLocation];
    if (isLevelLocation(location))
        return m_stdLevel[location - kStdFirstLevelLocation];
    if (isFadeLocation(location))
        return m_stdFade[location - kStdFirstFadeLocation];
    return nullptr;
}

void WindowExtraFunctions::failStdChain(MemoryLocationWorker* worker, const QString& message)
{
    SetSTDParaState(true);
    ui->btnReadSTD->setText(caption::read);
    ui->btnWriteSTD->setText(caption::write);
    release(worker);
    stdChainEnded();
    DebugMsg(message);
}

bool WindowExtraFunctions::stdChainRunning() const
{
    for (MemoryLocationWorker* w : {static_cast<MemoryLocationWorker*>(ThreadReadSTDPara.data()),
                                    static_cast<MemoryLocationWorker*>(ThreaWriteSTD.data())})
        if (w && m_workers.contains(w))
            return true;
    return false;
}

void WindowExtraFunctions::stdChainEnded()
{
    if (m_modeReReadPending) {
        m_modeReReadPending = false;
        startModeReRead();
        return;
    }
    if (m_modeReReadRunning) {
        m_modeReReadRunning = false;
        endModeRead();
    }
}

void WindowExtraFunctions::startModeReRead()
{
    FuncReadSTD();
    m_modeReReadRunning = true;
}

void WindowExtraFunctions::endModeRead()
{
    ui->btnReadSTDMode->setEnabled(true);
    ui->btnReadSTDMode->setText(caption::read);
}

// ---- Timer mode: write, and read back with the driver's own step times ---------------

void WindowExtraFunctions::FuncSetSTDMode()
{
    ui->btnWriteSTDMode->setEnabled(false);
    ui->btnWriteSTDMode->setText(caption::writing);
    const int code = stdModeCode(ui->ComBoxSTDMode->currentIndex());
    auto* worker = new ThreadWriteMemoryLocation(CurrentSerial, kStdBank, kStdModeLocation, code);
    worker->Target = m_target;
    ThreadWriteSTDMode = worker;
    adopt(worker);
    connect(worker, &ThreadWriteMemoryLocation::WriteState, this,
            &WindowExtraFunctions::Slot_FuncSetSTDMode);
    worker->start();
}

void WindowExtraFunctions::Slot_FuncSetSTDMode()
{
    MemoryLocationWorker* worker = signallingWorker();
    if (!worker)
        return;
    const bool ok = worker->succeeded();
    release(worker);
    ui->btnWriteSTDMode->setEnabled(true);
    ui->btnWriteSTDMode->setText(caption::write);
    DebugMsg(ok ? QStringLiteral("Write successfully") : QStringLiteral("Write STD mode failed"));
}

void WindowExtraFunctions::FuncReadSTDMode()
{
    ui->btnReadSTDMode->setEnabled(false);
    ui->btnReadSTDMode->setText(caption::reading);
    auto* worker = new ThreadReadMemoryLocation(CurrentSerial, kStdBank, kStdModeLocation);
    worker->Target = m_target;
    ThreadReadSTDMode = worker;
    adopt(worker);
    connect(worker, &ThreadReadMemoryLocation::ReadState, this,
            &WindowExtraFunctions::Slot_FuncReadSTDMode);
    worker->start();
}

void WindowExtraFunctions::Slot_FuncReadSTDMode()
{
    MemoryLocationWorker* worker = signallingWorker();
    if (!worker)
        return;
    const bool ok = worker->succeeded();
    const int code = worker->answer();
    release(worker);
    if (!ok) {
        endModeRead();
        DebugMsg(QStringLiteral("Read failed"));
        return;
    }
    const int index = stdModeIndexForCode(code);
    if (index < 0) {
        // No mode of this tool writes that code: keep the selection as it is.
        endModeRead();
        DebugMsg(QStringLiteral("Unknown timer mode code %1").arg(code));
        return;
    }
    if (index == ui->ComBoxSTDMode->currentIndex()) {
        endModeRead();
        return;
    }
    // Selecting a mode is a change like the user's and puts that mode's
    // default times into the time boxes. The driver's own times are what the
    // tab must show, so the same operation reads the parameters again, decoded
    // from the new mode's time base. A parameter chain already under way runs
    // to its end first; the button reads "Reading" until the second read ends.
    ui->ComBoxSTDMode->setCurrentIndex(index);
    if (stdChainRunning())
        m_modeReReadPending = true;
    else
        startModeReRead();
}

// ---- Parameter read ---------------------------------------------------------

void WindowExtraFunctions::FuncReadSTD()
{
    SetSTDParaState(false);
    ui->btnReadSTD->setText(caption::reading);
    // The counts of the whole chain decode from the time base in force now.
    STDBaseTime = stdTimeBase(ui->ComBoxSTDMode->currentIndex());
    auto* worker = new ThreadReadMemoryLocation(CurrentSerial, kStdBank, kStdShiftLocation);
    worker->Target = m_target;
    ThreadReadSTDPara = worker;
    adopt(worker);
    connect(worker, &ThreadReadMemoryLocation::ReadState, this,
            &WindowExtraFunctions::Slot_FuncReadSTD);
    worker->start();
}

void WindowExtraFunctions::Slot_FuncReadSTD()
{
    MemoryLocationWorker* worker = signallingWorker();
    if (!worker)
        return;
    const int location = worker->MemLocation;
    if (!worker->succeeded()) {
        if (location == kStdShiftLocation)
            failStdChain(worker, QStringLiteral("Read midnight shift failed!"));
        else if (isTimeLocation(location))
            failStdChain(worker, QStringLiteral("Read STD time failed!"));
        else
            failStdChain(worker, QStringLiteral("Read STD percent failed!"));
        return;
    }
    const int b = worker->answer();
    if (location == kStdShiftLocation)
        ui->lineEditSTDMidnightShift->setText(QString::number(b));
    else if (isTimeLocation(location))
        m_stdTime[location - kStdFirstTimeLocation]->setTime(stdTimeFromCount(b, STDBaseTime));
    else if (isLevelLocation(location))
        m_stdLevel[location - kStdFirstLevelLocation]->setValue(byteToPercent(b));
    else if (isFadeLocation(location))
        m_stdFade[location - kStdFirstFadeLocation]->setValue(b); // held to 0..10 by the box
    if (QWidget* w = stdParaWidget(location))
        w->setEnabled(true);

    const int next = stdParaNext(location);
    if (next < 0) {
        ui->btnReadSTD->setEnabled(true);
        ui->btnReadSTD->setText(caption::read);
        ui->btnWriteSTD->setText(caption::write);
        ui->btnWriteSTD->setEnabled(true);
        release(worker);
        stdChainEnded();
        return;
    }
    worker->MemLocation = next;
    worker->restart();
}

// ---- Parameter write --------------------------------------------------------

int WindowExtraFunctions::stdWriteData(int location) const
{
    if (isTimeLocation(location)) // time base of the mode selected at this step
        return stdTimeCount(m_stdTime[location - kStdFirstTimeLocation]->time(),
                            ui->ComBoxSTDMode->currentIndex());
    if (isLevelLocation(location))
        return percentToByte(m_stdLevel[location - kStdFirstLevelLocation]->value());
    if (isFadeLocation(location))
        return m_stdFade[location - kStdFirstFadeLocation]->value();
    return 0;
}

void WindowExtraFunctions::FuncWriteSTD()
{
    // Refused before anything is disabled or sent: the controls stay usable.
    const std::optional<int> shift = parseWholeNumber(ui->lineEditSTDMidnightShift->text());
    if (!shift) {
        DebugMsg(QStringLiteral("The midnight shift must be a whole number of minutes"));
        return;
    }
    // Values that have no byte are refused before anything is sent, so the
    // driver never keeps half of the schedule.
    if (*shift < 0 || *shift > 255) {
        DebugMsg(QStringLiteral("Write STD midnight shift failed\nThe midnight shift must be 0 "
                                "to 255 minutes; nothing written"));
        return;
    }
    for (int k = 0; k < 5; ++k) {
        if (m_stdLevel[k]->value() > kMostPercent) {
            DebugMsg(QStringLiteral("Write STD percent failed\nStep %1 is %2 %: a level must be "
                                    "0 to 100 %; nothing written")
                         .arg(k + 1)
                         .arg(m_stdLevel[k]->value()));
            return;
        }
    }
    SetSTDParaState(false);
    ui->btnWriteSTD->setText(caption::writing);
    auto* worker =
        new ThreadWriteMemoryLocation(CurrentSerial, kStdBank, kStdShiftLocation, *shift);
    worker->Target = m_target;
    ThreaWriteSTD = worker;
    adopt(worker);
    connect(worker, &ThreadWriteMemoryLocation::WriteState, this,
            &WindowExtraFunctions::Slot_FuncWriteSTD);
    worker->start();
}

void WindowExtraFunctions::Slot_FuncWriteSTD()
{
    auto* worker = qobject_cast<ThreadWriteMemoryLocation*>(signallingWorker());
    if (!worker)
        return;
    const int location = worker->MemLocation;
    if (!worker->succeeded()) {
        if (location == kStdShiftLocation)
            failStdChain(worker, QStringLiteral("Write STD midnight shift failed"));
        else if (isTimeLocation(location))
            failStdChain(worker, QStringLiteral("Write STD time offset failed"));
        else
            failStdChain(worker, QStringLiteral("Write STD percent failed"));
        return;
    }
    if (QWidget* w = stdParaWidget(location))
        w->setEnabled(true);

    const int next = stdParaNext(location);
    if (next < 0) {
        ui->btnWriteSTD->setEnabled(true);
        ui->btnWriteSTD->setText(caption::write);
        ui->btnReadSTD->setEnabled(true);
        ui->btnReadSTD->setText(caption::read);
        release(worker);
        stdChainEnded();
        return;
    }
    worker->MemLocation = next;
    worker->MemData = stdWriteData(next);
    worker->restart();
}

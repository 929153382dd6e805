// Constant lumen output transfers (bank 5): Read, Write, Enable, Disable.
#include "windowextrafunctions.h"
#include "windows/kit/captions.h"

#include "protocol/addonfunctions/addonchains.h"
#include "protocol/addonfunctions/addonencoding.h"
#include "ui_ExtraFunctions_ui.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace addon;

namespace {
} // namespace

void WindowExtraFunctions::SetALLCLOResult(bool on)
{
    ui->btnReadCLO->setEnabled(on);
    ui->btnWriteCLO->setEnabled(on);
    for (int k = 1; k < 8; ++k) // hour point 1 is never read
        m_cloHour[k]->setEnabled(on);
    for (QSpinBox* box : m_cloLevel)
        box->setEnabled(on);
    ui->lineEditCLOCurrentTimes->setEnabled(on);
    ui->btnCLOEnable->setEnabled(on);
    ui->btnCLODisable->setEnabled(on);
}

void WindowExtraFunctions::SetAllCLOPara(bool on)
{
    for (QSpinBox* box : m_cloHour)
        box->setEnabled(on);
    for (QSpinBox* box : m_cloLevel)
        box->setEnabled(on);
    ui->btnReadCLO->setEnabled(on);
    ui->btnWriteCLO->setEnabled(on);
}

// ---- Read: flag, curve (hour point 1 excepted), operating time -------------

void WindowExtraFunctions::FuncReadCLO()
{
    SetALLCLOResult(false);
    ui->btnReadCLO->setText(caption::reading);
    CurrentTime = 0;
    auto* worker = new ThreadReadMemoryLocation(CurrentSerial, kCloBank, kCloFlagLocation);
    worker->Target = m_target;
    ThreadReadCLO = worker;
    adopt(worker);
    connect(worker, &ThreadReadMemoryLocation::ReadState, this,
            &WindowExtraFunctions::SLot_FuncReadCLO);
    worker->start();
}

void WindowExtraFunctions::failCloRead(MemoryLocationWorker* worker, const QString& message)
{
    SetALLCLOResult(true);
    ui->btnReadCLO->setText(caption::read);
    ui->btnWriteCLO->setText(caption::write);
    release(worker);
    DebugMsg(message);
}

void WindowExtraFunctions::SLot_FuncReadCLO()
{
    MemoryLocationWorker* worker = signallingWorker();
    if (!worker)
        return;
    const int location = worker->MemLocation;
    if (!worker->succeeded()) {
        if (location == kCloFlagLocation)
            failCloRead(worker, QStringLiteral("Read CLO time failed"));
        else if (location >= kCloCounterLocation)
            failCloRead(worker, QStringLiteral("Read Current time failed"));
        else
            failCloRead(worker, QStringLiteral("Read CLO ratio failed"));
        return;
    }
    const int b = worker->answer();

    if (location == kCloFlagLocation) {
        const bool enabled = b != 0;
        ui->btnCLOEnable->setEnabled(!enabled);
        ui->btnCLODisable->setEnabled(enabled);
    } else if (location >= kCloFirstLevelLocation && location < kCloCounterLocation) {
        QSpinBox* box = m_cloLevel[location - kCloFirstLevelLocation];
        box->setValue(byteToPercent(b));
        box->setEnabled(true);
    } else if (location > kCloFirstHourLocation && location < kCloFirstLevelLocation) {
        // Held to the rising-hours rule like an edit: never below the point before it.
        QSpinBox* box = m_cloHour[location - kCloFirstHourLocation];
        box->setValue(b);
        box->setEnabled(true);
    } else if (location == kCloCounterLocation) {
        CurrentTime = CurrentTime + quint32(b);
    } else {
        CurrentTime = CurrentTime * 256u + quint32(b);
    }

    const int next = cloReadNext(location);
    if (next < 0) {
        ui->lineEditCLOCurrentTimes->setText(operatingHoursText(CurrentTime));
        ui->lineEditCLOCurrentTimes->setEnabled(true);
        ui->btnReadCLO->setEnabled(true);
        ui->btnWriteCLO->setEnabled(true);
        ui->btnReadCLO->setText(caption::read);
        ui->btnWriteCLO->setText(caption::write);
        release(worker);
        return;
    }
    worker->MemLocation = next;
    worker->restart();
}

// ---- Write: the curve, hour point 1 first ----------------------------------

int WindowExtraFunctions::cloWriteData(int location) const
{
    if (location >= kCloFirstLevelLocation)
        return percentToByte(m_cloLevel[location - kCloFirstLevelLocation]->value());
    return m_cloHour[location - kCloFirstHourLocation]->value();
}

void WindowExtraFunctions::FuncWriteCLO()
{
    // A level above 100 % has no byte: refused before anything is sent, so
    // the driver never keeps half of the curve.
    for (int k = 0; k < 8; ++k) {
        if (m_cloLevel[k]->value() > kMostPercent) {
            DebugMsg(QStringLiteral("Write CLO percent failed\nPoint %1 is %2 %: a level must be "
                                    "0 to 100 %; nothing written")
                         .arg(k + 1)
                         .arg(m_cloLevel[k]->value()));
            return;
        }
    }
    SetAllCLOPara(false);
    ui->btnWriteCLO->setText(caption::writing);
    auto* worker = new ThreadWriteMemoryLocation(CurrentSerial, kCloBank, kCloFirstHourLocation,
                                                 cloWriteData(kCloFirstHourLocation));
    worker->Target = m_target;
    ThreadWriteCLO = worker;
    adopt(worker);
    connect(worker, &ThreadWriteMemoryLocation::WriteState, this,
            &WindowExtraFunctions::Slot_FuncWriteCLO);
    worker->start();
}

void WindowExtraFunctions::failCloWrite(MemoryLocationWorker* worker, const QString& message)
{
    SetAllCLOPara(true);
    ui->btnWriteCLO->setText(caption::write);
    ui->btnReadCLO->setText(caption::read);
    release(worker);
    DebugMsg(message);
}

void WindowExtraFunctions::Slot_FuncWriteCLO()
{
    auto* worker = qobject_cast<ThreadWriteMemoryLocation*>(signallingWorker());
    if (!worker)
        return;
    const int location = worker->MemLocation;
    const bool level = location >= kCloFirstLevelLocation;
    if (!worker->succeeded()) {
        failCloWrite(worker, level ? QStringLiteral("Write CLO percent failed")
                                   : QStringLiteral("Write CLO hour failed"));
        return;
    }
    if (level)
        m_cloLevel[location - kCloFirstLevelLocation]->setEnabled(true);
    else
        m_cloHour[location - kCloFirstHourLocation]->setEnabled(true);

    const int next = cloWriteNext(location);
    if (next < 0) {
        ui->btnReadCLO->setEnabled(true);
        ui->btnWriteCLO->setEnabled(true);
        ui->btnReadCLO->setText(caption::read);
        ui->btnWriteCLO->setText(caption::write);
        release(worker);
        return;
    }
    worker->MemLocation = next;
    worker->MemData = cloWriteData(next);
    worker->restart();
}

// ---- Enable and Disable: the flag at location 3 ----------------------------

void WindowExtraFunctions::FuncCLOEnable()
{
    ui->btnCLOEnable->setEnabled(false);
    auto* worker = new ThreadWriteMemoryLocation(CurrentSerial, kCloBank, kCloFlagLocation, 1);
    worker->Target = m_target;
    ThreadEnableCLO = worker;
    adopt(worker);
    connect(worker, &ThreadWriteMemoryLocation::WriteState, this,
            &WindowExtraFunctions::Slot_FuncCLOEnable);
    worker->start();
}

void WindowExtraFunctions::Slot_FuncCLOEnable()
{
    MemoryLocationWorker* worker = signallingWorker();
    if (!worker)
        return;
    const bool ok = worker->succeeded();
    // Enable and Disable toggle, whatever the outcome.
    ui->btnCLODisable->setEnabled(true);
    release(worker);
    if (!ok)
        DebugMsg(QStringLiteral("CLO enable failed"));
}

void WindowExtraFunctions::FuncCLODisable()
{
    ui->btnCLODisable->setEnabled(false);
    auto* worker = new ThreadWriteMemoryLocation(CurrentSerial, kCloBank, kCloFlagLocation, 0);
    worker->Target = m_target;
    ThreadDisableCLO = worker;
    adopt(worker);
    connect(worker, &ThreadWriteMemoryLocation::WriteState, this,
            &WindowExtraFunctions::Slot_FuncCLODisable);
    worker->start();
}

void WindowExtraFunctions::Slot_FuncCLODisable()
{
    MemoryLocationWorker* worker = signallingWorker();
    if (!worker)
        return;
    const bool ok = worker->succeeded();
    ui->btnCLOEnable->setEnabled(true);
    release(worker);
    if (!ok)
        DebugMsg(QStringLiteral("CLO enable failed"));
}

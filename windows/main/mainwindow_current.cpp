// Output current programming: RECALL MAX LEVEL, one second, then the bytes of bank 3.
#include "mainwindow.h"
#include "windows/kit/captions.h"

#include "protocol/dali/toolframes.h"
#include "protocol/dali/windowframe.h"
#include "protocol/driverconfig/configmemory.h"
#include "protocol/link/timing.h"
#include "ui_mainwindow_ui.h"
#include "windows/kit/numbertext.h"

#include <algorithm>

namespace {
using driverconfig::cells::currentHighLocation;
using driverconfig::cells::kCurrentBank;
constexpr int kMinCurrent = 700, kMaxCurrent = 2000;
const QString kBusyWrite = QStringLiteral("Busy: the output current is being written");
const QString kBusyRead = QStringLiteral("Busy: the output current is being read");

int channelMask(int index)
{
    return index == 0 ? 7 : 1 << (index - 1);
}
} // namespace

std::optional<int> MainWindow::currentEntry() const
{
    const std::optional<int> value = parseWholeNumber(ui->lineEditCurrent->text());
    if (!value || *value < kMinCurrent || *value > kMaxCurrent)
        return std::nullopt;
    return value;
}

void MainWindow::refuseCurrent()
{
    // The typed text stays, so the user sees what was refused.
    const bool number = parseWholeNumber(ui->lineEditCurrent->text()).has_value();
    ui->labelStatus->setText(
        number ? QStringLiteral("Output current must be %1 to %2 mA: nothing written")
                     .arg(kMinCurrent)
                     .arg(kMaxCurrent)
               : QStringLiteral("Output current must be a whole number, %1 to %2 mA: nothing "
                                "written")
                     .arg(kMinCurrent)
                     .arg(kMaxCurrent));
    ui->btnCurrentPrgrammingWrite->setEnabled(true);
}

void MainWindow::FuncCurrentProgramming()
{
    // A write and a read of this group share OutputCurrent: never both at once.
    if (m_currentWriteBusy || m_currentReadBusy) {
        ui->labelStatus->setText(m_currentWriteBusy ? kBusyWrite : kBusyRead);
        return;
    }
    // A current the driver cannot take is refused before anything is sent:
    // never written as the nearest one it can.
    if (!currentEntry()) {
        refuseCurrent();
        return;
    }
    m_currentWriteBusy = true;
    ui->btnCurrentPrgrammingWrite->setEnabled(false);
    ui->btnCurrentPrgrammingWrite->setText(caption::writing);
    ui->labelStatus->setText(QStringLiteral("Current programming..."));

    // RECALL MAX LEVEL takes its turn now; the driver's second counts from
    // the moment the frame has been written.
    CurrentSerial->submit(
        this,
        [target = m_target](SerialLink& port) {
            return driverops::sendWindowFrame(port, toolframe::recallMaxLevel(target));
        },
        [this](driverops::SentFrame sent) {
            Slot_CurrentProgramming_Recalled(sent.ok, sent.writtenAt);
        });
}

void MainWindow::Slot_CurrentProgramming_Recalled(bool ok, qint64 writtenAt)
{
    if (m_shuttingDown)
        return;
    if (!ok) {
        // The port failed: nothing of the current is written.
        ui->btnCurrentPrgrammingWrite->setText(caption::write);
        m_currentWriteBusy = false;
        InitializeUI(false);
        DebugMsg(kConnectionLost);
        return;
    }
    if (Timer)
        Timer->deleteLater();
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Timer->setTimerType(Qt::PreciseTimer);
    // The second counts on the port's own clock (the simulated tool's passes at once).
    const qint64 left =
        CurrentSerial ? timing::kRecallToWriteMs - (CurrentSerial->now() - writtenAt) : 0;
    Timer->setInterval(CurrentSerial ? CurrentSerial->timerMs(int(std::max<qint64>(0, left))) : 0);
    connect(Timer, &QTimer::timeout, this, &MainWindow::Slot_CurrentProgramming_Dim);
    Timer->start();
}

void MainWindow::Slot_CurrentProgramming_Dim()
{
    if (m_shuttingDown)
        return;
    CurrentChannel = channelMask(ui->ComBoxChannel->currentIndex());
    // Taken now, at the end of the wait: the text may have changed meanwhile.
    const std::optional<int> value = currentEntry();
    if (!value) {
        refuseCurrent();
        ui->btnCurrentPrgrammingWrite->setText(caption::write);
        m_currentWriteBusy = false;
        return;
    }
    OutputCurrent = *value;

    if (CurrentChannel == 7) {
        FuncCurrentProgramAll();
        return;
    }
    const int location = currentHighLocation(CurrentChannel == 1 ? 1 : CurrentChannel == 2 ? 2 : 3);
    ThreadSingleCurrentProgram =
        new ThreadWriteMemoryLocation(CurrentSerial, kCurrentBank, location, OutputCurrent >> 8);
    aimFeature(ThreadSingleCurrentProgram);
    connect(ThreadSingleCurrentProgram, &ThreadWriteMemoryLocation::WriteState, this,
            &MainWindow::Slot_FuncCurrentProgramSingle);
    ThreadSingleCurrentProgram->start();
}

void MainWindow::FuncCurrentProgramAll()
{
    ThreadCurrentProgrammignAll = new ThreadWriteMemoryLocation(
        CurrentSerial, kCurrentBank, currentHighLocation(1), OutputCurrent >> 8);
    aimFeature(ThreadCurrentProgrammignAll);
    connect(ThreadCurrentProgrammignAll, &ThreadWriteMemoryLocation::WriteState, this,
            &MainWindow::Slot_FuncCurrentProgramAll);
    ThreadCurrentProgrammignAll->start();
}

void MainWindow::Slot_FuncCurrentProgramAll()
{
    auto* w = qobject_cast<ThreadWriteMemoryLocation*>(sender());
    if (!w)
        return;
    const int high = OutputCurrent >> 8, low = OutputCurrent & 0xFF;
    if (w->succeeded() && !m_shuttingDown) {
        struct Next
        {
            int done, location, data;
        };
        const Next chain[] = {{4, 5, low}, {5, 7, high}, {7, 8, low}, {8, 10, high}, {10, 11, low}};
        for (const Next& n : chain) {
            if (w->MemLocation == n.done) {
                w->MemLocation = n.location;
                w->MemData = n.data;
                w->restart();
                return;
            }
        }
    }
    reportFeature(w, w->succeeded(), QStringLiteral("Current program successfully."),
                  QStringLiteral("Current program failed"));
    ui->btnCurrentPrgrammingWrite->setEnabled(true);
    ui->btnCurrentPrgrammingWrite->setText(caption::write);
    m_currentWriteBusy = false;
    w->finish();
}

void MainWindow::Slot_FuncCurrentProgramSingle()
{
    auto* w = qobject_cast<ThreadWriteMemoryLocation*>(sender());
    if (!w)
        return;
    const bool highByteLink = w->MemLocation % 3 == 1;
    if (highByteLink && w->succeeded() && !m_shuttingDown) {
        w->MemLocation += 1;
        w->MemData = OutputCurrent & 0xFF;
        w->restart();
        return;
    }
    reportFeature(w, !highByteLink && w->succeeded(),
                  QStringLiteral("Current program successfully."),
                  QStringLiteral("Current program failed"));
    ui->btnCurrentPrgrammingWrite->setEnabled(true);
    ui->btnCurrentPrgrammingWrite->setText(caption::write);
    m_currentWriteBusy = false;
    w->finish();
}

void MainWindow::FuncCurrentProgrammingRead()
{
    if (m_currentWriteBusy || m_currentReadBusy) {
        ui->labelStatus->setText(m_currentWriteBusy ? kBusyWrite : kBusyRead);
        return;
    }
    m_currentReadBusy = true;
    ui->btnCurrentPrgrammingRead->setEnabled(false);
    ui->btnCurrentPrgrammingRead->setText(caption::reading);
    ui->labelStatus->setText(QStringLiteral("Reading"));
    const int index = ui->ComBoxChannel->currentIndex();
    const int location = currentHighLocation(index == 0 ? 1 : index); // "All" reads channel 1
    OutputCurrent = 0;
    ReadCurrent = new ThreadReadMemoryLocation(CurrentSerial, kCurrentBank, location);
    aimFeature(ReadCurrent);
    connect(ReadCurrent, &ThreadReadMemoryLocation::ReadState, this,
            &MainWindow::Slot_CurrentProgrammingRead);
    ReadCurrent->start();
}

void MainWindow::Slot_CurrentProgrammingRead()
{
    auto* w = qobject_cast<ThreadReadMemoryLocation*>(sender());
    if (!w)
        return;
    bool ok = false;
    if (w->succeeded()) {
        if (w->MemLocation % 3 == 1) {
            if (!m_shuttingDown) {
                OutputCurrent = w->answer();
                w->MemLocation += 1;
                w->restart();
                return;
            }
        } else {
            OutputCurrent = OutputCurrent * 256 + w->answer();
            ui->lineEditCurrent->setText(QString::number(OutputCurrent));
            ok = true;
        }
    }
    ui->btnCurrentPrgrammingRead->setEnabled(true);
    ui->btnCurrentPrgrammingRead->setText(caption::read);
    reportFeature(w, ok, QStringLiteral("Read successfully"), QStringLiteral("Read failed"));
    m_currentReadBusy = false;
    w->finish();
}

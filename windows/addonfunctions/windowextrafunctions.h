#pragma once

#include "protocol/dali/dalitarget.h"
#include "protocol/link/seriallink.h"
#include "protocol/uart_drv/memorylocation.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QTime>
#include <QVector>
#include <QtCharts/QChartGlobal>

QT_CHARTS_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QValueAxis;
class QCategoryAxis;
class QDateTimeAxis;
class QLineSeries;
QT_CHARTS_END_NAMESPACE

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QWidget;

namespace Ui {
class Form;
}

// The add-on dialog: constant lumen output (bank 5) and smart timer dim
// (bank 6), each an editor with a chart and transfers to and from the driver.
//
// It borrows the main window's port for its whole life and never opens or
// closes it. Every transfer is a memory-location worker, started again from
// its completion handler for the next location of a chain. Each worker run
// takes its turn in the port's queue for its whole sequence, so transfers of
// both tabs may run at the same time: their sequences follow one another on
// the wire, in the order asked for, and never mix.
//
// Closing the dialog abandons the workers still under way: a worker still
// waiting for its turn gives it up, a running one stops before its next
// frame; none is destroyed while it runs, and none of their signals reaches
// the dialog any more.
class WindowExtraFunctions : public QDialog
{
    Q_OBJECT
public:
    // target: the driver on the bus that its operations go to.
    explicit WindowExtraFunctions(SerialPtr port, QWidget* parent = nullptr,
                                  DaliTarget target = {});
    ~WindowExtraFunctions() override;

    void SignalAndSlot();
    // The dialog's Tip box: modal, titled "Tip", one OK button.
    void DebugMsg(const QString& msg);

    // Lumen curve editor and chart.
    void CreatCLOChart();
    void CLODrawChart();
    void Slot_CLOParameterValueChanged(int value);

    // Constant lumen output transfers.
    void FuncReadCLO();
    void SLot_FuncReadCLO();
    void FuncWriteCLO();
    void Slot_FuncWriteCLO();
    void FuncCLOEnable();
    void Slot_FuncCLOEnable();
    void FuncCLODisable();
    void Slot_FuncCLODisable();
    void SetALLCLOResult(bool on);
    void SetAllCLOPara(bool on);

    // Smart timer dim curve and chart.
    void SetSTDCurve();
    void CreatSTDChart();
    void STDDrawChart();
    void Slot_STDTimeChange(const QVariant& temptime);

    // Smart timer dim transfers.
    void FuncSetSTDMode();
    void Slot_FuncSetSTDMode();
    void FuncReadSTDMode();
    void Slot_FuncReadSTDMode();
    void FuncReadSTD();
    void Slot_FuncReadSTD();
    void FuncWriteSTD();
    void Slot_FuncWriteSTD();
    void SetSTDParaState(bool on);

    // Closing ends the dialog's part in every transfer still under way.
    void done(int result) override;

    SerialPtr CurrentSerial;
    DaliTarget m_target;

    // Lumen chart, replaced whole on every rebuild.
    QtCharts::QChart* CLOChart = nullptr;
    QtCharts::QValueAxis* CLOAxisX = nullptr;
    QtCharts::QCategoryAxis* CLOAxisY = nullptr;
    QtCharts::QLineSeries* CLOLineSeries = nullptr;
    QVector<int> CLOTimeList;  // hour boxes 1..8 at the last rebuild
    QVector<int> CLOLevelList; // level boxes 1..8 at the last rebuild

    // Smart timer dim chart, replaced whole on every rebuild.
    QtCharts::QChart* STDChart = nullptr;
    QtCharts::QDateTimeAxis* STDAxisX = nullptr;
    QtCharts::QCategoryAxis* STDAxisY = nullptr;
    QtCharts::QLineSeries* STDLineSeries = nullptr;
    QVector<QPointF> STDPointList; // x: seconds from the window start, y: level
    QDateTime x0Time;              // chart window start
    QDateTime x5Time;              // chart window end

    // Transfer state. The pointers name the worker of the latest transfer of
    // each kind; a handler always works on the worker that signalled.
    quint32 CurrentTime = 0; // operating time counter being assembled by a CLO read
    QTime STDBaseTime;       // time base of the running STD parameter read
    QPointer<ThreadReadMemoryLocation> ThreadReadCLO;
    QPointer<ThreadWriteMemoryLocation> ThreadWriteCLO;
    QPointer<ThreadWriteMemoryLocation> ThreadEnableCLO;
    QPointer<ThreadWriteMemoryLocation> ThreadDisableCLO;
    QPointer<ThreadWriteMemoryLocation> ThreadWriteSTDMode;
    QPointer<ThreadReadMemoryLocation> ThreadReadSTDMode;
    QPointer<ThreadReadMemoryLocation> ThreadReadSTDPara;
    QPointer<ThreadWriteMemoryLocation> ThreaWriteSTD;

    // Chart rebuilds since construction (both charts count separately).
    int cloChartBuilds() const { return m_cloBuilds; }
    int stdChartBuilds() const { return m_stdBuilds; }

    // The fixed calendar day on which the smart timer dim chart lays out its
    // window, at local time, so the axis reads 00:00, 02:00, ... in any time zone.
    static QDate stdChartDay();

private:
    // Workers of this dialog that have not ended yet.
    void adopt(MemoryLocationWorker* worker);
    // The worker that sent the completion being handled, when it is still one
    // of this dialog's; nothing for a completion of an abandoned worker that
    // was already on its way when the dialog let it go.
    MemoryLocationWorker* signallingWorker();
    // End of a chain: the worker is waited for, quits and is released.
    void release(MemoryLocationWorker* worker);
    void abandonWorkers();

    // Hands the latest chart to its view and discards the one it replaces.
    // Within a burst of rebuilds that runs before the event loop turns again
    // (the rising-hours rule pushing box after box, a mode change setting five
    // times) only the last chart can ever be painted: the others are built
    // whole but not laid out in the view.
    void showCLOChart();
    void showSTDChart();

    void failCloRead(MemoryLocationWorker* worker, const QString& message);
    void failCloWrite(MemoryLocationWorker* worker, const QString& message);
    void failStdChain(MemoryLocationWorker* worker, const QString& message);
    // A mode read that selected another mode reads the parameters again.
    bool stdChainRunning() const;
    void stdChainEnded();
    void startModeReRead();
    void endModeRead();
    int cloWriteData(int location) const;
    int stdWriteData(int location) const;
    QWidget* stdParaWidget(int location) const;

    Ui::Form* ui = nullptr;
    QSpinBox* m_cloHour[8] = {};
    QSpinBox* m_cloLevel[8] = {};
    QTimeEdit* m_stdTime[5] = {};
    QSpinBox* m_stdLevel[5] = {};
    QSpinBox* m_stdFade[5] = {};
    QList<QPointer<MemoryLocationWorker>> m_workers;
    int m_cloBuilds = 0;
    int m_stdBuilds = 0;
    int m_cloBurst = 0;               // depth of curve-box handlers under way
    int m_stdBurst = 0;               // a mode change setting its default times
    bool m_modeReReadPending = false; // waits for the parameter chain under way
    bool m_modeReReadRunning = false; // the parameter read belongs to a mode read
};

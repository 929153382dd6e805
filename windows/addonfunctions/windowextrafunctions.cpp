// The add-on dialog's frame: form, wiring, Tip box and the life of its workers.
#include "windowextrafunctions.h"

#include "ui_ExtraFunctions_ui.h"
#include "windows/kit/resources.h"
#include "windows/style/textroom.h"
#include "windows/style/windowstyle.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

WindowExtraFunctions::WindowExtraFunctions(SerialPtr port, QWidget* parent, DaliTarget target)
    : QDialog(parent), CurrentSerial(std::move(port)), m_target(target), ui(new Ui::Form)
{
    initResources();
    ui->setupUi(this);
    applyWindowStyle(this);
    ui->tabWidget->setCurrentIndex(0);
    // The time boxes' 71 x 22 holds a 24-hour clock only; a 12-hour clock's
    // "12:58 PM" needs more. The mode buttons need their working captions' height.
    for (QTimeEdit* box : {ui->timeEditSTDTime1, ui->timeEditSTDTime2, ui->timeEditSTDTime3,
                           ui->timeEditSTDTime4, ui->timeEditSTDTime5})
        growToText(box);
    growToText(ui->btnReadSTDMode, {QStringLiteral("Reading")});
    growToText(ui->btnWriteSTDMode, {QStringLiteral("Writing")});

    QSpinBox* const hours[8] = {ui->spinBoxCLOHour1, ui->spinBoxCLOHour2, ui->spinBoxCLOHour3,
                                ui->spinBoxCLOHour4, ui->spinBoxCLOHour5, ui->spinBoxCLOHour6,
                                ui->spinBoxCLOHour7, ui->spinBoxCLOHour8};
    QSpinBox* const levels[8] = {ui->spinBoxCLOPercent1, ui->spinBoxCLOPercent2,
                                 ui->spinBoxCLOPercent3, ui->spinBoxCLOPercent4,
                                 ui->spinBoxCLOPercent5, ui->spinBoxCLOPercent6,
                                 ui->spinBoxCLOPercent7, ui->spinBoxCLOPercent8};
    std::copy(std::begin(hours), std::end(hours), m_cloHour);
    std::copy(std::begin(levels), std::end(levels), m_cloLevel);

    QTimeEdit* const times[5] = {ui->timeEditSTDTime1, ui->timeEditSTDTime2, ui->timeEditSTDTime3,
                                 ui->timeEditSTDTime4, ui->timeEditSTDTime5};
    QSpinBox* const stdLevels[5] = {ui->spinBoxSTDPercent1, ui->spinBoxSTDPercent2,
                                    ui->spinBoxSTDPercent3, ui->spinBoxSTDPercent4,
                                    ui->spinBoxSTDPercent5};
    QSpinBox* const fades[5] = {ui->spinBoxSTDFadeTime1, ui->spinBoxSTDFadeTime2,
                                ui->spinBoxSTDFadeTime3, ui->spinBoxSTDFadeTime4,
                                ui->spinBoxSTDFadeTime5};
    std::copy(std::begin(times), std::end(times), m_stdTime);
    std::copy(std::begin(stdLevels), std::end(stdLevels), m_stdLevel);
    std::copy(std::begin(fades), std::end(fades), m_stdFade);

    SignalAndSlot();
    CreatCLOChart();
    CreatSTDChart();
}

WindowExtraFunctions::~WindowExtraFunctions()
{
    abandonWorkers();
    // A chart built but not yet handed to its view belongs to no one else.
    if (CLOChart && CLOChart != ui->ChartViewCLO->chart())
        delete CLOChart;
    if (STDChart && STDChart != ui->ChartViewSTD->chart())
        delete STDChart;
    delete ui;
}

void WindowExtraFunctions::SignalAndSlot()
{
    for (QSpinBox* box : m_cloHour)
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this,
                &WindowExtraFunctions::Slot_CLOParameterValueChanged);
    for (QSpinBox* box : m_cloLevel)
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this,
                &WindowExtraFunctions::Slot_CLOParameterValueChanged);
    for (QTimeEdit* box : m_stdTime)
        connect(box, &QTimeEdit::timeChanged, this,
                [this](const QTime& t) { Slot_STDTimeChange(t); });
    for (QSpinBox* box : m_stdLevel)
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this,
                [this](int v) { Slot_STDTimeChange(v); });

    connect(ui->btnReadCLO, &QPushButton::released, this, &WindowExtraFunctions::FuncReadCLO);
    connect(ui->btnWriteCLO, &QPushButton::released, this, &WindowExtraFunctions::FuncWriteCLO);
    connect(ui->btnCLOEnable, &QPushButton::released, this, &WindowExtraFunctions::FuncCLOEnable);
    connect(ui->btnCLODisable, &QPushButton::released, this, &WindowExtraFunctions::FuncCLODisable);
    connect(ui->btnWriteSTDMode, &QPushButton::released, this,
            &WindowExtraFunctions::FuncSetSTDMode);
    connect(ui->btnReadSTDMode, &QPushButton::released, this,
            &WindowExtraFunctions::FuncReadSTDMode);
    connect(ui->btnReadSTD, &QPushButton::released, this, &WindowExtraFunctions::FuncReadSTD);
    connect(ui->btnWriteSTD, &QPushButton::released, this, &WindowExtraFunctions::FuncWriteSTD);
    connect(ui->ComBoxSTDMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &WindowExtraFunctions::SetSTDCurve);
}

void WindowExtraFunctions::DebugMsg(const QString& msg)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tip"), msg, QMessageBox::Ok, this);
    box.exec();
}

void WindowExtraFunctions::done(int result)
{
    // The dialog is gone for the user: a chain still under way ends with the
    // sequence it is sending, and no handler runs on this dialog any more.
    abandonWorkers();
    QDialog::done(result);
}

void WindowExtraFunctions::adopt(MemoryLocationWorker* worker)
{
    m_workers.append(worker);
}

MemoryLocationWorker* WindowExtraFunctions::signallingWorker()
{
    auto* worker = qobject_cast<MemoryLocationWorker*>(sender());
    if (!worker || !m_workers.contains(worker))
        return nullptr;
    return worker;
}

void WindowExtraFunctions::release(MemoryLocationWorker* worker)
{
    m_workers.removeAll(worker);
    worker->finish();
}

void WindowExtraFunctions::abandonWorkers()
{
    const auto workers = m_workers;
    m_workers.clear();
    for (const QPointer<MemoryLocationWorker>& w : workers)
        if (w)
            w->abandon();
}

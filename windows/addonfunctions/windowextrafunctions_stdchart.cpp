// The smart timer dim curve: default times of the modes and the step chart.
#include "windowextrafunctions.h"

#include "protocol/addonfunctions/addoncurves.h"
#include "protocol/addonfunctions/addonencoding.h"
#include "ui_ExtraFunctions_ui.h"

#include <QComboBox>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>

QT_CHARTS_USE_NAMESPACE

namespace {
const QColor kCurveColour(71, 163, 255);
} // namespace

QDate WindowExtraFunctions::stdChartDay()
{
    // The date-time axis labels its ticks in local time. Mid-January has no
    // daylight-saving change in any zone, so a window that starts at local
    // 00:00 or 12:00 of this day is 24 even hours long and reads 00:00,
    // 02:00, ... wherever the tool runs.
    return QDate(2000, 1, 15);
}

void WindowExtraFunctions::SetSTDCurve()
{
    const int buildsBefore = m_stdBuilds;
    const QVector<QTime> times = addon::stdDefaultTimes(ui->ComBoxSTDMode->currentIndex());
    ++m_stdBurst;
    for (int k = 0; k < 5; ++k)
        m_stdTime[k]->setTime(times[k]); // each box that changes rebuilds the chart
    // When every box already held the new mode's times nothing was rebuilt,
    // and the chart would keep the previous mode's window.
    if (m_stdBuilds == buildsBefore)
        CreatSTDChart();
    --m_stdBurst;
    showSTDChart();
}

void WindowExtraFunctions::showSTDChart()
{
    QChart* previous = ui->ChartViewSTD->chart();
    if (previous == STDChart)
        return;
    ui->ChartViewSTD->setChart(STDChart);
    ui->ChartViewSTD->setRenderHint(QPainter::Antialiasing);
    delete previous;
}

void WindowExtraFunctions::Slot_STDTimeChange(const QVariant& /*temptime*/)
{
    CreatSTDChart();
}

void WindowExtraFunctions::CreatSTDChart()
{
    if (STDChart && STDChart != ui->ChartViewSTD->chart())
        delete STDChart;
    auto* chart = new QChart;
    STDChart = chart;

    STDAxisX = new QDateTimeAxis;
    STDAxisX->setTickCount(13);
    STDAxisX->setFormat(QStringLiteral("hh:mm"));
    STDAxisX->setLabelsFont(QFont(QStringLiteral("Arial"), 7));
    chart->addAxis(STDAxisX, Qt::AlignBottom);

    STDAxisY = new QCategoryAxis;
    STDAxisY->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (int v : {0, 20, 40, 60, 80, 100})
        STDAxisY->append(QString::number(v), v);
    STDAxisY->setLabelsFont(QFont(QStringLiteral("Arial"), 9));
    chart->addAxis(STDAxisY, Qt::AlignLeft);

    STDDrawChart();

    STDAxisY->setRange(0, 100);
    STDAxisX->setRange(x0Time, x5Time);
    chart->legend()->hide();
    // Thirteen time labels share the fixed width of the view: with the
    // chart's default 20 px margins they are elided to "00:...".
    chart->setMargins(QMargins(4, 8, 12, 4));
    STDAxisX->setTitleText(QStringLiteral("Operation Time (HH:MM)"));
    STDAxisY->setTitleText(QStringLiteral("Output Level (%)"));
    STDAxisX->setTitleFont(QFont(QStringLiteral("Arial"), 10));
    STDAxisY->setTitleFont(QFont(QStringLiteral("Arial"), 10));

    ++m_stdBuilds;
    if (m_stdBurst == 0)
        showSTDChart();
}

void WindowExtraFunctions::STDDrawChart()
{
    const int mode = ui->ComBoxSTDMode->currentIndex();
    QVector<QTime> times;
    QVector<int> levels;
    for (int k = 0; k < 5; ++k) {
        times.append(m_stdTime[k]->time());
        levels.append(m_stdLevel[k]->value());
    }

    x0Time = QDateTime(stdChartDay(), addon::stdTimeBase(mode), Qt::LocalTime);
    const qint64 startMs = x0Time.toMSecsSinceEpoch();
    x5Time = QDateTime::fromMSecsSinceEpoch(startMs + qint64(addon::kStdWindowSeconds) * 1000);
    STDPointList = addon::stdCurvePoints(mode, times, levels);

    QVector<QPointF> plotted;
    plotted.reserve(STDPointList.size());
    for (const QPointF& p : STDPointList)
        plotted.append(QPointF(qreal(startMs) + p.x() * 1000.0, p.y()));

    STDLineSeries = new QLineSeries;
    STDLineSeries->replace(plotted);
    STDChart->addSeries(STDLineSeries);
    STDLineSeries->setColor(kCurveColour);
    STDLineSeries->attachAxis(STDAxisX);
    STDLineSeries->attachAxis(STDAxisY);
}

// The lumen curve editor: its chart and the rising-hours rule between the hour boxes.
#include "windowextrafunctions.h"

#include "protocol/addonfunctions/addoncurves.h"
#include "ui_ExtraFunctions_ui.h"

#include <QSpinBox>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

QT_CHARTS_USE_NAMESPACE

namespace {
const QColor kCurveColour(71, 163, 255);
} // namespace

void WindowExtraFunctions::CreatCLOChart()
{
    // A chart of the same burst that never reached the view goes at once.
    if (CLOChart && CLOChart != ui->ChartViewCLO->chart())
        delete CLOChart;
    auto* chart = new QChart;
    CLOChart = chart;

    CLOAxisX = new QValueAxis;
    CLOAxisX->setTickCount(11);
    CLOAxisX->setMinorTickCount(1);
    CLOAxisX->setLabelFormat(QStringLiteral("%d"));
    CLOAxisX->setLabelsFont(QFont(QStringLiteral("Arial"), 9));

    CLOAxisY = new QCategoryAxis;
    CLOAxisY->setLabelsFont(QFont(QStringLiteral("Arial"), 9));
    CLOAxisY->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (int v : {50, 60, 80, 100, 120, 140, 150})
        CLOAxisY->append(QString::number(v), v);

    chart->addAxis(CLOAxisX, Qt::AlignBottom);
    chart->addAxis(CLOAxisY, Qt::AlignLeft);

    CLODrawChart();

    CLOAxisX->setRange(0, 100);
    CLOAxisY->setRange(50, 150);
    chart->legend()->hide();
    CLOAxisX->setTitleText(QStringLiteral("Operation Time (K Hours)"));
    CLOAxisY->setTitleText(QStringLiteral("Output Level (%)"));
    CLOAxisX->setTitleFont(QFont(QStringLiteral("Arial"), 10));
    CLOAxisY->setTitleFont(QFont(QStringLiteral("Arial"), 10));

    ++m_cloBuilds;
    if (m_cloBurst == 0)
        showCLOChart();
}

void WindowExtraFunctions::showCLOChart()
{
    QChart* previous = ui->ChartViewCLO->chart();
    if (previous == CLOChart)
        return;
    ui->ChartViewCLO->setChart(CLOChart);
    ui->ChartViewCLO->setRenderHint(QPainter::Antialiasing);
    // Nothing else refers to the replaced chart: the view has let it go.
    delete previous;
}

void WindowExtraFunctions::CLODrawChart()
{
    CLOChart->removeAllSeries();
    CLOTimeList.clear();
    CLOLevelList.clear();
    for (int k = 0; k < 8; ++k) {
        CLOTimeList.append(m_cloHour[k]->value());
        CLOLevelList.append(m_cloLevel[k]->value());
    }
    CLOLineSeries = new QLineSeries;
    CLOLineSeries->replace(addon::cloCurvePoints(CLOTimeList, CLOLevelList));
    CLOChart->addSeries(CLOLineSeries);
    CLOLineSeries->setColor(kCurveColour);
    CLOLineSeries->attachAxis(CLOAxisX);
    CLOLineSeries->attachAxis(CLOAxisY);
}

void WindowExtraFunctions::Slot_CLOParameterValueChanged(int /*value*/)
{
    ++m_cloBurst;
    CreatCLOChart();
    // Rising hours: each hour point starts no earlier than the one before it.
    // Raising a minimum above a box's value raises the value, which runs this
    // handler again for that box before the loop goes on.
    for (int k = 0; k < 7; ++k)
        m_cloHour[k + 1]->setMinimum(m_cloHour[k]->value());
    // The outermost handler shows the chart of the final values.
    if (--m_cloBurst == 0)
        showCLOChart();
}

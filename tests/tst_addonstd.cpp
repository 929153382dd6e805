// The add-on dialog's smart timer dim tab: mode defaults, the step chart, the
// mode and parameter transfers over a simulated device, and transfers of both
// tabs sharing the port.
#include "tst_addonfixture.h"

#include "protocol/addonfunctions/addoncurves.h"
#include "protocol/addonfunctions/addonencoding.h"
#include "protocol/link/timing.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>

#include <ctime>

QT_CHARTS_USE_NAMESPACE

Q_DECLARE_METATYPE(SimFault::Kind)

namespace {

// Protocol waits in this suite, as a share of the real pace (see tst_addonclo).
constexpr double kFastPace = 0.3;
constexpr int H = 3600;

QTimeEdit* timeBox(const AddonFixture& f, int k)
{
    return f.w<QTimeEdit>(qPrintable(QStringLiteral("timeEditSTDTime%1").arg(k)));
}
QSpinBox* percentBox(const AddonFixture& f, int k)
{
    return f.w<QSpinBox>(qPrintable(QStringLiteral("spinBoxSTDPercent%1").arg(k)));
}
QSpinBox* fadeBox(const AddonFixture& f, int k)
{
    return f.w<QSpinBox>(qPrintable(QStringLiteral("spinBoxSTDFadeTime%1").arg(k)));
}
QComboBox* modeBox(const AddonFixture& f)
{
    return f.w<QComboBox>("ComBoxSTDMode");
}
QVector<QTime> times(const AddonFixture& f)
{
    QVector<QTime> v;
    for (int k = 1; k <= 5; ++k)
        v << timeBox(f, k)->time();
    return v;
}
QVector<int> percents(const AddonFixture& f)
{
    QVector<int> v;
    for (int k = 1; k <= 5; ++k)
        v << percentBox(f, k)->value();
    return v;
}
QVector<int> fades(const AddonFixture& f)
{
    QVector<int> v;
    for (int k = 1; k <= 5; ++k)
        v << fadeBox(f, k)->value();
    return v;
}
QVector<QPointF> points(std::initializer_list<std::pair<int, int>> list)
{
    QVector<QPointF> out;
    for (const auto& p : list)
        out.append(QPointF(p.first, p.second));
    return out;
}

// The chart on screen is the latest one and draws the current mode and boxes.
bool chartShowsBoxes(const AddonFixture& f)
{
    const int mode = modeBox(f)->currentIndex();
    const QVector<QPointF> expected = addon::stdCurvePoints(mode, times(f), percents(f));
    if (f.w<QChartView>("ChartViewSTD")->chart() != f.dialog->STDChart ||
        f.dialog->STDPointList != expected || f.dialog->x0Time.time() != addon::stdTimeBase(mode) ||
        f.dialog->x0Time.msecsTo(f.dialog->x5Time) != qint64(24) * H * 1000)
        return false;
    const qint64 start = f.dialog->x0Time.toMSecsSinceEpoch();
    const QVector<QPointF> plotted = f.dialog->STDLineSeries->pointsVector();
    if (plotted.size() != expected.size())
        return false;
    for (int i = 0; i < plotted.size(); ++i)
        if (plotted[i] != QPointF(start + expected[i].x() * 1000, expected[i].y()))
            return false;
    return true;
}

// Every widget of the parameter set enabled, both buttons at rest.
bool parametersAtRest(const AddonFixture& f)
{
    if (!f.w<QLineEdit>("lineEditSTDMidnightShift")->isEnabled())
        return false;
    for (int k = 1; k <= 5; ++k)
        if (!timeBox(f, k)->isEnabled() || !percentBox(f, k)->isEnabled() ||
            !fadeBox(f, k)->isEnabled())
            return false;
    auto* read = f.w<QPushButton>("btnReadSTD");
    auto* write = f.w<QPushButton>("btnWriteSTD");
    return read->isEnabled() && write->isEnabled() && read->text() == "Read" &&
           write->text() == "Write";
}

using Writes = QList<QPair<int, int>>;

const QList<int> kParaOrder{16, 4, 10, 5, 11, 6, 12, 7, 13, 8, 14, 17, 18, 19, 20, 21};

void addFault(AddonFixture& f, SimFault::Kind kind, std::function<bool(const SimFrame&)> match)
{
    SimFault fault;
    fault.kind = kind;
    fault.match = std::move(match);
    f.link.server.addFault(fault);
}

int memory(AddonFixture& f, int bank, int location)
{
    return f.link.server.withDriver([=](SimDriver& d) { return d.memory(bank, location); });
}

void setMemory(AddonFixture& f, int bank, const QList<QPair<int, int>>& cells)
{
    f.link.server.withDriver([&](SimDriver& d) {
        for (const auto& c : cells)
            d.setMemory(bank, c.first, c.second);
        return 0;
    });
}

// The labels that the date-time axis draws for its range, worked out as the
// axis does: 13 evenly spaced instants in local time.
QStringList axisLabels(const QDateTime& from, const QDateTime& to)
{
    QStringList labels;
    const qreal min = from.toMSecsSinceEpoch();
    const qreal max = to.toMSecsSinceEpoch();
    for (int i = 0; i < 13; ++i)
        labels << QDateTime::fromMSecsSinceEpoch(qint64(min + i * (max - min) / 12))
                      .toString(QStringLiteral("hh:mm"));
    return labels;
}

// Calls back on every change of a widget's enabled state.
class EnableWatcher : public QObject
{
public:
    EnableWatcher(QWidget* widget, std::function<void()> onChange) : m_onChange(std::move(onChange))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange)
            m_onChange();
        return false;
    }

private:
    std::function<void()> m_onChange;
};

} // namespace

class TestAddonStd : public QObject
{
    Q_OBJECT
private slots:
    void freshTab()
    {
        // The form's 71 x 22 time boxes are made for a 24-hour clock without
        // seconds; other clocks widen them to their text (tst_textfit).
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });
        AddonFixture f;
        QVERIFY(f.ok());
        QComboBox* mode = modeBox(f);
        QCOMPARE(mode->count(), 4);
        QCOMPARE(mode->itemText(0), QString("Disable"));
        QCOMPARE(mode->itemText(1), QString("Fixed timer"));
        QCOMPARE(mode->itemText(2), QString("Midnight centric timer"));
        QCOMPARE(mode->itemText(3), QString("Ratio rescale timer"));
        QCOMPARE(mode->currentIndex(), 0);
        QCOMPARE(times(f), QVector<QTime>(
                               {QTime(2, 0), QTime(5, 0), QTime(9, 0), QTime(12, 0), QTime(0, 0)}));
        QCOMPARE(percents(f), QVector<int>({10, 20, 30, 40, 50}));
        QCOMPARE(fades(f), QVector<int>({1, 1, 1, 1, 1}));
        for (int k = 1; k <= 5; ++k) {
            QCOMPARE(timeBox(f, k)->minimumSize(), QSize(71, 22));
            QCOMPARE(timeBox(f, k)->maximumSize(), QSize(71, 22));
            QCOMPARE(percentBox(f, k)->maximum(), 255);
            QCOMPARE(fadeBox(f, k)->maximum(), 10);
            QCOMPARE(fadeBox(f, k)->minimum(), 0);
        }
        auto* shift = f.w<QLineEdit>("lineEditSTDMidnightShift");
        QCOMPARE(shift->text(), QString("0"));
        QCOMPARE(shift->maxLength(), 599);
        QVERIFY(!shift->validator());
        QCOMPARE(f.w<QPushButton>("btnReadSTDMode")->text(), QString("Read"));
        QCOMPARE(f.w<QPushButton>("btnWriteSTDMode")->text(), QString("Write"));
        QVERIFY(parametersAtRest(f));
        // Fixed places, no layout manager on the tab.
        QVERIFY(!f.w<QWidget>("Tab_STD")->layout());
        QCOMPARE(f.w<QGroupBox>("groupBoxSTDCurve")->geometry(), QRect(10, 10, 521, 401));
        QCOMPARE(f.w<QWidget>("layoutWidgetSTDRight")->geometry(), QRect(540, 20, 280, 390));
        QCOMPARE(f.w<QGroupBox>("groupBoxSTDConfig")->maximumSize(), QSize(300, 150));
        QCOMPARE(f.w<QGroupBox>("groupBoxSTDParameters")->minimumSize(), QSize(200, 231));
        QCOMPARE(f.w<QGroupBox>("groupBoxSTDCurve")->title(), QString("Smart timer dim curve"));

        // Chart at open: steps end at 02:00, 07:00, 16:00, then beyond the window.
        QVERIFY(chartShowsBoxes(f));
        QCOMPARE(f.dialog->STDPointList, points({{0, 10},
                                                 {2 * H, 10},
                                                 {2 * H, 20},
                                                 {7 * H, 20},
                                                 {7 * H, 30},
                                                 {16 * H, 30},
                                                 {16 * H, 40},
                                                 {28 * H, 40},
                                                 {28 * H, 50},
                                                 {28 * H, 50},
                                                 {24 * H, 50}}));
        QCOMPARE(f.dialog->STDAxisX->tickCount(), 13);
        QCOMPARE(f.dialog->STDAxisX->format(), QString("hh:mm"));
        QCOMPARE(f.dialog->STDAxisX->min(), f.dialog->x0Time);
        QCOMPARE(f.dialog->STDAxisX->max(), f.dialog->x5Time);
        QCOMPARE(f.dialog->STDAxisX->titleText(), QString("Operation Time (HH:MM)"));
        QCOMPARE(f.dialog->STDAxisY->titleText(), QString("Output Level (%)"));
        QCOMPARE(f.dialog->STDAxisY->categoriesLabels(),
                 QStringList({"0", "20", "40", "60", "80", "100"}));
        QCOMPARE(f.dialog->STDAxisY->min(), 0.0);
        QCOMPARE(f.dialog->STDAxisY->max(), 100.0);
        QVERIFY(!f.dialog->STDChart->legend()->isVisible());
        QCOMPARE(f.dialog->STDLineSeries->color(), QColor(71, 163, 255));
    }

    void modeChangeFillsDefaultTimes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QVector<QPointF>>("curve");
        QTest::addColumn<int>("rebuilds");
        QTest::newRow("Fixed timer: Time3 and Time5 change") << 1
                                                             << points({{0, 10},
                                                                        {2 * H, 10},
                                                                        {2 * H, 20},
                                                                        {7 * H, 20},
                                                                        {7 * H, 30},
                                                                        {13 * H, 30},
                                                                        {13 * H, 40},
                                                                        {25 * H, 40},
                                                                        {25 * H, 50},
                                                                        {41 * H, 50},
                                                                        {24 * H, 50}})
                                                             << 2;
        QTest::newRow("Midnight centric: all five change") << 2
                                                           << points({{0, 50},
                                                                      {4 * H, 50},
                                                                      {4 * H, 10},
                                                                      {8 * H, 10},
                                                                      {8 * H, 20},
                                                                      {13 * H, 20},
                                                                      {13 * H, 30},
                                                                      {15 * H, 30},
                                                                      {15 * H, 40},
                                                                      {17 * H, 40},
                                                                      {17 * H, 50},
                                                                      {24 * H, 50}})
                                                           << 5;
    }
    void modeChangeFillsDefaultTimes()
    {
        QFETCH(int, mode);
        QFETCH(QVector<QPointF>, curve);
        QFETCH(int, rebuilds);
        AddonFixture f;
        QVERIFY(f.ok());
        fadeBox(f, 2)->setValue(7);
        const int before = f.dialog->stdChartBuilds();
        modeBox(f)->setCurrentIndex(mode);
        QCOMPARE(times(f), addon::stdDefaultTimes(mode));
        QCOMPARE(percents(f), QVector<int>({10, 20, 30, 40, 50}));
        QCOMPARE(fadeBox(f, 2)->value(), 7);
        QCOMPARE(f.dialog->stdChartBuilds() - before, rebuilds);
        QCOMPARE(f.dialog->STDPointList, curve);
        QVERIFY(chartShowsBoxes(f));
    }

    void modeChangeWithoutTimeChangeRedrawsTheWindow()
    {
        AddonFixture f;
        QVERIFY(f.ok());
        modeBox(f)->setCurrentIndex(2);
        const QVector<QTime> duration = addon::stdDefaultTimes(0);
        for (int k = 1; k <= 5; ++k)
            timeBox(f, k)->setTime(duration[k - 1]);
        QCOMPARE(f.dialog->x0Time.time(), QTime(12, 0));
        const int before = f.dialog->stdChartBuilds();
        modeBox(f)->setCurrentIndex(3); // no time box changes
        QCOMPARE(f.dialog->stdChartBuilds() - before, 1);
        QCOMPARE(f.dialog->x0Time.time(), QTime(0, 0));
        QVERIFY(chartShowsBoxes(f));
    }

    void fadeAndShiftLeaveTheChart()
    {
        AddonFixture f;
        QVERIFY(f.ok());
        const int before = f.dialog->stdChartBuilds();
        fadeBox(f, 1)->setValue(9);
        f.w<QLineEdit>("lineEditSTDMidnightShift")->setText("30");
        QCOMPARE(f.dialog->stdChartBuilds(), before);
        percentBox(f, 5)->setValue(200);     // above the plot: drawn, not clamped
        timeBox(f, 1)->setTime(QTime(0, 0)); // a step of no length
        QCOMPARE(f.dialog->stdChartBuilds() - before, 2);
        QCOMPARE(f.dialog->STDAxisY->max(), 100.0);
        QVERIFY(chartShowsBoxes(f));
    }

    void axisReadsWholeHoursInAnyZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("Newfoundland, half hour") << QByteArray("America/St_Johns");
        QTest::newRow("Lord Howe, summer time in January") << QByteArray("Australia/Lord_Howe");
        QTest::newRow("Kathmandu, quarter hour") << QByteArray("Asia/Kathmandu");
        QTest::newRow("New York") << QByteArray("America/New_York");
    }
    void axisReadsWholeHoursInAnyZone()
    {
        QFETCH(QByteArray, zone);
        const QByteArray previous = qgetenv("TZ");
        const bool hadPrevious = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", zone);
        tzset();
        {
            WindowExtraFunctions dialog(nullptr);
            auto* mode = dialog.findChild<QComboBox*>("ComBoxSTDMode");
            const QStringList day{"00:00", "02:00", "04:00", "06:00", "08:00", "10:00", "12:00",
                                  "14:00", "16:00", "18:00", "20:00", "22:00", "00:00"};
            QStringList night = day.mid(6, 6) + day.mid(0, 7);
            QCOMPARE(axisLabels(dialog.STDAxisX->min(), dialog.STDAxisX->max()), day);
            mode->setCurrentIndex(2);
            QCOMPARE(axisLabels(dialog.STDAxisX->min(), dialog.STDAxisX->max()), night);
            // Midnight-centric defaults: 16:00 lies 4 hours into the window.
            const QPointF second = dialog.STDLineSeries->pointsVector().at(1);
            QCOMPARE(QDateTime::fromMSecsSinceEpoch(qint64(second.x())).time(), QTime(16, 0));
        }
        if (hadPrevious)
            qputenv("TZ", previous);
        else
            qunsetenv("TZ");
        tzset();
    }

    void modeWrite_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("fail");
        QTest::newRow("Disable") << 0 << 3 << false;
        QTest::newRow("Fixed timer") << 1 << 1 << false;
        QTest::newRow("Midnight centric timer") << 2 << 2 << false;
        QTest::newRow("Ratio rescale timer") << 3 << 5 << false;
        QTest::newRow("failing") << 1 << 1 << true;
    }
    void modeWrite()
    {
        QFETCH(int, mode);
        QFETCH(int, code);
        QFETCH(bool, fail);
        AddonFixture f;
        QVERIFY(f.ok());
        modeBox(f)->setCurrentIndex(mode);
        setMemory(f, 6, {{3, 0x77}});
        if (fail)
            addFault(f, SimFault::FailStatus, SimFault::writeTo(6, 3));
        f.link.server.clearLog();
        auto* button = f.w<QPushButton>("btnWriteSTDMode");
        button->click();
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QString("Writing"));
        QVERIFY(parametersAtRest(f));
        QTRY_COMPARE_WITH_TIMEOUT(f.answerer.texts.size(), 1, 10000);
        QCOMPARE(f.answerer.texts.first(),
                 fail ? QString("Write STD mode failed") : QString("Write successfully"));
        QCOMPARE(f.link.toolFrames(), writeSequenceFrames(6, 3, code));
        QCOMPARE(memory(f, 6, 3), fail ? 0x77 : code);
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(button->text(), QString("Write"));
        QTRY_VERIFY(f.dialog->ThreadWriteSTDMode.isNull()); // released either way
    }

    void modeRead_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("failAt"); // location whose read fails, or -1
        QTest::addColumn<bool>("duringRead");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QVector<QTime>>("expected"); // empty: the user's edit stays
        const QVector<QTime> durations{QTime(8, 0), QTime(2, 0), QTime(15, 0), QTime(0, 0),
                                       QTime(0, 6)};
        const QVector<QTime> clock{QTime(20, 0), QTime(14, 0), QTime(3, 0), QTime(12, 0),
                                   QTime(12, 6)};
        QTest::newRow("3 selects Disable") << 3 << -1 << false << 0 << "" << durations;
        QTest::newRow("1 keeps Fixed timer") << 1 << -1 << false << 1 << "" << QVector<QTime>();
        QTest::newRow("2 selects Midnight centric") << 2 << -1 << false << 2 << "" << clock;
        QTest::newRow("5 selects Ratio rescale") << 5 << -1 << false << 3 << "" << durations;
        QTest::newRow("2 while a parameter read runs") << 2 << -1 << true << 2 << "" << clock;
        QTest::newRow("unknown code keeps the mode")
            << 7 << -1 << false << 1 << "Unknown timer mode code 7" << QVector<QTime>();
        QTest::newRow("failed read") << 2 << 3 << false << 1 << "Read failed" << QVector<QTime>();
        // Time 1 is the driver's; the others keep the new mode's defaults.
        QTest::newRow("2, then time 2 fails")
            << 2 << 5 << false << 2 << "Read STD time failed!"
            << QVector<QTime>({QTime(20, 0), QTime(20, 0), QTime(1, 0), QTime(3, 0), QTime(5, 0)});
    }
    void modeRead()
    {
        QFETCH(int, code);
        QFETCH(int, failAt);
        QFETCH(bool, duringRead);
        QFETCH(int, mode);
        QFETCH(QString, message);
        QFETCH(QVector<QTime>, expected);
        AddonFixture f;
        QVERIFY(f.ok());
        modeBox(f)->setCurrentIndex(1);
        timeBox(f, 1)->setTime(QTime(1, 6)); // a user's edit
        setMemory(f, 6,
                  {{3, code},
                   {16, 7},
                   {4, 80},
                   {5, 20},
                   {6, 150},
                   {7, 0},
                   {8, 241},
                   {10, 26},
                   {11, 51},
                   {12, 76},
                   {13, 102},
                   {14, 128}});
        if (failAt > 0)
            addFault(f, SimFault::NoReply, SimFault::readOf(6, failAt));
        f.link.server.clearLog();
        if (duringRead)
            f.press("btnReadSTD");
        auto* button = f.w<QPushButton>("btnReadSTDMode");
        button->click();
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QString("Reading"));
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
        // One operation: the button comes back only after a second read has ended.
        QVERIFY(parametersAtRest(f));
        QCOMPARE(button->text(), QString("Read"));
        QTRY_COMPARE(f.answerer.texts, message.isEmpty() ? QStringList() : QStringList(message));
        QCOMPARE(modeBox(f)->currentIndex(), mode);
        QVERIFY(WorkerThread::waitForAll(10000));

        QList<LoggedSequence> seqs;
        QVERIFY(splitSequences(f.link.toolFrames(), seqs));
        QList<int> locations;
        for (const LoggedSequence& seq : seqs)
            locations << seq.location;
        QList<int> wanted{3};
        if (duringRead) // the mode read lies somewhere inside the first chain
            wanted = kParaOrder + wanted;
        if (!expected.isEmpty() && failAt != 3)
            wanted += failAt > 0 ? kParaOrder.mid(0, kParaOrder.indexOf(failAt) + 1) : kParaOrder;
        if (duringRead) {
            QCOMPARE(locations.size(), wanted.size());
            QCOMPARE(locations.mid(locations.size() - 16), kParaOrder);
            QVERIFY(locations.indexOf(3) <= 16);
        } else {
            QCOMPARE(locations, wanted);
        }

        if (expected.isEmpty()) {
            QCOMPARE(timeBox(f, 1)->time(), QTime(1, 6));
        } else {
            // The driver's own times in the new mode's time base, never its defaults.
            QCOMPARE(times(f), expected);
            if (failAt < 0) {
                QCOMPARE(percents(f), QVector<int>({10, 20, 30, 40, 50}));
                QCOMPARE(f.w<QLineEdit>("lineEditSTDMidnightShift")->text(), QString("7"));
            }
        }
        QVERIFY(chartShowsBoxes(f));
        QTRY_VERIFY(f.dialog->ThreadReadSTDMode.isNull());
        QTRY_VERIFY(f.dialog->ThreadReadSTDPara.isNull());
    }

    // The mode changed while a parameter Read runs: the counts still to come
    // decode from the time base the Read started with; the boxes already read
    // take the new mode's defaults.
    void modeChangedDuringRead()
    {
        AddonFixture f;
        QVERIFY(f.ok());
        modeBox(f)->setCurrentIndex(1);
        setMemory(f, 6, {{4, 80}, {5, 20}, {6, 35}, {7, 45}, {8, 55}});
        // Switch right after the second time has been read, before the third.
        QMetaObject::Connection hook;
        hook = connect(timeBox(f, 2), &QTimeEdit::timeChanged, this, [&](const QTime& t) {
            if (t != QTime(2, 0))
                return;
            disconnect(hook);
            modeBox(f)->setCurrentIndex(2);
        });
        f.press("btnReadSTD");
        QTRY_VERIFY_WITH_TIMEOUT(parametersAtRest(f), 15000);
        QVERIFY(!hook);
        QCOMPARE(modeBox(f)->currentIndex(), 2);
        QCOMPARE(times(f), QVector<QTime>({QTime(16, 0), QTime(20, 0), QTime(3, 30), QTime(4, 30),
                                           QTime(5, 30)}));
        QVERIFY(chartShowsBoxes(f));
        QVERIFY(f.answerer.texts.isEmpty());
    }

    // The mode changed while a parameter Write runs: each time step counts
    // from the base of the mode selected when that step starts.
    void modeChangedDuringWrite()
    {
        AddonFixture f;
        QVERIFY(f.ok());
        // Switch as soon as time 2 has been written, before its level goes out.
        bool switched = false;
        auto* second = timeBox(f, 2);
        EnableWatcher watcher(second, [&] {
            if (!switched && second->isEnabled()) {
                switched = true;
                modeBox(f)->setCurrentIndex(2);
            }
        });
        f.link.server.clearLog();
        f.press("btnWriteSTD");
        QTRY_VERIFY_WITH_TIMEOUT(parametersAtRest(f), 20000);
        QVERIFY(switched);
        // Times 1 and 2 from 00:00 (02:00, 05:00); times 3 to 5 are the
        // midnight-centric defaults 01:00, 03:00, 05:00 counted from 12:00.
        const Writes expected{{16, 0},  {4, 20},  {10, 26},  {5, 50},  {11, 51},  {6, 130},
                              {12, 76}, {7, 150}, {13, 102}, {8, 170}, {14, 128}, {17, 1},
                              {18, 1},  {19, 1},  {20, 1},   {21, 1}};
        QCOMPARE(f.link.toolFrames(), writeChainFrames(6, expected));
        QVERIFY(f.answerer.texts.isEmpty());
    }

    void writeParameters_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("shift");
        QTest::addColumn<QVector<int>>("fadeTimes");
        QTest::addColumn<Writes>("expected");
        QTest::newRow("form values, Disable") << 0 << "0" << QVector<int>({1, 1, 1, 1, 1})
                                              << Writes({{16, 0},
                                                         {4, 20},
                                                         {10, 26},
                                                         {5, 50},
                                                         {11, 51},
                                                         {6, 90},
                                                         {12, 76},
                                                         {7, 120},
                                                         {13, 102},
                                                         {8, 0},
                                                         {14, 128},
                                                         {17, 1},
                                                         {18, 1},
                                                         {19, 1},
                                                         {20, 1},
                                                         {21, 1}});
        QTest::newRow("midnight-centric defaults, shift 255")
            << 2 << " 255 " << QVector<int>({0, 10, 3, 1, 7})
            << Writes({{16, 255},
                       {4, 40},
                       {10, 26},
                       {5, 80},
                       {11, 51},
                       {6, 130},
                       {12, 76},
                       {7, 150},
                       {13, 102},
                       {8, 170},
                       {14, 128},
                       {17, 0},
                       {18, 10},
                       {19, 3},
                       {20, 1},
                       {21, 7}});
    }
    void writeParameters()
    {
        QFETCH(int, mode);
        QFETCH(QString, shift);
        QFETCH(QVector<int>, fadeTimes);
        QFETCH(Writes, expected);
        AddonFixture f;
        QVERIFY(f.ok());
        modeBox(f)->setCurrentIndex(mode);
        f.w<QLineEdit>("lineEditSTDMidnightShift")->setText(shift);
        for (int k = 1; k <= 5; ++k)
            fadeBox(f, k)->setValue(fadeTimes[k - 1]);
        f.link.server.clearLog();

        f.press("btnWriteSTD");
        QCOMPARE(f.w<QPushButton>("btnWriteSTD")->text(), QString("Writing"));
        QVERIFY(!f.w<QPushButton>("btnReadSTD")->isEnabled());
        QVERIFY(!f.w<QLineEdit>("lineEditSTDMidnightShift")->isEnabled());
        QVERIFY(!fadeBox(f, 5)->isEnabled());
        QVERIFY(modeBox(f)->isEnabled());
        QVERIFY(f.w<QPushButton>("btnWriteSTDMode")->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(parametersAtRest(f), 20000);
        QCOMPARE(f.link.toolFrames(), writeChainFrames(6, expected));
        for (const auto& w : expected)
            QCOMPARE(memory(f, 6, w.first), w.second);
        QCOMPARE(memory(f, 6, 3), 3); // the mode is not written
        QVERIFY(f.answerer.texts.isEmpty());
        QTRY_VERIFY(f.dialog->ThreaWriteSTD.isNull());
    }

    void midnightShift_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("frames");
        const QString range = QStringLiteral("Write STD midnight shift failed\nThe midnight shift "
                                             "must be 0 to 255 minutes; nothing written");
        QTest::newRow("256 fits no byte") << "256" << range << 0;
        QTest::newRow("-1 fits no byte") << "-1" << range << 0;
        QTest::newRow("abc is no number")
            << "abc"
            << "The midnight shift must be a whole number of minutes" << 0;
        QTest::newRow("12.5 is no whole number")
            << "12.5"
            << "The midnight shift must be a whole number of minutes" << 0;
        QTest::newRow("empty") << ""
                               << "The midnight shift must be a whole number of minutes" << 0;
    }
    void midnightShift()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(int, frames);
        AddonFixture f;
        QVERIFY(f.ok());
        setMemory(f, 6, {{16, 44}});
        f.w<QLineEdit>("lineEditSTDMidnightShift")->setText(text);
        f.link.server.clearLog();
        f.press("btnWriteSTD");
        QTRY_COMPARE_WITH_TIMEOUT(f.answerer.texts, QStringList(message), 10000);
        QTRY_VERIFY(parametersAtRest(f));
        QVERIFY(WorkerThread::waitForAll(5000));
        QCOMPARE(f.link.toolFrames(), writeSequenceFrames(6, 16, 0).mid(0, frames));
        QCOMPARE(memory(f, 6, 16), 44);
        QCOMPARE(f.w<QLineEdit>("lineEditSTDMidnightShift")->text(), text);
        if (frames == 0)
            QVERIFY(f.dialog->ThreaWriteSTD.isNull()); // no worker was made
    }

    void readParameters_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QVector<QTime>>("expected");
        QTest::newRow("duration mode")
            << 1
            << QVector<QTime>({QTime(8, 0), QTime(0, 6), QTime(1, 30), QTime(0, 0), QTime(0, 0)});
        QTest::newRow("midnight-centric")
            << 2
            << QVector<QTime>(
                   {QTime(20, 0), QTime(12, 6), QTime(13, 30), QTime(12, 0), QTime(12, 0)});
    }
    void readParameters()
    {
        QFETCH(int, mode);
        QFETCH(QVector<QTime>, expected);
        AddonFixture f;
        QVERIFY(f.ok());
        modeBox(f)->setCurrentIndex(mode);
        setMemory(f, 6,
                  {{16, 200},
                   {4, 80},
                   {5, 241},
                   {6, 255},
                   {7, 240},
                   {8, 0},
                   {10, 0},
                   {11, 1},
                   {12, 2},
                   {13, 128},
                   {14, 255},
                   {17, 200},
                   {18, 0},
                   {19, 5},
                   {20, 10},
                   {21, 11}});
        f.link.server.clearLog();
        f.press("btnReadSTD");
        QCOMPARE(f.w<QPushButton>("btnReadSTD")->text(), QString("Reading"));
        QVERIFY(!f.w<QPushButton>("btnWriteSTD")->isEnabled());
        QVERIFY(!timeBox(f, 1)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(parametersAtRest(f), 15000);
        QCOMPARE(f.link.toolFrames(), readChainFrames(6, kParaOrder));
        QCOMPARE(f.w<QLineEdit>("lineEditSTDMidnightShift")->text(), QString("200"));
        QCOMPARE(times(f), expected);
        QCOMPARE(percents(f), QVector<int>({0, 0, 1, 50, 100}));
        QCOMPARE(fades(f), QVector<int>({10, 0, 5, 10, 10}));
        QCOMPARE(modeBox(f)->currentIndex(), mode);
        QVERIFY(chartShowsBoxes(f));
        QVERIFY(f.answerer.texts.isEmpty());
        QTRY_VERIFY(f.dialog->ThreadReadSTDPara.isNull());
    }

    void readFailure_data()
    {
        QTest::addColumn<int>("location");
        QTest::addColumn<SimFault::Kind>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("shift") << 16 << SimFault::NoReply << "Read midnight shift failed!";
        QTest::newRow("time 2") << 5 << SimFault::FailStatus << "Read STD time failed!";
        QTest::newRow("level 3") << 12 << SimFault::NoReply << "Read STD percent failed!";
        QTest::newRow("level 3, no answer byte")
            << 12 << SimFault::NoAnswerByte << "Read STD percent failed!";
        QTest::newRow("fade 3") << 19 << SimFault::NoReply << "Read STD percent failed!";
    }
    void readFailure()
    {
        QFETCH(int, location);
        QFETCH(SimFault::Kind, kind);
        QFETCH(QString, message);
        AddonFixture f;
        QVERIFY(f.ok());
        setMemory(f, 6,
                  {{16, 15},
                   {4, 10},
                   {5, 20},
                   {6, 30},
                   {7, 40},
                   {8, 50},
                   {10, 255},
                   {11, 230},
                   {12, 204},
                   {13, 179},
                   {14, 153}});
        addFault(f, kind, SimFault::readOf(6, location));
        f.link.server.clearLog();
        f.press("btnReadSTD");
        QTRY_COMPARE_WITH_TIMEOUT(f.answerer.texts, QStringList(message), 15000);
        QCOMPARE(f.answerer.titles, QStringList("Tip"));
        QTRY_VERIFY(parametersAtRest(f));
        const int done = kParaOrder.indexOf(location) + 1;
        QCOMPARE(f.link.toolFrames(), readChainFrames(6, kParaOrder.mid(0, done)));
        if (location == 12) {
            QCOMPARE(f.w<QLineEdit>("lineEditSTDMidnightShift")->text(), QString("15"));
            QCOMPARE(times(f), QVector<QTime>({QTime(1, 0), QTime(2, 0), QTime(3, 0), QTime(12, 0),
                                               QTime(0, 0)}));
            QCOMPARE(percents(f), QVector<int>({100, 90, 30, 40, 50}));
        }
        QVERIFY(chartShowsBoxes(f));
    }

    void writeFailure_data()
    {
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("level3");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("frames");
        QTest::newRow("time 3 refused") << 6 << 30 << "Write STD time offset failed" << 5 * 9 + 9;
        QTest::newRow("level 3 above 100")
            << -1 << 101
            << "Write STD percent failed\nStep 3 is 101 %: a level must be 0 to 100 %; nothing "
               "written"
            << 0;
        QTest::newRow("fade 2 refused") << 18 << 30 << "Write STD percent failed" << 13 * 9;
        QTest::newRow("shift refused") << 16 << 30 << "Write STD midnight shift failed" << 9;
    }
    void writeFailure()
    {
        QFETCH(int, location);
        QFETCH(int, level3);
        QFETCH(QString, message);
        QFETCH(int, frames);
        AddonFixture f;
        QVERIFY(f.ok());
        percentBox(f, 3)->setValue(level3);
        QList<QPair<int, int>> cells;
        for (int loc = 4; loc <= 21; ++loc)
            cells << qMakePair(loc, 99);
        setMemory(f, 6, cells);
        if (location > 0)
            addFault(f, SimFault::FailStatus, SimFault::writeTo(6, location));
        f.link.server.clearLog();
        f.press("btnWriteSTD");
        QTRY_COMPARE_WITH_TIMEOUT(f.answerer.texts, QStringList(message), 20000);
        QTRY_VERIFY(parametersAtRest(f));
        QCOMPARE(f.link.toolFrames().size(), frames);
        if (location == 6) {
            // 16, 4, 10, 5 and 11 were written; 6 and the rest were not.
            QCOMPARE(memory(f, 6, 16), 0);
            QCOMPARE(memory(f, 6, 4), 20);
            QCOMPARE(memory(f, 6, 10), 26);
            QCOMPARE(memory(f, 6, 5), 50);
            QCOMPARE(memory(f, 6, 11), 51);
            QCOMPARE(memory(f, 6, 6), 99);
            QCOMPARE(memory(f, 6, 12), 99);
        }
        if (level3 > 100) { // refused before anything was sent: the driver keeps all
            for (int loc = 4; loc <= 21; ++loc)
                QCOMPARE(memory(f, 6, loc), 99);
        }
    }

    void transfersOfBothTabsShareThePort()
    {
        AddonFixture f;
        QVERIFY(f.ok());
        setMemory(f, 5, {{5, 11}, {6, 22}, {12, 26}});
        f.link.server.withDriver([](SimDriver& d) {
            d.setOperatingSeconds(5400);
            return 0;
        });
        f.link.server.clearLog();
        // Everything that can be started at once: Enable, a lumen read, the
        // parameter write and the mode write; then a parameter read.
        modeBox(f)->setCurrentIndex(3);
        f.press("btnCLOEnable");
        f.press("btnReadCLO");
        f.press("btnWriteSTD");
        f.press("btnWriteSTDMode");
        QTRY_VERIFY_WITH_TIMEOUT(parametersAtRest(f), 30000);
        f.press("btnReadSTD");
        QTRY_COMPARE_WITH_TIMEOUT(f.w<QPushButton>("btnReadCLO")->text(), QString("Read"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(parametersAtRest(f), 30000);
        QVERIFY(WorkerThread::waitForAll(10000));
        QCOMPARE(f.answerer.texts, QStringList("Write successfully"));

        QList<LoggedSequence> seqs;
        QVERIFY2(splitSequences(f.link.toolFrames(), seqs), "two sequences mixed on the wire");
        QList<int> cloReads, cloWrites, stdWrites, stdReads;
        int firstCloRead = -1, lastCloRead = -1, stdInsideCloRead = 0;
        for (int i = 0; i < seqs.size(); ++i) {
            const LoggedSequence& s = seqs[i];
            if (s.bank == 5 && !s.write) {
                cloReads << s.location;
                if (firstCloRead < 0)
                    firstCloRead = i;
                lastCloRead = i;
            } else if (s.bank == 5) {
                cloWrites << s.location;
            } else if (s.write) {
                stdWrites << s.location;
            } else {
                stdReads << s.location;
            }
        }
        for (int i = firstCloRead; i <= lastCloRead; ++i)
            if (seqs[i].bank == 6)
                ++stdInsideCloRead;
        QVERIFY2(stdInsideCloRead > 0, "the transfers did not run side by side");
        QCOMPARE(cloReads, QList<int>({3, 12, 5,  13, 6,  14, 7,  15, 8,  16,
                                       9, 17, 10, 18, 11, 19, 20, 21, 22, 23}));
        QCOMPARE(cloWrites, QList<int>({3}));
        QVERIFY(stdWrites.removeOne(3)); // the mode, somewhere among the parameters
        QCOMPARE(stdWrites, kParaOrder);
        QCOMPARE(stdReads, kParaOrder);
        QCOMPARE(memory(f, 6, 3), 5);
        QCOMPARE(memory(f, 5, 3), 1);
        QCOMPARE(hourBox2(f), 11);
        // The operating time assembled by the lumen read is untouched by the
        // timer dim transfers running beside it (the counter runs on meanwhile).
        const QString hoursText = f.w<QLineEdit>("lineEditCLOCurrentTimes")->text();
        QStringList plausible;
        for (quint32 s = 5400; s <= 5400 + 120; ++s)
            plausible << addon::operatingHoursText(s);
        QVERIFY2(plausible.contains(hoursText), qPrintable(hoursText));
        QVERIFY(chartShowsBoxes(f));
    }

private:
    static int hourBox2(const AddonFixture& f) { return f.w<QSpinBox>("spinBoxCLOHour2")->value(); }
};

QTEST_MAIN(TestAddonStd)
#include "tst_addonstd.moc"

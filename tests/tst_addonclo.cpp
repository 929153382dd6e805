// The add-on dialog's constant lumen output tab: form, lumen chart and the
// rising-hours rule, and the transfers over a simulated device.
#include "tst_addonfixture.h"

#include "protocol/addonfunctions/addonchains.h"
#include "protocol/addonfunctions/addoncurves.h"
#include "protocol/addonfunctions/addonencoding.h"
#include "protocol/link/timing.h"
#include "support/fakeports.h"
#include "windows/main/mainwindow.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

QT_CHARTS_USE_NAMESPACE

Q_DECLARE_METATYPE(SimFault::Kind)

namespace {

QSpinBox* hourBox(const AddonFixture& f, int k)
{
    return f.w<QSpinBox>(qPrintable(QStringLiteral("spinBoxCLOHour%1").arg(k)));
}
QSpinBox* levelBox(const AddonFixture& f, int k)
{
    return f.w<QSpinBox>(qPrintable(QStringLiteral("spinBoxCLOPercent%1").arg(k)));
}
QVector<int> hours(const AddonFixture& f)
{
    QVector<int> v;
    for (int k = 1; k <= 8; ++k)
        v << hourBox(f, k)->value();
    return v;
}
QVector<int> levels(const AddonFixture& f)
{
    QVector<int> v;
    for (int k = 1; k <= 8; ++k)
        v << levelBox(f, k)->value();
    return v;
}

// The chart on screen is the dialog's latest and shows these boxes.
bool chartShowsBoxes(const AddonFixture& f)
{
    auto* view = f.w<QChartView>("ChartViewCLO");
    const QVector<QPointF> expected = addon::cloCurvePoints(hours(f), levels(f));
    return view->chart() == f.dialog->CLOChart && f.dialog->CLOChart->series().size() == 1 &&
           f.dialog->CLOChart->series().first() == f.dialog->CLOLineSeries &&
           f.dialog->CLOLineSeries->pointsVector() == expected &&
           f.dialog->CLOTimeList == hours(f) && f.dialog->CLOLevelList == levels(f);
}

// Every control of the tab is enabled and the two captions are at rest.
bool cloAtRest(const AddonFixture& f, bool enableButtons = true)
{
    for (int k = 1; k <= 8; ++k)
        if (!hourBox(f, k)->isEnabled() || !levelBox(f, k)->isEnabled())
            return false;
    return f.w<QPushButton>("btnReadCLO")->isEnabled() &&
           f.w<QPushButton>("btnWriteCLO")->isEnabled() &&
           f.w<QPushButton>("btnReadCLO")->text() == "Read" &&
           f.w<QPushButton>("btnWriteCLO")->text() == "Write" &&
           f.w<QLineEdit>("lineEditCLOCurrentTimes")->isEnabled() &&
           (!enableButtons || (f.w<QPushButton>("btnCLOEnable")->isEnabled() &&
                               f.w<QPushButton>("btnCLODisable")->isEnabled()));
}

const QList<int> kReadOrder{3, 12, 5,  13, 6,  14, 7,  15, 8,  16,
                            9, 17, 10, 18, 11, 19, 20, 21, 22, 23};

void addFault(AddonFixture& f, SimFault::Kind kind, int value,
              std::function<bool(const SimFrame&)> match)
{
    SimFault fault;
    fault.kind = kind;
    fault.value = value;
    fault.match = std::move(match);
    f.link.server.addFault(fault);
}

// Driver memory of bank 5 for a read: flag, hour points 2..8, level bytes 1..8.
void loadDriver(AddonFixture& f, int flag, const QVector<int>& hourPoints,
                const QVector<int>& levelBytes)
{
    f.link.server.withDriver([&](SimDriver& d) {
        d.setMemory(5, 3, flag);
        for (int k = 2; k <= 8; ++k)
            d.setMemory(5, 3 + k, hourPoints[k - 2]);
        for (int k = 1; k <= 8; ++k)
            d.setMemory(5, 11 + k, levelBytes[k - 1]);
        return 0;
    });
}

// The operating counter runs on in the simulated driver; set it just before
// the chain reaches location 20 (when level box 8 takes its value), so the
// four counter reads see it unchanged.
void setCounterBeforeItIsRead(AddonFixture& f, quint32 seconds)
{
    QObject::connect(levelBox(f, 8), qOverload<int>(&QSpinBox::valueChanged), f.dialog.get(),
                     [&f, seconds](int) {
                         f.link.server.withDriver([seconds](SimDriver& d) {
                             d.setOperatingSeconds(seconds);
                             return 0;
                         });
                     });
}

} // namespace

class TestAddonClo : public QObject
{
    Q_OBJECT
private slots:
    void freshDialog()
    {
        AddonFixture f;
        QVERIFY(f.ok());
        QCOMPARE(f.dialog->windowTitle(), QString("Add-on functions"));
        QCOMPARE(f.dialog->minimumSize(), QSize(771, 500));
        QCOMPARE(f.dialog->maximumSize(), QSize(900, 900));
        auto* tabs = f.w<QTabWidget>("tabWidget");
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QString("Constant lumen output"));
        QCOMPARE(tabs->tabText(1), QString("Smart timer dim"));
        QCOMPARE(tabs->widget(0)->objectName(), QString("Tab_CLO"));
        QCOMPARE(tabs->widget(1)->objectName(), QString("Tab_STD"));
        QVERIFY(tabs->font().bold());
        QCOMPARE(tabs->font().pointSize(), 12);

        QCOMPARE(hours(f), QVector<int>({0, 10, 20, 30, 40, 50, 60, 70}));
        QCOMPARE(levels(f), QVector<int>({50, 55, 60, 65, 70, 75, 80, 85}));
        for (int k = 1; k <= 8; ++k) {
            for (QSpinBox* box : {hourBox(f, k), levelBox(f, k)}) {
                QCOMPARE(box->minimum(), 0);
                QCOMPARE(box->maximum(), 255);
                QCOMPARE(box->font().pointSize(), 12);
                QVERIFY(box->font().bold());
            }
        }
        auto* time = f.w<QLineEdit>("lineEditCLOCurrentTimes");
        QCOMPARE(time->text(), QString("0"));
        QCOMPARE(time->maxLength(), 599);
        QCOMPARE(time->minimumWidth(), 111);
        QCOMPARE(time->maximumWidth(), 111);
        QVERIFY(!time->isReadOnly());
        const QList<QPair<const char*, const char*>> buttons{{"btnReadCLO", "Read"},
                                                             {"btnWriteCLO", "Write"},
                                                             {"btnCLOEnable", "Enable"},
                                                             {"btnCLODisable", "Disable"}};
        for (const auto& b : buttons) {
            auto* button = f.w<QPushButton>(b.first);
            QCOMPARE(button->text(), QString(b.second));
            QCOMPARE(button->minimumWidth(), 78);
            QVERIFY(!button->font().bold());
        }
        QCOMPARE(f.w<QGroupBox>("groupBoxCLOSetting")->minimumWidth(), 191);
        QCOMPARE(f.w<QGroupBox>("groupBoxCLOSetting")->maximumWidth(), 191);
        QVERIFY(cloAtRest(f));
        QVERIFY(chartShowsBoxes(f));
    }

    void lumenChartBuild()
    {
        AddonFixture f;
        QVERIFY(f.ok());
        QChart* chart = f.dialog->CLOChart;
        QVERIFY(!chart->legend()->isVisible());
        QCOMPARE(f.dialog->CLOAxisX->min(), 0.0);
        QCOMPARE(f.dialog->CLOAxisX->max(), 100.0);
        QCOMPARE(f.dialog->CLOAxisX->tickCount(), 11);
        QCOMPARE(f.dialog->CLOAxisX->minorTickCount(), 1);
        QCOMPARE(f.dialog->CLOAxisX->labelFormat(), QString("%d"));
        QCOMPARE(f.dialog->CLOAxisX->titleText(), QString("Operation Time (K Hours)"));
        QCOMPARE(f.dialog->CLOAxisY->titleText(), QString("Output Level (%)"));
        QCOMPARE(f.dialog->CLOAxisY->min(), 50.0);
        QCOMPARE(f.dialog->CLOAxisY->max(), 150.0);
        QCOMPARE(f.dialog->CLOAxisY->categoriesLabels(),
                 QStringList({"50", "60", "80", "100", "120", "140", "150"}));
        QCOMPARE(f.dialog->CLOAxisY->labelsPosition(), QCategoryAxis::AxisLabelsPositionOnValue);
        QCOMPARE(f.dialog->CLOLineSeries->color(), QColor(71, 163, 255));
        QVERIFY(f.w<QChartView>("ChartViewCLO")->renderHints() & QPainter::Antialiasing);

        // A level change rebuilds the chart whole: new chart, axes and series.
        const QPointer<QChart> before = chart;
        levelBox(f, 4)->setValue(140);
        QVERIFY(f.dialog->CLOChart != chart);
        QVERIFY(chartShowsBoxes(f));
        QVERIFY(before.isNull()); // the replaced chart is gone, not leaked
        // Points outside the fixed ranges leave the ranges as they are.
        levelBox(f, 5)->setValue(200);
        hourBox(f, 8)->setValue(150);
        QCOMPARE(f.dialog->CLOAxisY->max(), 150.0);
        QCOMPARE(f.dialog->CLOAxisX->max(), 100.0);
        QVERIFY(chartShowsBoxes(f));
    }

    void risingHours_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<int>("value");
        QTest::addColumn<QVector<int>>("expected");
        QTest::addColumn<int>("rebuilds");
        QTest::newRow("hour 1 to 45 pushes the later points")
            << 1 << 45 << QVector<int>({45, 45, 45, 45, 45, 50, 60, 70}) << 5;
        QTest::newRow("first change: hour 3 to 5 stays at 10")
            << 3 << 5 << QVector<int>({0, 10, 10, 30, 40, 50, 60, 70}) << 2;
        QTest::newRow("hour 7 to 255 pushes hour 8")
            << 7 << 255 << QVector<int>({0, 10, 20, 30, 40, 50, 255, 255}) << 2;
        QTest::newRow("lowering changes no other box")
            << 5 << 35 << QVector<int>({0, 10, 20, 30, 35, 50, 60, 70}) << 1;
    }
    void risingHours()
    {
        QFETCH(int, box);
        QFETCH(int, value);
        QFETCH(QVector<int>, expected);
        QFETCH(int, rebuilds);
        AddonFixture f;
        QVERIFY(f.ok());
        const int before = f.dialog->cloChartBuilds();
        const QPointer<QChart> shown = f.dialog->CLOChart;
        hourBox(f, box)->setValue(value);
        QVERIFY(shown.isNull());
        QCOMPARE(hours(f), expected);
        QCOMPARE(f.dialog->cloChartBuilds() - before, rebuilds);
        QVERIFY(chartShowsBoxes(f));
        for (int k = 2; k <= 8; ++k)
            QCOMPARE(hourBox(f, k)->minimum(), hourBox(f, k - 1)->value());
    }

    void loweringOnlyLowersTheNextMinimum()
    {
        AddonFixture f;
        QVERIFY(f.ok());
        hourBox(f, 1)->setValue(45);
        hourBox(f, 1)->setValue(5);
        QCOMPARE(hours(f), QVector<int>({5, 45, 45, 45, 45, 50, 60, 70}));
        QCOMPARE(hourBox(f, 2)->minimum(), 5);
        hourBox(f, 2)->setValue(0); // held by its minimum
        QCOMPARE(hourBox(f, 2)->value(), 5);
        QVERIFY(chartShowsBoxes(f));
    }

    void userTypingIsHeldToo()
    {
        AddonFixture f;
        QVERIFY(f.ok());
        hourBox(f, 1)->setValue(1); // any change starts the rule
        QSpinBox* third = hourBox(f, 3);
        third->setFocus();
        third->selectAll();
        QTest::keyClicks(third, "15");
        QTest::keyClick(third, Qt::Key_Enter);
        QCOMPARE(third->value(), 15);
        QCOMPARE(hourBox(f, 4)->minimum(), 15);
        QVERIFY(chartShowsBoxes(f));
    }

    void read_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<quint32>("counter");
        QTest::addColumn<QString>("hoursText");
        QTest::addColumn<bool>("enableOn");
        QTest::newRow("disabled, counter 0") << 0 << 0u << "0.0" << true;
        QTest::newRow("enabled, 1.5 hours") << 1 << 0x1518u << "1.5" << false;
        QTest::newRow("flag 0xFF counts as enabled") << 0xFF << 3600u << "1.0" << false;
    }
    void read()
    {
        QFETCH(int, flag);
        QFETCH(quint32, counter);
        QFETCH(QString, hoursText);
        QFETCH(bool, enableOn);
        AddonFixture f;
        QVERIFY(f.ok());
        hourBox(f, 1)->setValue(40); // a read never touches hour point 1
        // Hour points 2..8 as stored: 30 below hour 1, then 50 then 20 falling.
        loadDriver(f, flag, {30, 50, 20, 60, 70, 80, 90}, {0, 1, 2, 128, 255, 26, 77, 230});
        setCounterBeforeItIsRead(f, counter);
        f.link.server.clearLog();

        f.press("btnReadCLO");
        QCOMPARE(f.w<QPushButton>("btnReadCLO")->text(), QString("Reading"));
        QVERIFY(!f.w<QPushButton>("btnWriteCLO")->isEnabled());
        QVERIFY(!f.w<QPushButton>("btnCLOEnable")->isEnabled());
        QVERIFY(!f.w<QLineEdit>("lineEditCLOCurrentTimes")->isEnabled());
        QVERIFY(!levelBox(f, 1)->isEnabled());
        QVERIFY(!hourBox(f, 2)->isEnabled());
        QVERIFY(hourBox(f, 1)->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(f.w<QPushButton>("btnReadCLO")->text(), QString("Read"), 15000);
        QCOMPARE(f.answerer.texts.join("|"), QString());
        QCOMPARE(f.link.toolFrames(), readChainFrames(5, kReadOrder));
        QCOMPARE(hours(f), QVector<int>({40, 40, 50, 50, 60, 70, 80, 90}));
        QCOMPARE(levels(f), QVector<int>({0, 0, 1, 50, 100, 10, 30, 90}));
        // The counter runs on while its four locations are read (a second or
        // two on a loaded machine).
        QStringList counted{hoursText};
        for (quint32 s = counter + 1; s <= counter + 3; ++s)
            counted << addon::operatingHoursText(s);
        const QString shown = f.w<QLineEdit>("lineEditCLOCurrentTimes")->text();
        QVERIFY2(counted.contains(shown), qPrintable(shown));
        QVERIFY(cloAtRest(f, false));
        QCOMPARE(f.w<QPushButton>("btnCLOEnable")->isEnabled(), enableOn);
        QCOMPARE(f.w<QPushButton>("btnCLODisable")->isEnabled(), !enableOn);
        QVERIFY(chartShowsBoxes(f));
        QVERIFY(f.answerer.texts.isEmpty());
        QTRY_VERIFY(f.dialog->ThreadReadCLO.isNull()); // released at the end of the chain
    }

    void readAtTheRealPace()
    {
        AddonFixture f;
        QVERIFY(f.ok());
        loadDriver(f, 0, {15, 25, 35, 45, 55, 65, 75}, {128, 140, 153, 166, 179, 191, 204, 217});
        f.link.server.withDriver([](SimDriver& d) {
            d.setOperatingSeconds(7200);
            return 0;
        });
        f.link.server.clearLog();
        f.press("btnReadCLO");
        QTRY_COMPARE_WITH_TIMEOUT(f.w<QPushButton>("btnReadCLO")->text(), QString("Read"), 30000);
        const QVector<SimFrame> log = f.link.server.frameLog();
        QCOMPARE(f.link.toolFrames(), readChainFrames(5, kReadOrder));
        // One frame every 0.1 s at least.
        QVERIFY(log.last().atMs - log.first().atMs >=
                100 * (log.size() - 1) - kLateReadToleranceMs);
        QCOMPARE(hours(f), QVector<int>({0, 15, 25, 35, 45, 55, 65, 75}));
        QCOMPARE(levels(f), QVector<int>({50, 55, 60, 65, 70, 75, 80, 85}));
        // The counter runs on during the read.
        const QString text = f.w<QLineEdit>("lineEditCLOCurrentTimes")->text();
        QStringList allowed;
        for (quint32 s = 7200; s <= 7210; ++s)
            allowed << addon::operatingHoursText(s);
        QVERIFY2(allowed.contains(text), qPrintable(text));
        QVERIFY(f.answerer.texts.isEmpty());
    }

    void readFailure_data()
    {
        QTest::addColumn<int>("location");
        QTest::addColumn<SimFault::Kind>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("flag, no reply") << 3 << SimFault::NoReply << "Read CLO time failed";
        QTest::newRow("level 3, no reply") << 14 << SimFault::NoReply << "Read CLO ratio failed";
        QTest::newRow("level 3, no answer byte")
            << 14 << SimFault::NoAnswerByte << "Read CLO ratio failed";
        QTest::newRow("level 3, failing status")
            << 14 << SimFault::FailStatus << "Read CLO ratio failed";
        QTest::newRow("counter byte 2") << 21 << SimFault::NoReply << "Read Current time failed";
    }
    void readFailure()
    {
        QFETCH(int, location);
        QFETCH(SimFault::Kind, kind);
        QFETCH(QString, message);
        AddonFixture f;
        QVERIFY(f.ok());
        loadDriver(f, 1, {11, 22, 33, 44, 55, 66, 77}, {26, 51, 77, 102, 128, 153, 179, 204});
        addFault(f, kind, 0, SimFault::readOf(5, location));
        f.link.server.clearLog();

        f.press("btnReadCLO");
        QTRY_COMPARE_WITH_TIMEOUT(f.answerer.texts.size(), 1, 15000);
        QCOMPARE(f.answerer.titles.first(), QString("Tip"));
        QCOMPARE(f.answerer.texts.first(), message);
        const int done = kReadOrder.indexOf(location) + 1;
        QCOMPARE(f.link.toolFrames(), readChainFrames(5, kReadOrder.mid(0, done)));
        QTRY_VERIFY(cloAtRest(f)); // Enable and Disable both enabled
        QCOMPARE(f.w<QLineEdit>("lineEditCLOCurrentTimes")->text(), QString("0"));
        if (location == 14) {
            // Level boxes 1, 2 and hour boxes 2, 3 were read; the rest kept.
            QCOMPARE(hours(f), QVector<int>({0, 11, 22, 30, 40, 50, 60, 70}));
            QCOMPARE(levels(f), QVector<int>({10, 20, 60, 65, 70, 75, 80, 85}));
        }
        QVERIFY(chartShowsBoxes(f));
        QTRY_VERIFY(f.dialog->ThreadReadCLO.isNull());
    }

    void write()
    {
        AddonFixture f;
        QVERIFY(f.ok());
        const QVector<int> lv{10, 30, 50, 70, 90, 100, 0, 55};
        for (int k = 1; k <= 8; ++k)
            levelBox(f, k)->setValue(lv[k - 1]);
        hourBox(f, 8)->setValue(255);
        f.link.server.clearLog();

        f.press("btnWriteCLO");
        QCOMPARE(f.w<QPushButton>("btnWriteCLO")->text(), QString("Writing"));
        QVERIFY(!hourBox(f, 1)->isEnabled());
        QVERIFY(!levelBox(f, 8)->isEnabled());
        QVERIFY(!f.w<QPushButton>("btnReadCLO")->isEnabled());
        QVERIFY(f.w<QPushButton>("btnCLOEnable")->isEnabled());
        QVERIFY(f.w<QPushButton>("btnCLODisable")->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(f.w<QPushButton>("btnWriteCLO")->text(), QString("Write"), 20000);
        const QList<QPair<int, int>> expected{
            {4, 0},  {12, 26},  {5, 10}, {13, 76},  {6, 20},  {14, 128}, {7, 30},   {15, 178},
            {8, 40}, {16, 230}, {9, 50}, {17, 255}, {10, 60}, {18, 0},   {11, 255}, {19, 140}};
        QCOMPARE(f.link.toolFrames(), writeChainFrames(5, expected));
        for (const auto& w : expected)
            QCOMPARE(f.link.server.withDriver([&](SimDriver& d) { return d.memory(5, w.first); }),
                     w.second);
        QVERIFY(cloAtRest(f));
        QVERIFY(f.answerer.texts.isEmpty());
        QTRY_VERIFY(f.dialog->ThreadWriteCLO.isNull());
    }

    void writeFailsAtAnHourPoint()
    {
        AddonFixture f;
        QVERIFY(f.ok());
        f.link.server.withDriver([](SimDriver& d) {
            for (int loc = 4; loc <= 19; ++loc)
                d.setMemory(5, loc, 99);
            return 0;
        });
        addFault(f, SimFault::FailStatus, 0, SimFault::writeTo(5, 6));
        f.press("btnWriteCLO");
        QTRY_COMPARE_WITH_TIMEOUT(f.answerer.texts, QStringList({"Write CLO hour failed"}), 15000);
        auto mem = [&](int loc) {
            return f.link.server.withDriver([loc](SimDriver& d) { return d.memory(5, loc); });
        };
        QCOMPARE(mem(4), 0);
        QCOMPARE(mem(12), 128);
        QCOMPARE(mem(5), 10);
        QCOMPARE(mem(13), 140);
        QCOMPARE(mem(6), 99);
        QCOMPARE(mem(14), 99);
        QTRY_VERIFY(cloAtRest(f));
    }

    // A level above 100 % has no byte (101 % would be 258): the Write is
    // refused before anything is sent, so the driver keeps its whole curve.
    void writeRefusesALevelAbove100()
    {
        AddonFixture f;
        QVERIFY(f.ok());
        levelBox(f, 3)->setValue(101);
        f.link.server.clearLog();
        f.press("btnWriteCLO");
        QTRY_COMPARE_WITH_TIMEOUT(f.answerer.texts,
                                  QStringList({"Write CLO percent failed\nPoint 3 is 101 %: a "
                                               "level must be 0 to 100 %; nothing written"}),
                                  15000);
        QVERIFY(f.link.toolFrames().isEmpty());
        QTRY_VERIFY(cloAtRest(f));
        // In range again, the same Write goes through.
        f.answerer.texts.clear();
        levelBox(f, 3)->setValue(100);
        f.press("btnWriteCLO");
        QTRY_COMPARE_WITH_TIMEOUT(
            f.link.server.withDriver([](SimDriver& d) { return d.memory(5, 14); }), 255, 15000);
        QTRY_VERIFY(cloAtRest(f));
        QVERIFY(f.answerer.texts.isEmpty());
    }

    void enableDisable_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<int>("flag");
        QTest::newRow("enable") << "btnCLOEnable" << false << 1;
        QTest::newRow("disable") << "btnCLODisable" << false << 0;
        QTest::newRow("enable fails") << "btnCLOEnable" << true << 7;
        QTest::newRow("disable fails") << "btnCLODisable" << true << 7;
    }
    void enableDisable()
    {
        QFETCH(QString, button);
        QFETCH(bool, fail);
        QFETCH(int, flag);
        AddonFixture f;
        QVERIFY(f.ok());
        f.link.server.withDriver([](SimDriver& d) {
            d.setMemory(5, 3, 7);
            return 0;
        });
        if (fail)
            addFault(f, SimFault::FailStatus, 0, SimFault::writeTo(5, 3));
        f.link.server.clearLog();
        const bool enable = button == "btnCLOEnable";
        auto* pressed = f.w<QPushButton>(qPrintable(button));
        auto* other = f.w<QPushButton>(enable ? "btnCLODisable" : "btnCLOEnable");
        other->setEnabled(false);
        pressed->click();
        QVERIFY(!pressed->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(other->isEnabled(), 10000);
        QCOMPARE(f.link.toolFrames(), writeSequenceFrames(5, 3, enable ? 1 : 0));
        QCOMPARE(f.link.server.withDriver([](SimDriver& d) { return d.memory(5, 3); }), flag);
        QTRY_COMPARE(f.answerer.texts, fail ? QStringList({"CLO enable failed"}) : QStringList());
        QVERIFY(!pressed->isEnabled());
        QVERIFY(other->isEnabled());
        QVERIFY(f.w<QPushButton>("btnReadCLO")->isEnabled());
        QVERIFY(f.w<QPushButton>("btnWriteCLO")->isEnabled());
    }

    void openedFromTheMainWindow()
    {
        // The main window keeps its profile in the working directory.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString previousDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        SimInProcess server;
        QVERIFY(server.start());
        ModalAnswerer answerer;
        {
            MainWindow window([&server] { return QStringList{server.portName()}; });
            window.show();
            auto* open = window.findChild<QPushButton*>("btnExtraFunc");
            QTRY_VERIFY_WITH_TIMEOUT(open->isEnabled(), 10000);
            FrameGate gate(server, 1); // the Write is held at its first frame

            // First opening: edit, start a Write and close while it runs.
            QPointer<WindowExtraFunctions> first;
            bool firstFresh = false;
            bool writeStarted = false;
            QTimer::singleShot(0, [&] {
                first = qobject_cast<WindowExtraFunctions*>(QApplication::activeModalWidget());
                if (first) {
                    auto* tabs = first->findChild<QTabWidget*>("tabWidget");
                    auto* h1 = first->findChild<QSpinBox*>("spinBoxCLOHour1");
                    firstFresh = tabs->currentIndex() == 0 && h1->value() == 0 &&
                                 first->CurrentSerial == window.currentSerial();
                    tabs->setCurrentIndex(1);
                    h1->setValue(45);
                    first->findChild<QPushButton*>("btnWriteCLO")->click();
                    writeStarted =
                        gate.waitReached() && server.frameLog().last().bytes == frame3(0xC3, 5, 1);
                    first->close();
                    gate.release();
                }
            });
            open->click();
            QVERIFY(first);
            QVERIFY(firstFresh);
            QVERIFY(writeStarted);

            // Second opening: a fresh dialog on tab 0 with the form's values.
            QPointer<WindowExtraFunctions> second;
            QVector<int> secondHours;
            int secondTab = -1;
            QTimer::singleShot(0, [&] {
                second = qobject_cast<WindowExtraFunctions*>(QApplication::activeModalWidget());
                if (second) {
                    secondTab = second->findChild<QTabWidget*>("tabWidget")->currentIndex();
                    for (int k = 1; k <= 8; ++k)
                        secondHours
                            << second
                                   ->findChild<QSpinBox*>(QStringLiteral("spinBoxCLOHour%1").arg(k))
                                   ->value();
                    second->close();
                }
            });
            open->click();
            QVERIFY(second);
            QVERIFY(second != first);
            QCOMPARE(secondTab, 0);
            QCOMPARE(secondHours, QVector<int>({0, 10, 20, 30, 40, 50, 60, 70}));
            QVERIFY(WorkerThread::waitForAll(10000));
            QTRY_VERIFY(first.isNull()); // released at the second opening
            // The abandoned Write stopped before its next frame: what reached
            // the wire is the start of its first sequence.
            QList<QByteArray> frames;
            for (const SimFrame& fr : server.frameLog())
                if (fr.kind == SimFrame::Tool && fr.bytes != frame3(0xFF, 0x90, 1)) // no probe
                    frames << fr.bytes;
            const QList<QByteArray> firstLink = writeSequenceFrames(5, 4, 45);
            QVERIFY(!frames.isEmpty() && frames.size() <= firstLink.size());
            QCOMPARE(frames, firstLink.mid(0, frames.size()));
        }
        QVERIFY(answerer.texts.isEmpty());
        QDir::setCurrent(previousDir);
    }

    // The dialog keeps the port object it was opened with. Once the main
    // window has lost the tool and found it again on a new port object, every
    // transfer of the dialog fails at its first step with that step's message.
    void outlivesAReconnection()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString previousDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        SimInProcess server;
        QVERIFY(server.start());
        FakePorts ports;
        ports.set({server.portName()});
        ModalAnswerer answerer;
        const QList<QPair<QString, QString>> transfers{
            {"btnReadCLO", "Read CLO time failed"},
            {"btnWriteCLO", "Write CLO hour failed"},
            {"btnCLOEnable", "CLO enable failed"},
            {"btnCLODisable", "CLO enable failed"},
            {"btnWriteSTDMode", "Write STD mode failed"},
            {"btnReadSTDMode", "Read failed"},
            {"btnReadSTD", "Read midnight shift failed!"},
            {"btnWriteSTD", "Write STD midnight shift failed"}};
        {
            MainWindow window(ports.lister());
            window.show();
            auto* open = window.findChild<QPushButton*>("btnExtraFunc");
            auto* status = window.findChild<QLabel*>("labelStatus");
            QTRY_VERIFY_WITH_TIMEOUT(open->isEnabled(), 10000);

            bool reconnected = false, keptOldPort = false, allBack = false;
            QStringList texts;
            QTimer::singleShot(0, [&] {
                auto* dialog =
                    qobject_cast<WindowExtraFunctions*>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                const SerialPtr given = dialog->CurrentSerial;
                ports.set({});
                const bool lost =
                    QTest::qWaitFor([&] { return status->text() == "Disconnected"; }, 10000);
                ports.set({server.portName()});
                reconnected =
                    lost && QTest::qWaitFor([&] { return status->text() == "Connected"; }, 10000);
                keptOldPort = dialog->CurrentSerial == given && window.currentSerial() != given &&
                              !given->isOpen() && window.currentSerial()->isOpen();
                server.clearLog();
                for (const auto& t : transfers) {
                    const int before = answerer.texts.size();
                    auto* button = dialog->findChild<QPushButton*>(t.first);
                    button->click();
                    if (!QTest::qWaitFor([&] { return answerer.texts.size() > before; }, 10000))
                        break;
                }
                texts = answerer.texts;
                allBack = QTest::qWaitFor(
                    [&] {
                        // Enable and Disable keep their own rule: the one
                        // pressed last stays disabled.
                        for (QPushButton* b : dialog->findChildren<QPushButton*>())
                            if ((!b->isEnabled() && !b->objectName().startsWith("btnCLO")) ||
                                (b->text() != "Read" && b->text() != "Write" &&
                                 b->text() != "Enable" && b->text() != "Disable"))
                                return false;
                        return true;
                    },
                    5000);
                dialog->close();
            });
            open->click();
            QVERIFY(reconnected);
            QVERIFY(keptOldPort);
            QStringList expected;
            for (const auto& t : transfers)
                expected << t.second;
            QCOMPARE(texts, expected);
            QVERIFY(allBack);
            // Nothing of the dialog reached the tool on the new port.
            for (const SimFrame& fr : server.frameLog())
                QVERIFY(fr.kind != SimFrame::Tool || fr.bytes == frame3(0xFF, 0x90, 1));
        }
        QDir::setCurrent(previousDir);
    }

    void closingWhileAChainRuns_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("closed") << false;
        QTest::newRow("closed and destroyed") << true;
    }
    void closingWhileAChainRuns()
    {
        QFETCH(bool, destroy);
        AddonFixture f;
        QVERIFY(f.ok());
        loadDriver(f, 0, {11, 22, 33, 44, 55, 66, 77}, {26, 51, 77, 102, 128, 153, 179, 204});
        f.link.server.clearLog();
        FrameGate gate(f.link.server, 7); // the chain is held at its seventh frame
        f.press("btnReadCLO");
        QVERIFY(gate.waitReached());
        const QPointer<ThreadReadMemoryLocation> worker = f.dialog->ThreadReadCLO;
        QVERIFY(worker);
        const QVector<int> levelsAtClose = levels(f);
        f.dialog->close();
        if (destroy)
            f.dialog.reset();
        gate.release();
        // The run under way stops before its next frame; the worker then goes by itself.
        QVERIFY(WorkerThread::waitForAll(10000));
        QTRY_VERIFY(worker.isNull());
        const QList<QByteArray> frames = f.link.toolFrames();
        const QList<QByteArray> whole = readChainFrames(5, kReadOrder);
        QVERIFY(frames.size() >= 7 && frames.size() < whole.size());
        QCOMPARE(frames, whole.mid(0, frames.size()));
        QVERIFY(f.answerer.texts.isEmpty());
        if (!destroy) {
            // No handler ran on the closed dialog.
            QCOMPARE(levels(f), levelsAtClose);
            QCOMPARE(f.w<QPushButton>("btnReadCLO")->text(), QString("Reading"));
        }
    }
};

QTEST_MAIN(TestAddonClo)
#include "tst_addonclo.moc"

// The add-on encodings and curve point lists, without widgets or a device.
#include "protocol/addonfunctions/addonchains.h"
#include "protocol/addonfunctions/addoncurves.h"
#include "protocol/addonfunctions/addonencoding.h"

#include <QTest>

using namespace addon;

namespace {
constexpr int H = 3600;

QVector<QPointF> points(std::initializer_list<std::pair<int, int>> list)
{
    QVector<QPointF> out;
    for (const auto& p : list)
        out.append(QPointF(p.first, p.second));
    return out;
}

QList<int> walk(int first, int (*next)(int))
{
    QList<int> out;
    for (int loc = first; loc >= 0 && out.size() < 64; loc = next(loc))
        out << loc;
    return out;
}
} // namespace

class TestAddonEncoding : public QObject
{
    Q_OBJECT
private slots:
    void percentToByte_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("byte");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1 (2.55 up)") << 1 << 3;
        QTest::newRow("2 (5.1 down)") << 2 << 5;
        QTest::newRow("10 tie to even") << 10 << 26;
        QTest::newRow("20") << 20 << 51;
        QTest::newRow("30 tie to even") << 30 << 76;
        QTest::newRow("40") << 40 << 102;
        QTest::newRow("50 tie to even") << 50 << 128;
        QTest::newRow("70 tie to even") << 70 << 178;
        QTest::newRow("90 tie to even") << 90 << 230;
        QTest::newRow("100") << 100 << 255;
        QTest::newRow("101 beyond a byte") << 101 << 258;
        QTest::newRow("255 beyond a byte") << 255 << 650;
    }
    void percentToByte()
    {
        QFETCH(int, percent);
        QFETCH(int, byte);
        QCOMPARE(addon::percentToByte(percent), byte);
    }

    void byteToPercent_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("percent");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 0;
        QTest::newRow("2") << 2 << 1;
        QTest::newRow("77") << 77 << 30;
        QTest::newRow("128") << 128 << 50;
        QTest::newRow("254") << 254 << 100;
        QTest::newRow("255") << 255 << 100;
    }
    void byteToPercent()
    {
        QFETCH(int, byte);
        QFETCH(int, percent);
        QCOMPARE(addon::byteToPercent(byte), percent);
    }

    void everyLevelSurvivesWriteAndRead()
    {
        for (int p = 0; p <= 100; ++p) {
            const int b = addon::percentToByte(p);
            QVERIFY2(b >= 0 && b <= 255, qPrintable(QString::number(p)));
            QCOMPARE(addon::byteToPercent(b), p);
        }
    }

    // A document's percent with one decimal place: a byte that a whole
    // percentage writes reads as that percentage, any other with its tenth,
    // and every byte writes back as itself.
    void percentTenths_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "0";
        QTest::newRow("1") << 1 << "0.4";
        QTest::newRow("3 (1 % writes 3)") << 3 << "1";
        QTest::newRow("77") << 77 << "30.2";
        QTest::newRow("76 (30 % writes 76)") << 76 << "30";
        QTest::newRow("178 (70 %)") << 178 << "70";
        QTest::newRow("179") << 179 << "70.2";
        QTest::newRow("254") << 254 << "99.6";
        QTest::newRow("255") << 255 << "100";
    }
    void percentTenths()
    {
        QFETCH(int, byte);
        QFETCH(QString, text);
        QCOMPARE(addon::percentTenthsText(addon::byteToPercentTenths(byte)), text);
    }
    void everyByteSurvivesReadAndWriteInTenths()
    {
        for (int b = 0; b <= 255; ++b) {
            const int tenths = addon::byteToPercentTenths(b);
            QCOMPARE(addon::percentTenthsToByte(tenths), b);
            QCOMPARE(tenths % 10 == 0, addon::percentToByte(addon::byteToPercent(b)) == b);
        }
        for (int p = 0; p <= 100; ++p)
            QCOMPARE(addon::percentTenthsToByte(10 * p), addon::percentToByte(p));
    }

    void operatingHoursText_data()
    {
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0u << "0.0";
        QTest::newRow("one second") << 1u << "0.00028";
        QTest::newRow("1.5 hours (0x1518)") << 0x1518u << "1.5";
        QTest::newRow("one hour") << 3600u << "1.0";
        QTest::newRow("36 s") << 36u << "0.01";
        QTest::newRow("no trailing zeros") << 12345678u << "3429.355";
        QTest::newRow("largest counter") << 0xFFFFFFFFu << "1193046.47083";
    }
    void operatingHoursText()
    {
        QFETCH(quint32, seconds);
        QFETCH(QString, text);
        QCOMPARE(addon::operatingHoursText(seconds), text);
    }

    void modeCodes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("code");
        QTest::newRow("Disable") << 0 << 3;
        QTest::newRow("Fixed timer") << 1 << 1;
        QTest::newRow("Midnight centric timer") << 2 << 2;
        QTest::newRow("Ratio rescale timer") << 3 << 5;
        QTest::newRow("no selection") << -1 << 3;
        QTest::newRow("beyond the list") << 4 << 3;
    }
    void modeCodes()
    {
        QFETCH(int, index);
        QFETCH(int, code);
        QCOMPARE(stdModeCode(index), code);
        if (index >= 0 && index <= 3)
            QCOMPARE(stdModeIndexForCode(code), index);
    }
    void unknownModeCodesSelectNothing()
    {
        for (int code : {0, 4, 6, 255})
            QCOMPARE(stdModeIndexForCode(code), -1);
    }

    void timeCount_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<int>("count");
        QTest::newRow("fixed 02:00") << 1 << QTime(2, 0) << 20;
        QTest::newRow("disable 00:00") << 0 << QTime(0, 0) << 0;
        QTest::newRow("ratio 12:00") << 3 << QTime(12, 0) << 120;
        QTest::newRow("00:03 tie to 0") << 0 << QTime(0, 3) << 0;
        QTest::newRow("00:09 tie to 2") << 0 << QTime(0, 9) << 2;
        QTest::newRow("00:15 tie to 2") << 0 << QTime(0, 15) << 2;
        QTest::newRow("00:21 tie to 4") << 0 << QTime(0, 21) << 4;
        QTest::newRow("23:57") << 1 << QTime(23, 57) << 240;
        QTest::newRow("23:59") << 1 << QTime(23, 59) << 240;
        QTest::newRow("23:59:59") << 1 << QTime(23, 59, 59) << 240;
        QTest::newRow("midnight 12:00") << 2 << QTime(12, 0) << 0;
        QTest::newRow("midnight 12:03 tie to 0") << 2 << QTime(12, 3) << 0;
        QTest::newRow("midnight 16:00") << 2 << QTime(16, 0) << 40;
        QTest::newRow("midnight 20:00") << 2 << QTime(20, 0) << 80;
        QTest::newRow("midnight 01:00") << 2 << QTime(1, 0) << 130;
        QTest::newRow("midnight 03:00") << 2 << QTime(3, 0) << 150;
        QTest::newRow("midnight 05:00") << 2 << QTime(5, 0) << 170;
        QTest::newRow("midnight 11:57") << 2 << QTime(11, 57) << 240;
        QTest::newRow("midnight 11:59") << 2 << QTime(11, 59) << 240;
    }
    void timeCount()
    {
        QFETCH(int, mode);
        QFETCH(QTime, time);
        QFETCH(int, count);
        QCOMPARE(stdTimeCount(time, mode), count);
    }

    void timeFromCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QTime>("base");
        QTest::addColumn<QTime>("time");
        QTest::newRow("80 from 12:00") << 80 << QTime(12, 0) << QTime(20, 0);
        QTest::newRow("80 from 00:00") << 80 << QTime(0, 0) << QTime(8, 0);
        QTest::newRow("0 from 12:00") << 0 << QTime(12, 0) << QTime(12, 0);
        QTest::newRow("240 from 00:00") << 240 << QTime(0, 0) << QTime(0, 0);
        QTest::newRow("240 from 12:00") << 240 << QTime(12, 0) << QTime(12, 0);
        QTest::newRow("241 from 00:00") << 241 << QTime(0, 0) << QTime(0, 6);
        QTest::newRow("241 from 12:00") << 241 << QTime(12, 0) << QTime(12, 6);
        QTest::newRow("255 from 00:00") << 255 << QTime(0, 0) << QTime(1, 30);
        QTest::newRow("255 from 12:00") << 255 << QTime(12, 0) << QTime(13, 30);
        QTest::newRow("150 from 12:00") << 150 << QTime(12, 0) << QTime(3, 0);
    }
    void timeFromCount()
    {
        QFETCH(int, count);
        QFETCH(QTime, base);
        QFETCH(QTime, time);
        QCOMPARE(stdTimeFromCount(count, base), time);
    }

    void timeBase()
    {
        QCOMPARE(stdTimeBase(0), QTime(0, 0));
        QCOMPARE(stdTimeBase(1), QTime(0, 0));
        QCOMPARE(stdTimeBase(2), QTime(12, 0));
        QCOMPARE(stdTimeBase(3), QTime(0, 0));
    }

    void cloCurve()
    {
        const QVector<int> hours{0, 10, 20, 30, 40, 50, 60, 70};
        const QVector<int> levels{50, 55, 60, 65, 70, 75, 80, 85};
        QCOMPARE(
            cloCurvePoints(hours, levels),
            points(
                {{0, 50}, {10, 55}, {20, 60}, {30, 65}, {40, 70}, {50, 75}, {60, 80}, {70, 85}}));
    }

    void stdCurve_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QVector<QTime>>("times");
        QTest::addColumn<QVector<QPointF>>("expected");
        const QVector<QTime> form{QTime(2, 0), QTime(5, 0), QTime(9, 0), QTime(12, 0), QTime(0, 0)};
        // Steps end at 2, 7, 16, 28 and 28 hours: not clamped to the window.
        QTest::newRow("form defaults, Disable") << 0 << form
                                                << points({{0, 10},
                                                           {2 * H, 10},
                                                           {2 * H, 20},
                                                           {7 * H, 20},
                                                           {7 * H, 30},
                                                           {16 * H, 30},
                                                           {16 * H, 40},
                                                           {28 * H, 40},
                                                           {28 * H, 50},
                                                           {28 * H, 50},
                                                           {24 * H, 50}});
        const QVector<QTime> duration = stdDefaultTimes(1);
        QTest::newRow("duration defaults, Ratio rescale") << 3 << duration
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
                                                                     {24 * H, 50}});
        const QVector<QTime> midnight = stdDefaultTimes(2);
        QTest::newRow("midnight-centric defaults") << 2 << midnight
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
                                                              {24 * H, 50}});
        // 12:00 at the window start, 11:59 a minute before its end, out of order kept.
        const QVector<QTime> edges{QTime(12, 0), QTime(11, 59), QTime(18, 0), QTime(13, 0),
                                   QTime(0, 0)};
        QTest::newRow("midnight-centric edges, unsorted") << 2 << edges
                                                          << points({{0, 50},
                                                                     {0, 50},
                                                                     {0, 10},
                                                                     {24 * H - 60, 10},
                                                                     {24 * H - 60, 20},
                                                                     {6 * H, 20},
                                                                     {6 * H, 30},
                                                                     {1 * H, 30},
                                                                     {1 * H, 40},
                                                                     {12 * H, 40},
                                                                     {12 * H, 50},
                                                                     {24 * H, 50}});
        const QVector<QTime> empty{QTime(0, 0), QTime(3, 0), QTime(0, 0), QTime(1, 30),
                                   QTime(0, 0)};
        QTest::newRow("zero-length steps") << 1 << empty
                                           << points({{0, 10},
                                                      {0, 10},
                                                      {0, 20},
                                                      {3 * H, 20},
                                                      {3 * H, 30},
                                                      {3 * H, 30},
                                                      {3 * H, 40},
                                                      {4 * H + 1800, 40},
                                                      {4 * H + 1800, 50},
                                                      {4 * H + 1800, 50},
                                                      {24 * H, 50}});
    }
    void stdCurve()
    {
        QFETCH(int, mode);
        QFETCH(QVector<QTime>, times);
        QFETCH(QVector<QPointF>, expected);
        QCOMPARE(stdCurvePoints(mode, times, {10, 20, 30, 40, 50}), expected);
    }

    void stdWindowAndDefaults()
    {
        // The chart window starts at the step times' base.
        QCOMPARE(stdTimeBase(0), QTime(0, 0));
        QCOMPARE(stdTimeBase(2), QTime(12, 0));
        QCOMPARE(stdTimeBase(3), QTime(0, 0));
        const QVector<QTime> duration{QTime(2, 0), QTime(5, 0), QTime(6, 0), QTime(12, 0),
                                      QTime(16, 0)};
        const QVector<QTime> midnight{QTime(16, 0), QTime(20, 0), QTime(1, 0), QTime(3, 0),
                                      QTime(5, 0)};
        QCOMPARE(stdDefaultTimes(0), duration);
        QCOMPARE(stdDefaultTimes(1), duration);
        QCOMPARE(stdDefaultTimes(3), duration);
        QCOMPARE(stdDefaultTimes(2), midnight);
    }

    void chainOrders()
    {
        QCOMPARE(walk(3, cloReadNext), QList<int>({3, 12, 5,  13, 6,  14, 7,  15, 8,  16,
                                                   9, 17, 10, 18, 11, 19, 20, 21, 22, 23}));
        QCOMPARE(walk(4, cloWriteNext),
                 QList<int>({4, 12, 5, 13, 6, 14, 7, 15, 8, 16, 9, 17, 10, 18, 11, 19}));
        QCOMPARE(walk(16, stdParaNext),
                 QList<int>({16, 4, 10, 5, 11, 6, 12, 7, 13, 8, 14, 17, 18, 19, 20, 21}));
    }
};

QTEST_APPLESS_MAIN(TestAddonEncoding)
#include "tst_addonencoding.moc"

// The configuration document: strict reader, writer and its memory map.
#include "protocol/addonfunctions/addonencoding.h"
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/driverconfig/configwriter.h"

#include <QtTest>

namespace {

const char* const kHeader = R"("format": "novira-driver-config", "version": 1)";

QByteArray doc(const QByteArray& body)
{
    return "{" + QByteArray(kHeader) + (body.isEmpty() ? QByteArray() : ", " + body) + "}";
}

const QByteArray kCurve = R"([{"kHours": 0, "percent": 100}, {"kHours": 10, "percent": 90},
    {"kHours": 20, "percent": 80}, {"kHours": 30, "percent": 70}, {"kHours": 30, "percent": 60},
    {"kHours": 50, "percent": 50}, {"kHours": 60, "percent": 30}, {"kHours": 255, "percent": 10}])";
const QByteArray kSteps = R"([{"time": "01:00", "percent": 80, "fadeSeconds": 2},
    {"time": "02:30", "percent": 60, "fadeSeconds": 0}, {"time": "00:09", "percent": 40, "fadeSeconds": 10},
    {"time": "04:00", "percent": 20, "fadeSeconds": 1}, {"time": "23:59", "percent": 0, "fadeSeconds": 5}])";

QString triples(const QVector<MemoryWrite>& writes)
{
    QStringList out;
    for (const MemoryWrite& w : writes)
        out << QStringLiteral("%1/%2=%3%4")
                   .arg(w.cell.bank)
                   .arg(w.cell.location)
                   .arg(w.value)
                   .arg(w.recallMaxLevelFirst ? QStringLiteral("R") : QString());
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestDriverConfig : public QObject
{
    Q_OBJECT

private slots:
    void invalidDocuments_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // one whole error line

        QTest::newRow("not json") << QByteArray("{") << "(document): not valid JSON";
        QTest::newRow("no format") << QByteArray(R"({"version": 1})")
                                   << R"(format: missing ("novira-driver-config" expected))";
        QTest::newRow("other format") << QByteArray(R"({"format": "x", "version": 1})")
                                      << R"(format: "x" is not "novira-driver-config")";
        QTest::newRow("no version") << QByteArray(R"({"format": "novira-driver-config"})")
                                    << "version: missing (1 expected)";
        QTest::newRow("version 2")
            << QByteArray(R"({"format": "novira-driver-config", "version": 2})")
            << "version: 2 is not a supported version (1)";
        QTest::newRow("typo key") << doc(R"("ntcTrigerPoint": 100)")
                                  << "ntcTrigerPoint: unknown key";
        QTest::newRow("nested typo")
            << doc(R"("outputCurrent": {"ch4": 1000})") << "outputCurrent.ch4: unknown key";
        QTest::newRow("string number")
            << doc(R"("ntcTriggerPoint": "100")")
            << "ntcTriggerPoint: expected a whole number, found a string";
        QTest::newRow("fraction") << doc(R"("outputCurrent": {"ch1": 1000.5})")
                                  << "outputCurrent.ch1: 1000.5 is not a whole number";
        QTest::newRow("trigger high")
            << doc(R"("ntcTriggerPoint": 121)") << "ntcTriggerPoint: 121 is outside 80..120";
        QTest::newRow("current low") << doc(R"("outputCurrent": {"ch3": 699})")
                                     << "outputCurrent.ch3: 699 is outside 700..2000";
        QTest::newRow("address mode")
            << doc(R"("addressMode": "many")")
            << R"(addressMode: "many" is not one of "single", "multiple")";
        QTest::newRow("bus power bool")
            << doc(R"("busPower": true)")
            << R"(busPower: expected one of "disable", "enable", found a boolean)";
        QTest::newRow("falling kHours")
            << doc(R"("constantLumen": {"curve": )" +
                   QByteArray(kCurve).replace("\"kHours\": 30, \"percent\": 60",
                                              "\"kHours\": 25, \"percent\": 60") +
                   "}")
            << "constantLumen.curve[4].kHours: 25 is less than the point before it (30)";
        QTest::newRow("seven points")
            << doc(R"("constantLumen": {"curve": [{"kHours": 0, "percent": 1}, {"kHours": 0, "percent": 1},
                {"kHours": 0, "percent": 1}, {"kHours": 0, "percent": 1}, {"kHours": 0, "percent": 1},
                {"kHours": 0, "percent": 1}, {"kHours": 0, "percent": 1}]})")
            << "constantLumen.curve: has 7 points; a curve has 8";
        QTest::newRow("percent 101")
            << doc(R"("constantLumen": {"curve": )" +
                   QByteArray(kCurve).replace("\"percent\": 10}", "\"percent\": 101}") + "}")
            << "constantLumen.curve[7].percent: 101 is outside 0..100";
        QTest::newRow("percent, two decimal places")
            << doc(R"("constantLumen": {"curve": )" +
                   QByteArray(kCurve).replace("\"percent\": 10}", "\"percent\": 10.25}") + "}")
            << "constantLumen.curve[7].percent: 10.25 has more than one decimal place";
        QTest::newRow("percent 100.1")
            << doc(R"("timerDim": {"mode": "fixed", "steps": )" +
                   QByteArray(kSteps).replace("\"percent\": 80", "\"percent\": 100.1") + "}")
            << "timerDim.steps[0].percent: 100.1 is outside 0..100";
        QTest::newRow("percent text")
            << doc(R"("timerDim": {"mode": "fixed", "steps": )" +
                   QByteArray(kSteps).replace("\"percent\": 80", "\"percent\": \"80\"") + "}")
            << "timerDim.steps[0].percent: expected a percentage (a number with at most one "
               "decimal place), found a string";
        // QJsonDocument keeps the last of a repeated key: the text is scanned.
        QTest::newRow("repeated key") << doc(R"("outputCurrent": {"ch1": 700, "ch1": 800})")
                                      << R"(outputCurrent: the key "ch1" appears twice)";
        QTest::newRow("repeated group")
            << doc(R"("outputCurrent": {"ch1": 700}, "outputCurrent": {"ch1": 800})")
            << R"((document): the key "outputCurrent" appears twice)";
        QTest::newRow("repeated in a point")
            << doc(R"("constantLumen": {"curve": )" +
                   QByteArray(kCurve).replace("\"percent\": 90}",
                                              "\"percent\": 90, \"percent\": 91}") +
                   "}")
            << R"(constantLumen.curve[1]: the key "percent" appears twice)";
        QTest::newRow("repeated through an escape")
            << doc(R"("outputCurrent": {"ch1": 700, "\u0063h1": 800})")
            << R"(outputCurrent: the key "ch1" appears twice)";
        QTest::newRow("repeated three times")
            << doc(R"("busPower": "enable", "x": "busPower", "busPower": "enable", "busPower": "enable")")
            << R"((document): the key "busPower" appears 3 times)";
        QTest::newRow("point without percent")
            << doc(R"("constantLumen": {"curve": )" +
                   QByteArray(kCurve).replace(", \"percent\": 100", "") + "}")
            << "constantLumen.curve[0].percent: missing";
        QTest::newRow("enabled number")
            << doc(R"("constantLumen": {"enabled": 1})")
            << "constantLumen.enabled: expected true or false, found a number";
        QTest::newRow("steps without mode")
            << doc(R"("timerDim": {"steps": )" + kSteps + "}")
            << "timerDim.steps: needs timerDim.mode in the same document "
               "(step times are counted in the mode's time base)";
        QTest::newRow("four steps")
            << doc(R"("timerDim": {"mode": "fixed", "steps": [{"time": "01:00", "percent": 1, "fadeSeconds": 1},
                {"time": "01:00", "percent": 1, "fadeSeconds": 1}, {"time": "01:00", "percent": 1, "fadeSeconds": 1},
                {"time": "01:00", "percent": 1, "fadeSeconds": 1}]})")
            << "timerDim.steps: has 4 steps; a schedule has 5";
        QTest::newRow("bad time")
            << doc(R"("timerDim": {"mode": "fixed", "steps": )" +
                   QByteArray(kSteps).replace("02:30", "24:00") + "}")
            << R"(timerDim.steps[1].time: "24:00" is not a time "HH:MM" (00:00..23:59))";
        QTest::newRow("fade 11") << doc(R"("timerDim": {"mode": "fixed", "steps": )" +
                                        QByteArray(kSteps).replace("\"fadeSeconds\": 10",
                                                                   "\"fadeSeconds\": 11") +
                                        "}")
                                 << "timerDim.steps[2].fadeSeconds: 11 is outside 0..10";
        QTest::newRow("mode code")
            << doc(R"("timerDim": {"mode": 7})")
            << R"(timerDim.mode: expected one of "disable", "fixed", "midnight-centric", "ratio-rescale", found a number)";
        QTest::newRow("shift 256") << doc(R"("timerDim": {"midnightShift": 256})")
                                   << "timerDim.midnightShift: 256 is outside 0..255";
        QTest::newRow("group not object")
            << doc(R"("timerDim": [])") << "timerDim: expected an object, found a list";
        // A document that writes nothing is refused, not done.
        QTest::newRow("no setting") << doc("") << "(document): the document holds no setting";
        QTest::newRow("empty groups") << doc(R"("outputCurrent": {}, "timerDim": {})")
                                      << "(document): the document holds no setting";
        QTest::newRow("operating time only") << doc(R"("constantLumen": {"operatingSeconds": 5})")
                                             << "(document): the document holds no setting";
    }

    void invalidDocuments()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const driverconfig::ReadResult r = driverconfig::parseDocument(json);
        QVERIFY(!r.ok());
        const bool found = std::any_of(r.errors.begin(), r.errors.end(),
                                       [&](const QString& e) { return e.startsWith(expected); });
        QVERIFY2(found, qPrintable(r.errors.join(QLatin1Char('\n'))));
        QVERIFY(driverconfig::documentWrites(r.config).isEmpty());
    }

    void everyErrorAtOnce()
    {
        const driverconfig::ReadResult r = driverconfig::parseDocument(
            R"({"version": 1, "ntcTriggerPoint": 79, "outputCurrent": {"ch1": 2001, "ch2": "x"}, "extra": 0})");
        QCOMPARE(r.errors,
                 QStringList({R"(format: missing ("novira-driver-config" expected))",
                              "extra: unknown key", "ntcTriggerPoint: 79 is outside 80..120",
                              "outputCurrent.ch1: 2001 is outside 700..2000",
                              "outputCurrent.ch2: expected a whole number, found a string"}));
    }

    void fullDocumentWritesInOrder()
    {
        const QByteArray json =
            doc(R"("addressMode": "multiple", "busPower": "disable", "ntcTriggerPoint": 95,
            "outputCurrent": {"ch1": 1500, "ch2": 700.0, "ch3": 2000},
            "constantLumen": {"enabled": true, "curve": )" +
                kCurve + R"(, "operatingSeconds": 99},
            "timerDim": {"mode": "midnight-centric", "midnightShift": 30, "steps": )" +
                QByteArray(kSteps).replace("00:09", "20:00") + "}");
        const driverconfig::ReadResult r = driverconfig::parseDocument(json);
        QVERIFY2(r.ok(), qPrintable(r.errors.join(QLatin1Char('\n'))));
        // Midnight-centric counts: 01:00 -> 130, 02:30 -> 145, 20:00 -> 80, 04:00 -> 160, 23:59 ->
        // 120.
        QCOMPARE(
            triples(driverconfig::documentWrites(r.config)),
            QStringLiteral("8/4=1 201/6=0 4/11=95 4/13=105 "
                           "3/4=5R 3/5=220 3/7=2 3/8=188 3/10=7 3/11=208 "
                           "5/3=1 5/4=0 5/12=255 5/5=10 5/13=230 5/6=20 5/14=204 5/7=30 5/15=178 "
                           "5/8=30 5/16=153 5/9=50 5/17=128 5/10=60 5/18=76 5/11=255 5/19=26 "
                           "6/3=2 6/16=30 6/4=130 6/10=204 6/5=145 6/11=153 6/6=80 6/12=102 "
                           "6/7=160 6/13=51 6/8=120 6/14=0 6/17=2 6/18=0 6/19=10 6/20=1 6/21=5"));
    }

    void partialDocumentWritesOnlyItsLocations_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("writes");
        QTest::newRow("one channel")
            << QByteArray(R"("outputCurrent": {"ch2": 1500})") << "3/7=5R 3/8=220";
        QTest::newRow("flag only")
            << QByteArray(R"("constantLumen": {"enabled": false, "operatingSeconds": 5})")
            << "5/3=0";
        QTest::newRow("mode only")
            << QByteArray(R"("timerDim": {"mode": "ratio-rescale"})") << "6/3=5";
        QTest::newRow("shift only")
            << QByteArray(R"("timerDim": {"midnightShift": 255})") << "6/16=255";
        // One decimal place: 60.4 % is byte 154, 60 % byte 153.
        QTest::newRow("steps with a decimal place")
            << QByteArray(R"("timerDim": {"mode": "fixed", "steps": )" +
                          QByteArray(kSteps).replace("\"percent\": 60", "\"percent\": 60.4") + "}")
            << "6/3=1 6/4=10 6/10=204 6/5=25 6/11=154 6/6=2 6/12=102 6/7=40 "
               "6/13=51 6/8=240 6/14=0 6/17=2 6/18=0 6/19=10 6/20=1 6/21=5";
        QTest::newRow("duration steps")
            << QByteArray(R"("timerDim": {"mode": "fixed", "steps": )" + kSteps + "}")
            << "6/3=1 6/4=10 6/10=204 6/5=25 6/11=153 6/6=2 6/12=102 6/7=40 "
               "6/13=51 6/8=240 6/14=0 6/17=2 6/18=0 6/19=10 6/20=1 6/21=5";
    }

    void partialDocumentWritesOnlyItsLocations()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, writes);
        const driverconfig::ReadResult r = driverconfig::parseDocument(doc(body));
        QVERIFY2(r.ok(), qPrintable(r.errors.join(QLatin1Char('\n'))));
        QCOMPARE(triples(driverconfig::documentWrites(r.config)), writes);
    }

    void driverValuesReadAsTheyAre()
    {
        MemoryValues m;
        for (const MemoryCell& c : driverconfig::readCells())
            m.insert(c, 0);
        QCOMPARE(driverconfig::readCells().size(), 47);
        m[{8, 4}] = 2;    // any non-zero: multiple
        m[{4, 11}] = 200; // trigger point beyond what a write takes
        m[{3, 4}] = 0x09; // 2500 mA
        m[{3, 5}] = 0xC4;
        m[{5, 4}] = 50; // falling kHours 50, 20
        m[{5, 5}] = 20;
        m[{5, 20}] = 0x00;
        m[{5, 21}] = 0x01;
        m[{5, 22}] = 0x00;
        m[{5, 23}] = 0x02;
        m[{6, 3}] = 7; // a code no mode writes
        const QByteArray json = driverconfig::writeDocument(driverconfig::configFromMemory(m));
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        QCOMPARE(o.value("addressMode").toString(), QStringLiteral("multiple"));
        QCOMPARE(o.value("outputCurrent").toObject().value("ch1").toInt(), 2500);
        QCOMPARE(o.value("constantLumen").toObject().value("operatingSeconds").toDouble(), 65538.0);
        QCOMPARE(o.value("timerDim").toObject().value("mode").toInt(), 7);

        const driverconfig::ReadResult back = driverconfig::parseDocument(json);
        for (const char* place :
             {"ntcTriggerPoint: 200", "outputCurrent.ch1: 2500",
              "constantLumen.curve[1].kHours: 20 is less than the point before it (50)",
              "timerDim.mode: expected one of", "outputCurrent.ch2: 0 is outside"}) {
            QVERIFY2(
                std::any_of(back.errors.begin(), back.errors.end(),
                            [&](const QString& e) { return e.startsWith(QLatin1String(place)); }),
                place);
        }
    }

    void saneDriverReadsIntoADocumentThatWritesBackUnchanged_data()
    {
        QTest::addColumn<int>("modeCode");
        QTest::newRow("disable") << 3;
        QTest::newRow("fixed") << 1;
        QTest::newRow("midnight-centric") << 2;
        QTest::newRow("ratio-rescale") << 5;
    }

    void saneDriverReadsIntoADocumentThatWritesBackUnchanged()
    {
        QFETCH(int, modeCode);
        MemoryValues m;
        int i = 0;
        for (const MemoryCell& c : driverconfig::readCells())
            m.insert(c, ++i);
        m[{8, 4}] = 1;
        m[{201, 6}] = 0;
        m[{4, 11}] = 80;
        for (int loc : {4, 7, 10}) {
            m[{3, loc}] = 0x03;
            m[{3, loc + 1}] = 0xE8; // 1000 mA
        }
        m[{5, 3}] = 1;
        for (int k = 0; k < 8; ++k) {
            m[{5, 4 + k}] = 10 * k;
            m[{5, 12 + k}] = addonPercentByte(100 - 10 * k);
        }
        m[{6, 3}] = modeCode;
        for (int k = 0; k < 5; ++k) {
            m[{6, 4 + k}] = 40 * k;
            m[{6, 10 + k}] = addonPercentByte(20 * k);
            m[{6, 17 + k}] = 2 * k;
        }
        m[{6, 16}] = 200;
        const driverconfig::DriverConfig read = driverconfig::configFromMemory(m);
        const driverconfig::ReadResult parsed =
            driverconfig::parseDocument(driverconfig::writeDocument(read));
        QVERIFY2(parsed.ok(), qPrintable(parsed.errors.join(QLatin1Char('\n'))));
        for (const MemoryWrite& w : driverconfig::documentWrites(parsed.config)) {
            if (w.cell.bank == 4 && w.cell.location == 13) {
                QCOMPARE(w.value, 90);
                continue;
            }
            QVERIFY2(m.value(w.cell) == w.value, qPrintable(QStringLiteral("%1/%2: %3 != %4")
                                                                .arg(w.cell.bank)
                                                                .arg(w.cell.location)
                                                                .arg(w.value)
                                                                .arg(m.value(w.cell))));
        }
    }

private:
    static int addonPercentByte(int p) { return addon::percentToByte(p); }
};

QTEST_GUILESS_MAIN(TestDriverConfig)
#include "tst_driverconfig.moc"

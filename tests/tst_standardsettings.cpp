// The standard DALI settings of a driver: the gear's fade tables, the
// document's dali group, and the record read, written and read back on the
// simulated driver and bus, frame by frame.
#include "protocol/dali/fadetables.h"
#include "protocol/dali/settingstransfer.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/driverconfig/configwriter.h"
#include "sim/simbus.h"
#include "support/testsupport.h"

#include <QtTest>

using namespace dalisettings;

namespace {

constexpr int kAddress = 5;
const DaliTarget kTarget = DaliTarget::shortAddress(kAddress);
constexpr int kCmd = 2 * kAddress + 1; // the command byte of address 5

QByteArray document(const QByteArray& dali)
{
    return R"({"format": "novira-driver-config", "version": 1, "dali": )" + dali + "}";
}

StandardSettings parsed(const QByteArray& dali)
{
    const driverconfig::ReadResult r = driverconfig::parseDocument(document(dali));
    return r.ok() && r.config.dali ? *r.config.dali : StandardSettings();
}

// The configuration frames of a log (everything but the queries, mode 3).
QList<QByteArray> sent(const QList<QByteArray>& frames)
{
    QList<QByteArray> out;
    for (const QByteArray& f : frames)
        if (quint8(f[2]) != 3)
            out << f;
    return out;
}

// One driver at address 5 on the simulated bus.
struct Driver : SimLink
{
    Driver() : SimLink(makeSimDrivers({kAddress})) {}
    template <typename F> auto with(F&& f) { return server.withDriver(std::forward<F>(f)); }
};

} // namespace

class TestStandardSettings : public QObject
{
    Q_OBJECT

private slots:
    // The gear's tables: each code's value as people see it, and the code
    // each of those values (rounded either way, or exact) names again.
    void fadeTables()
    {
        const QVector<double> times{0.0, 0.7,  1.0,  1.4,  2.0,  2.8,  4.0,  5.7,
                                    8.0, 11.3, 16.0, 22.6, 32.0, 45.3, 64.0, 90.5};
        QCOMPARE(fade::fadeTimesShown(), times);
        const QVector<double> rates{2.8,  4.0,  5.6,  7.9,   11.2,  15.8,  22.4, 31.6,
                                    44.7, 63.2, 89.4, 126.5, 178.9, 253.0, 357.8};
        QCOMPARE(fade::fadeRatesShown(), rates);
        QCOMPARE(fade::fadeTimeCode(0.707), std::optional<int>(1));
        for (int x = 0; x <= 15; ++x) {
            QCOMPARE(fade::fadeTimeCode(times[x]), std::optional<int>(x));
            QCOMPARE(fade::fadeTimeCode(fade::fadeTimeSeconds(x)), std::optional<int>(x));
        }
        for (int x = 1; x <= 15; ++x)
            QCOMPARE(fade::fadeRateCode(rates[15 - x]), std::optional<int>(x));
        QCOMPARE(fade::fadeRateCode(63.3), std::optional<int>(6)); // 63.25 rounded the other way
        QCOMPARE(fade::fadeTimeCode(0.75), std::nullopt);
        QCOMPARE(fade::fadeRateCode(358), std::nullopt);
        // Extended fade time: (base + 1) x multiplier, the finest multiplier chosen.
        QCOMPARE(fade::extendedFadeByte(1500), std::optional<int>(0x1E));
        QCOMPARE(fade::extendedFadeByte(1000), std::optional<int>(0x19));
        QCOMPARE(fade::extendedFadeByte(960000), std::optional<int>(0x4F));
        QCOMPARE(fade::extendedFadeByte(1050), std::nullopt);
        QCOMPARE(fade::extendedFadeMs(0x20), 1000);
        QCOMPARE(fade::extendedFadeMs(0x0F), 0); // multiplier 0: none
        QCOMPARE(fade::extendedFadeMs(0x5F), 0); // a multiplier the gear does not know
        // 0, then 16 times a multiplier, less those an earlier one gives.
        QCOMPARE(fade::extendedFadeTimesMs().size(), 1 + 16 + 15 + 15 + 14);
    }

    // Every error of the dali group is one line with its place.
    void documentErrors_data()
    {
        QTest::addColumn<QByteArray>("dali");
        QTest::addColumn<QString>("error");
        QTest::newRow("fade time") << QByteArray(R"({"fadeTime": 0.75})")
                                   << "dali.fadeTime: 0.75 is not a fade time of the gear's table "
                                      "(seconds); the nearest are 0.7 and 1.0";
        QTest::newRow("fade rate") << QByteArray(R"({"fadeRate": 50})")
                                   << "dali.fadeRate: 50 is not a fade rate of the gear's table "
                                      "(steps a second); the nearest are 44.7 and 63.2";
        QTest::newRow("fade rate top") << QByteArray(R"({"fadeRate": 400})")
                                       << "dali.fadeRate: 400 is not a fade rate of the gear's "
                                          "table (steps a second); the nearest are 357.8";
        QTest::newRow("extended") << QByteArray(R"({"extendedFadeTime": 1050})")
                                  << "dali.extendedFadeTime: 1050 ms is not an extended fade time "
                                     "((1..16) x 100 ms, 1 s, 10 s or 1 min, or 0); the nearest "
                                     "are 1000 and 1100";
        QTest::newRow("min above max") << QByteArray(R"({"maxLevel": 150, "minLevel": 200})")
                                       << "dali.minLevel: 200 is above dali.maxLevel (150)";
        QTest::newRow("max 0") << QByteArray(R"({"maxLevel": 0})")
                               << "dali.maxLevel: 0 is outside 1..254";
        QTest::newRow("power-on text") << QByteArray(R"({"powerOnLevel": "off"})")
                                       << "dali.powerOnLevel: \"off\" is not a level 0..254 or "
                                          "\"mask\"";
        QTest::newRow("failure 255") << QByteArray(R"({"systemFailureLevel": 255})")
                                     << "dali.systemFailureLevel: 255 is outside 0..254";
        QTest::newRow("group twice")
            << QByteArray(R"({"groups": [3, 3]})") << "dali.groups[1]: group 3 is listed twice";
        QTest::newRow("group 16") << QByteArray(R"({"groups": [16]})")
                                  << "dali.groups[0]: 16 is outside 0..15";
        QTest::newRow("group value") << QByteArray(R"({"groups": {"2": 1}})")
                                     << "dali.groups.2: expected true or false, found a number";
        QTest::newRow("scene 16") << QByteArray(R"({"scenes": {"16": 1}})")
                                  << "dali.scenes.16: not a scene (0..15)";
        QTest::newRow("scene level")
            << QByteArray(R"({"scenes": {"4": 255}})") << "dali.scenes.4: 255 is outside 0..254";
        QTest::newRow("unknown") << QByteArray(R"({"fadeTimes": 1})")
                                 << "dali.fadeTimes: unknown key";
        QTest::newRow("read only alone")
            << QByteArray(R"({"physicalMinimum": 20, "actualLevel": 0})")
            << "(document): the document holds no setting";
    }
    void documentErrors()
    {
        QFETCH(QByteArray, dali);
        QFETCH(QString, error);
        const driverconfig::ReadResult r = driverconfig::parseDocument(document(dali));
        QCOMPARE(r.errors, QStringList{error});
    }

    // What a document means: a list of groups is the whole membership, an
    // object names groups to join or leave; scenes are named, null leaves
    // one; the read-only values are not kept for a write.
    void documentMeaning()
    {
        const StandardSettings list = parsed(R"({"groups": [0, 3], "systemFailureLevel": "mask",
            "fadeTime": 0.7, "fadeRate": 63.3, "extendedFadeTime": 1500, "physicalMinimum": 3})");
        for (int g = 0; g < kGroups; ++g)
            QCOMPARE(list.groups[size_t(g)], std::optional<bool>(g == 0 || g == 3));
        QCOMPARE(list.systemFailureLevel, std::optional<int>(kMask));
        QCOMPARE(list.fadeTime, std::optional<int>(1));
        QCOMPARE(list.fadeRate, std::optional<int>(6));
        QCOMPARE(list.extendedFadeTimeMs, std::optional<int>(1500));
        QCOMPARE(list.physicalMinimum, std::nullopt);
        QCOMPARE(settingsOf(list).size(), 4 + kGroups);

        const StandardSettings named =
            parsed(R"({"groups": {"3": true, "5": false}, "scenes": {"2": 80, "7": null}})");
        QVERIFY(named.groups[3] == true && named.groups[5] == false && !named.groups[4]);
        QCOMPARE(named.scenes[2], std::optional<int>(80));
        QCOMPARE(named.scenes[7], std::optional<int>(kMask));
        QCOMPARE(settingsOf(named).size(), 4);

        // A record written as a document and read again is the same record.
        StandardSettings full = list;
        full.maxLevel = 200;
        full.minLevel = 10;
        full.powerOnLevel = 0;
        for (int s = 0; s < kScenes; ++s)
            full.scenes[size_t(s)] = s % 3 ? kMask : 10 * s;
        driverconfig::DriverConfig config;
        config.dali = full;
        const driverconfig::ReadResult again =
            driverconfig::parseDocument(driverconfig::writeDocument(config));
        QVERIFY2(again.ok(), qPrintable(again.errors.join('\n')));
        QCOMPARE(commandsOf(*again.config.dali).size(), commandsOf(full).size());
        for (const Setting& s : allSettings())
            QCOMPARE(valueOf(*again.config.dali, s), valueOf(full, s));
    }

    // A whole record written to the driver reads back equal.
    void recordWrittenAndReadBackEqual()
    {
        Driver d;
        QVERIFY(d.ok());
        StandardSettings want = parsed(R"({"maxLevel": 240, "minLevel": 30,
            "powerOnLevel": "mask", "systemFailureLevel": 0, "fadeTime": 2.8, "fadeRate": 7.9,
            "extendedFadeTime": 120000, "groups": [0, 7, 8, 15],
            "scenes": {"0": 0, "1": 254, "2": 30, "3": 100, "4": null, "5": null, "6": null,
                       "7": null, "8": null, "9": null, "10": 7, "11": null, "12": null,
                       "13": null, "14": null, "15": 200}})");
        QCOMPARE(settingsOf(want).size(), 39);
        const WriteResult w = writeSettings(*d.port, want, kTarget, false);
        QVERIFY2(w.outcome.ok(), qPrintable(w.outcome.failure));
        QVERIFY(w.verified);
        QVERIFY(w.differences.isEmpty());
        QCOMPARE(w.sent, 39);
        const ReadResult r = readAll(*d.port, kTarget);
        QVERIFY(r.outcome.ok());
        QCOMPARE(r.queries, 26);
        for (const Setting& s : allSettings())
            QVERIFY2(valueOf(r.settings, s) == valueOf(want, s), qPrintable(settingName(s)));
        QCOMPARE(r.settings.physicalMinimum, std::optional<int>(1));
        // Changed-only against the driver that holds it all: only the compare read.
        d.server.clearLog();
        const WriteResult again = writeSettings(*d.port, want, kTarget, true);
        QVERIFY(again.outcome.ok());
        QCOMPARE(again.plan.alreadyRight, 39);
        QCOMPARE(again.sent, 0);
        QVERIFY(sent(d.toolFrames()).isEmpty());
    }

    // Maximum and minimum in one record reach the driver both, whatever
    // levels it held: the new maximum first unless it lies below the
    // driver's present minimum. Alone, a level the driver would clamp to
    // the other is refused with nothing sent.
    void maximumAndMinimumOrdered_data()
    {
        QTest::addColumn<int>("heldMax");
        QTest::addColumn<int>("heldMin");
        QTest::addColumn<QByteArray>("dali");
        QTest::addColumn<QString>("order"); // the commands in the order sent, or the refusal
        QTest::newRow("minimum above the maximum held")
            << 100 << 1 << QByteArray(R"({"maxLevel": 254, "minLevel": 150})")
            << "SET MAX LEVEL 254, SET MIN LEVEL 150";
        QTest::newRow("maximum below the minimum held")
            << 254 << 150 << QByteArray(R"({"maxLevel": 100, "minLevel": 50})")
            << "SET MIN LEVEL 50, SET MAX LEVEL 100";
        QTest::newRow("nothing crosses")
            << 200 << 10 << QByteArray(R"({"maxLevel": 180, "minLevel": 20})")
            << "SET MAX LEVEL 180, SET MIN LEVEL 20";
        QTest::newRow("maximum alone below the minimum")
            << 254 << 150 << QByteArray(R"({"maxLevel": 100})")
            << "dali.maxLevel: 100 is below the driver's minimum level 150 (the driver would "
               "store 150); give dali.minLevel too";
        QTest::newRow("minimum alone above the maximum")
            << 100 << 1 << QByteArray(R"({"minLevel": 150})")
            << "dali.minLevel: 150 is above the driver's maximum level 100 (the driver would "
               "store 100); give dali.maxLevel too";
    }
    void maximumAndMinimumOrdered()
    {
        QFETCH(int, heldMax);
        QFETCH(int, heldMin);
        QFETCH(QByteArray, dali);
        QFETCH(QString, order);
        Driver d;
        QVERIFY(d.ok());
        d.with([&](SimDriver& s) {
            s.setMaxLevel(heldMax);
            s.setMinLevel(heldMin);
            return 0;
        });
        const StandardSettings want = parsed(dali);
        const WriteResult w = writeSettings(*d.port, want, kTarget, false);
        if (order.startsWith("dali.")) {
            QCOMPARE(w.outcome.kind, Outcome::Refused);
            QCOMPARE(w.outcome.failure, order);
            QVERIFY(sent(d.toolFrames()).isEmpty());
            return;
        }
        QVERIFY2(w.outcome.ok() && w.differences.isEmpty(), qPrintable(w.outcome.failure));
        QStringList texts;
        for (const Command& c : w.plan.commands)
            texts << commandText(c);
        QCOMPARE(texts.join(", "), order);
        const auto levels =
            d.with([](SimDriver& s) { return qMakePair(s.maxLevel(), s.minLevel()); });
        QCOMPARE(levels.first, *want.maxLevel);
        QCOMPARE(levels.second, *want.minLevel);
    }

    // The physical minimum is asked first; a minimum below it is refused,
    // naming it, and no configuration frame goes out.
    void minimumBelowThePhysicalMinimumRefused()
    {
        Driver d;
        QVERIFY(d.ok());
        d.with([](SimDriver& s) {
            s.setPhysicalMinimum(40);
            return 0;
        });
        const WriteResult w =
            writeSettings(*d.port, parsed(R"({"minLevel": 20, "fadeTime": 1.0})"), kTarget, false);
        QCOMPARE(w.outcome.kind, Outcome::Refused);
        QCOMPARE(w.outcome.failure, QString("dali.minLevel: 20 is below the driver's physical "
                                            "minimum 40 (the driver would store 40)"));
        QCOMPARE(d.toolFrames(), (QList<QByteArray>{frame3(kCmd, 0x9A, 3), frame3(kCmd, 0xA1, 3),
                                                    frame3(kCmd, 0xA2, 3)}));
        QCOMPARE(d.with([](SimDriver& s) { return s.fadeTime(); }), 0);
    }

    // Groups and scenes named in the document are joined, left, set and
    // removed; every other group and scene stays as it was.
    void groupsAndScenesOnlyTheNamedTouched()
    {
        Driver d;
        QVERIFY(d.ok());
        d.with([](SimDriver& s) {
            s.setGroups(0x0021); // groups 0 and 5
            s.setSceneLevel(7, 90);
            s.setSceneLevel(9, 120);
            return 0;
        });
        const StandardSettings want =
            parsed(R"({"groups": {"3": true, "5": false}, "scenes": {"2": 80, "7": null}})");
        const WriteResult w = writeSettings(*d.port, want, kTarget, true);
        QVERIFY(w.outcome.ok() && w.differences.isEmpty());
        QCOMPARE(sent(d.toolFrames()),
                 (QList<QByteArray>{
                     frame3(kCmd, 0x63, 2), frame3(kCmd, 0x63, 1), frame3(kCmd, 0x75, 2),
                     frame3(kCmd, 0x75, 1), frame3(0xA3, 80, 1), frame3(kCmd, 0x42, 2),
                     frame3(kCmd, 0x42, 1), frame3(kCmd, 0x57, 2), frame3(kCmd, 0x57, 1)}));
        const auto now = d.with([](SimDriver& s) {
            QVector<int> v{s.groups()};
            for (int n = 0; n < 16; ++n)
                v << s.sceneLevel(n);
            return v;
        });
        QVector<int> expected{0x0009};
        for (int n = 0; n < 16; ++n)
            expected << (n == 2 ? 80 : n == 9 ? 120 : 255);
        QCOMPARE(now, expected);
        // A list is the whole membership: joining 4 leaves 0 and 3.
        d.server.clearLog();
        QVERIFY(writeSettings(*d.port, parsed(R"({"groups": [4]})"), kTarget, true).outcome.ok());
        QCOMPARE(sent(d.toolFrames()),
                 (QList<QByteArray>{frame3(kCmd, 0x70, 2), frame3(kCmd, 0x70, 1),
                                    frame3(kCmd, 0x73, 2), frame3(kCmd, 0x73, 1),
                                    frame3(kCmd, 0x64, 2), frame3(kCmd, 0x64, 1)}));
        QCOMPARE(d.with([](SimDriver& s) { return int(s.groups()); }), 0x0010);
    }

    // Every configuration command, byte for byte: DTR0 := value where it
    // takes one, then the command with mode 2 and again with mode 1, to a
    // short address, a group or broadcast.
    void configurationFramesExact_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("dtr0"); // -1: none
        QTest::addColumn<int>("code");
        QTest::newRow("max") << int(Setting::MaxLevel) << 0 << 200 << 200 << 0x2A;
        QTest::newRow("min") << int(Setting::MinLevel) << 0 << 20 << 20 << 0x2B;
        QTest::newRow("failure mask")
            << int(Setting::SystemFailureLevel) << 0 << 255 << 255 << 0x2C;
        QTest::newRow("power-on") << int(Setting::PowerOnLevel) << 0 << 0 << 0 << 0x2D;
        QTest::newRow("fade time") << int(Setting::FadeTime) << 0 << 7 << 7 << 0x2E;
        QTest::newRow("fade rate") << int(Setting::FadeRate) << 0 << 15 << 15 << 0x2F;
        QTest::newRow("extended") << int(Setting::ExtendedFadeTime) << 0 << 120000 << 0x3B << 0x30;
        QTest::newRow("set scene 12") << int(Setting::Scene) << 12 << 77 << 77 << 0x4C;
        QTest::newRow("remove from scene 12") << int(Setting::Scene) << 12 << 255 << -1 << 0x5C;
        QTest::newRow("add to group 9") << int(Setting::Group) << 9 << 1 << -1 << 0x69;
        QTest::newRow("remove from group 9") << int(Setting::Group) << 9 << 0 << -1 << 0x79;
    }
    void configurationFramesExact()
    {
        QFETCH(int, kind);
        QFETCH(int, index);
        QFETCH(int, value);
        QFETCH(int, dtr0);
        QFETCH(int, code);
        for (const DaliTarget& t : {kTarget, DaliTarget::group(6), DaliTarget::broadcast()}) {
            Driver d;
            QVERIFY(d.ok());
            const Command c{{Setting::Kind(kind), index}, value};
            QVERIFY(sendCommands(*d.port, {c}, t).outcome.ok());
            QList<QByteArray> expected;
            if (dtr0 >= 0)
                expected << frame3(0xA3, dtr0, 1);
            expected << frame3(t.commandByte(), code, 2) << frame3(t.commandByte(), code, 1);
            QCOMPARE(d.toolFrames(), expected);
            const QVector<QByteArray> frames = framesOf(c, t);
            QCOMPARE(QList<QByteArray>(frames.begin(), frames.end()), expected);
        }
    }

    // The simulated gear takes a configuration command only as the tool's
    // pair, clamps as the gear does, and answers by groups and scenes.
    void simulatedGear()
    {
        SimBus bus(makeSimDrivers({1, 2}));
        bus.at(0).setGroups(0x0004); // group 2
        bus.at(1).setPhysicalMinimum(30);
        auto frame = [&bus](int a, int d, int m) { return bus.handleToolFrame(frame3(a, d, m)); };
        // Once, in mode 1: nothing; the pair: stored.
        frame(0xA3, 100, 1);
        frame(0xFF, 0x2A, 1);
        QCOMPARE(bus.at(0).maxLevel(), 254);
        frame(0xFF, 0x2A, 2);
        frame(0xFF, 0x2A, 1);
        QCOMPARE(bus.at(0).maxLevel(), 100);
        QCOMPARE(bus.at(1).maxLevel(), 100);
        // A minimum below the physical minimum, and above the maximum.
        frame(0xA3, 10, 1);
        frame(0xFF, 0x2B, 2);
        frame(0xFF, 0x2B, 1);
        QCOMPARE(bus.at(0).minLevel(), 10);
        QCOMPARE(bus.at(1).minLevel(), 30);
        frame(0xA3, 200, 1);
        frame(5, 0x2B, 2);
        frame(5, 0x2B, 1);
        QCOMPARE(bus.at(1).minLevel(), 100);
        // Arc power within minimum..maximum; 255 changes nothing.
        frame(0xFE, 250, 1);
        QCOMPARE(bus.at(0).arcLevel(), 100);
        frame(0xFE, 5, 1);
        QCOMPARE(bus.at(0).arcLevel(), 10);
        frame(0xFE, 255, 1);
        QCOMPARE(bus.at(0).arcLevel(), 10);
        // A scene set through group 2 reaches its member alone; GO TO SCENE
        // moves the drivers in the scene and leaves the others.
        frame(0xA3, 60, 1);
        frame(0x85, 0x44, 2);
        frame(0x85, 0x44, 1);
        QCOMPARE(bus.at(0).sceneLevel(4), 60);
        QCOMPARE(bus.at(1).sceneLevel(4), 255);
        frame(0xFF, 0x14, 1);
        QCOMPARE(bus.at(0).arcLevel(), 60);
        QCOMPARE(bus.at(1).arcLevel(), 100);                      // not in the scene: no change
        QCOMPARE(frame(0x85, 0xB4, 3), frame3(1, 60, 0).left(2)); // one member answers
        QCOMPARE(frame(0x87, 0x91, 3), QByteArray(1, char(1)));   // group 3 is empty
        QCOMPARE(frame(3, 0xC0, 3), frame3(1, 0x04, 0).left(2));
        QCOMPARE(frame(0xFF, 0xA5, 3).size(), 1); // two answers collide
        QCOMPARE(quint8(frame(0xFF, 0xA5, 3)[0]), quint8(SimBus::kCollisionStatus));
    }

    // Reads refuse a group, and a broadcast that several drivers answer.
    void readsNeedOneDriver()
    {
        SimLink bus(makeSimDrivers({1, 2}));
        QVERIFY(bus.ok());
        const ReadResult group = readAll(*bus.port, DaliTarget::group(2));
        QCOMPARE(group.outcome.kind, Outcome::Refused);
        QVERIFY(bus.toolFrames().isEmpty());
        const ReadResult all = readAll(*bus.port, DaliTarget::broadcast());
        QCOMPARE(all.outcome.kind, Outcome::Failed);
        QVERIFY(all.outcome.severalDrivers);
        QCOMPARE(bus.toolFrames(), QList<QByteArray>{frame3(0xFF, 0x91, 3)});
    }
};

QTEST_GUILESS_MAIN(TestStandardSettings)
#include "tst_standardsettings.moc"

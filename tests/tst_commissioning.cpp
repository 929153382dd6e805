// Commissioning a DALI bus on the simulated bus: the random-address search,
// identify, and changing or deleting a short address.
#include "protocol/dali/commissioning.h"
#include "protocol/dali/memoryaccess.h"
#include "sim/simbus.h"
#include "support/testsupport.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace commissioning;

namespace {

// A bus of drivers with these short addresses (-1: none) and these random
// addresses (empty: drawn from the seed).
QVector<std::shared_ptr<SimDriver>> bus(const QVector<int>& addresses,
                                        const QVector<quint32>& randoms = {})
{
    auto drivers = makeSimDrivers(addresses, 7);
    for (int i = 0; i < randoms.size(); ++i)
        drivers[i]->setRandomAddress(randoms[i]);
    return drivers;
}

QVector<int> shortAddresses(SimTool& tool)
{
    QVector<int> out;
    for (int i = 0; i < tool.driverCount(); ++i)
        out << tool.withDriverAt(i, [](SimDriver& d) { return d.shortAddress(); });
    return out;
}

// A fault on the tool frames whose first byte is `address`.
SimFault faultOn(int address, SimFault::Kind kind, int times, int value = 0)
{
    SimFault f;
    f.kind = kind;
    f.value = value;
    f.times = times;
    f.match = [address](const SimFrame& frame) { return quint8(frame.bytes[0]) == address; };
    return f;
}

bool allDifferent(QVector<int> v)
{
    std::sort(v.begin(), v.end());
    return std::adjacent_find(v.begin(), v.end()) == v.end();
}

} // namespace

class TestCommissioning : public QObject
{
    Q_OBJECT

private slots:
    // Drivers without an address get the lowest free ones, each its own;
    // drivers with one keep it.
    void extendAddressesTheNewDrivers_data()
    {
        QTest::addColumn<QVector<int>>("addresses");
        QTest::addColumn<QVector<quint32>>("randoms");
        QTest::addColumn<QVector<int>>("expected"); // each driver's address afterwards
        QTest::newRow("one") << QVector<int>{-1} << QVector<quint32>{0x123456} << QVector<int>{0};
        QTest::newRow("three, at the ends of the range")
            << QVector<int>{-1, -1, -1} << QVector<quint32>{0xFFFFFF, 0x000000, 0x800000}
            << QVector<int>{2, 0, 1};
        QTest::newRow("around addressed ones")
            << QVector<int>{0, -1, 2, -1, -1}
            << QVector<quint32>{0x400000, 0x000001, 0x000002, 0x000000, 0x7FFFFF}
            << QVector<int>{0, 3, 2, 1, 4};
        // Ten, two of them apart in their lowest bit only; the others drawn.
        QTest::newRow("ten") << QVector<int>(10, -1)
                             << QVector<quint32>{0x5A5A5A, 0x5A5A5B, 0x000000, 0xFFFFFF}
                             << QVector<int>{};
    }

    void extendAddressesTheNewDrivers()
    {
        QFETCH(QVector<int>, addresses);
        QFETCH(QVector<quint32>, randoms);
        QFETCH(QVector<int>, expected);
        SimLink link(bus(addresses, randoms));
        QVERIFY(link.ok());
        const auto before =
            link.server.withDriverAt(0, [](SimDriver& d) { return d.memory(3, 4); });
        const Result r = commission(*link.port, {});
        QVERIFY2(r.ok(), qPrintable(r.failure));
        QVERIFY(r.terminated);
        const QVector<int> after = shortAddresses(link.server);
        if (expected.isEmpty()) { // ten new drivers: 0..9, in the order of their random addresses
            QVector<QPair<quint32, int>> byRandom;
            for (int i = 0; i < link.server.driverCount(); ++i)
                byRandom << qMakePair(
                    link.server.withDriverAt(i, [](SimDriver& d) { return d.randomAddress(); }),
                    after[i]);
            std::sort(byRandom.begin(), byRandom.end());
            for (int i = 0; i < byRandom.size(); ++i)
                QCOMPARE(byRandom[i].second, i);
        } else {
            QCOMPARE(after, expected);
        }
        QVERIFY(allDifferent(after));
        QCOMPARE(r.addressed(), addresses.count(-1));
        QCOMPARE(r.leftWithout, 0);
        QCOMPARE(link.server.withDriverAt(0, [](SimDriver& d) { return d.memory(3, 4); }), before);
        // Every driver has left the search.
        for (int i = 0; i < link.server.driverCount(); ++i)
            QVERIFY(!link.server.withDriverAt(i, [](SimDriver& d) { return d.initialised(); }));
    }

    // The frames, byte for byte: the scan, the pairs as mode 2 then 1, the
    // questions as mode 3, only the search-address bytes that change.
    void framesOfOneDriver()
    {
        SimLink link(bus({-1}, {0x8000FF}));
        QVERIFY(link.ok());
        QVERIFY(commission(*link.port, {}).ok());
        QList<QByteArray> frames = link.toolFrames();
        for (int a = 0; a < 64; ++a)
            QCOMPARE(frames[a], frame3(2 * a + 1, 0x91, 3)); // QUERY CONTROL GEAR PRESENT
        QCOMPARE(frames[64], frame3(0xFF, 0x96, 3));         // QUERY MISSING SHORT ADDRESS
        frames = frames.mid(65);
        const QList<QByteArray> start{
            frame3(0xA1, 0x00, 1), frame3(0xA5, 0xFF, 2), frame3(0xA5, 0xFF, 1),
            frame3(0xA7, 0x00, 2), frame3(0xA7, 0x00, 1), frame3(0xB1, 0xFF, 1),
            frame3(0xB3, 0xFF, 1), frame3(0xB5, 0xFF, 1), frame3(0xA9, 0x00, 3), // someone is there
            frame3(0xB1, 0x7F, 1), frame3(0xA9, 0x00, 3)};
        QCOMPARE(frames.mid(0, start.size()), start);
        // The driver's own address, then its short address (the scan found
        // 0 free), and it leaves.
        const QList<QByteArray> leaf{frame3(0xB7, 0x01, 1), frame3(0xB9, 0x01, 3),
                                     frame3(0xAB, 0x00, 1)};
        const int at = frames.indexOf(leaf.first());
        QVERIFY(at > 0);
        QCOMPARE(frames.mid(at, leaf.size()), leaf);
        QCOMPARE(frames.count(frame3(0x01, 0x91, 3)), 0); // no second look at address 0
        // Nobody left at 0xFFFFFF (the low byte is 0xFF already), then TERMINATE.
        QCOMPARE(frames.mid(frames.size() - 4),
                 (QList<QByteArray>{frame3(0xB1, 0xFF, 1), frame3(0xB3, 0xFF, 1),
                                    frame3(0xA9, 0x00, 3), frame3(0xA1, 0x00, 1)}));
        for (const QByteArray& f : frames) {
            const int a = quint8(f[0]);
            if (a == 0xB1 || a == 0xB3 || a == 0xB5)
                QCOMPARE(int(f[2]), 1);
        }
        QCOMPARE(link.server.withDriver([](SimDriver& d) { return d.shortAddress(); }), 0);
    }

    void readdressNumbersFromZero()
    {
        SimLink link(bus({5, 9, -1, 12}, {0x300000, 0x100000, 0x400000, 0x200000}));
        QVERIFY(link.ok());
        Options o;
        o.mode = Mode::Readdress;
        const Result r = commission(*link.port, o);
        QVERIFY2(r.ok(), qPrintable(r.failure));
        QCOMPARE(shortAddresses(link.server), (QVector<int>{2, 0, 3, 1}));
        QCOMPARE(r.addressed(), 4);
    }

    // Drivers that drew the same random address end on addresses of their
    // own, however many pairs there are.
    void sameRandomAddressEndsOnTwoAddresses_data()
    {
        QTest::addColumn<QVector<quint32>>("randoms");
        QTest::addColumn<QVector<int>>("sharedAt"); // the short addresses they shared first
        QTest::newRow("one pair") << QVector<quint32>{0x222222, 0x222222, 0x999999}
                                  << QVector<int>{0};
        QTest::newRow("two pairs")
            << QVector<quint32>{0x222222, 0x222222, 0x555555, 0x999999, 0x555555}
            << QVector<int>{0, 1};
    }

    void sameRandomAddressEndsOnTwoAddresses()
    {
        QFETCH(QVector<quint32>, randoms);
        QFETCH(QVector<int>, sharedAt);
        SimLink link(bus(QVector<int>(randoms.size(), -1), randoms));
        QVERIFY(link.ok());
        const Result r = commission(*link.port, {});
        QVERIFY2(r.ok(), qPrintable(r.failure));
        const QVector<int> after = shortAddresses(link.server);
        QVERIFY2(allDifferent(after) && !after.contains(-1),
                 qPrintable(QStringLiteral("%1").arg(QVariant::fromValue(after).toString())));
        QCOMPARE(r.addressed(), randoms.size());
        QCOMPARE(r.drivers.size(), randoms.size());
        QCOMPARE(std::count_if(r.drivers.begin(), r.drivers.end(),
                               [](const Found& f) { return f.shared; }),
                 2 * sharedAt.size());
        // Each shared address on its own, in turn: TERMINATE, INITIALISE 2A+1,
        // RANDOMISE, and A deleted once they answer the search.
        const QList<QByteArray> frames = link.toolFrames();
        int from = 0;
        for (int a : sharedAt) {
            const int at = frames.indexOf(frame3(0xA5, 2 * a + 1, 2), from);
            QVERIFY(at > from);
            QCOMPARE(frames.mid(at - 1, 5),
                     (QList<QByteArray>{frame3(0xA1, 0x00, 1), frame3(0xA5, 2 * a + 1, 2),
                                        frame3(0xA5, 2 * a + 1, 1), frame3(0xA7, 0x00, 2),
                                        frame3(0xA7, 0x00, 1)}));
            const int deleted = frames.indexOf(frame3(2 * a + 1, 0x80, 2), at);
            QVERIFY(deleted > at);
            QCOMPARE(frames[deleted - 1], frame3(0xA3, 0xFF, 1));
            from = deleted;
        }
        QVERIFY(r.stillShared.isEmpty());
    }

    // Drivers that share a short address are searched apart, one address
    // after the other: the first found keeps it, each other gets the lowest
    // free one; the drivers without an address are addressed as ever.
    void sharedShortAddressesAreSeparated_data()
    {
        QTest::addColumn<QVector<int>>("addresses");
        QTest::addColumn<QVector<quint32>>("randoms");
        QTest::addColumn<QVector<int>>("expected"); // each driver's address afterwards
        QTest::addColumn<int>("randomises");        // RANDOMISE pairs in all
        QTest::newRow("two at 3") << QVector<int>{3, 3} << QVector<quint32>{0x100000, 0x200000}
                                  << QVector<int>{3, 0} << 2;
        QTest::newRow("three at 5, beside a new one and one at 0")
            << QVector<int>{5, -1, 5, 5, 0}
            << QVector<quint32>{0x300000, 0x100000, 0x200000, 0x400000, 0x050000}
            << QVector<int>{2, 1, 5, 3, 0} << 2;
        // Each pair keeps its own address: one of each stays where it was.
        QTest::newRow("two pairs")
            << QVector<int>{3, 3, 7, 7} << QVector<quint32>{0x200000, 0x100000, 0x400000, 0x300000}
            << QVector<int>{0, 3, 1, 7} << 3;
        // They draw one random address together once: another round.
        QTest::newRow("drawn together once")
            << QVector<int>{3, 3} << QVector<quint32>{0x444444, 0x444444} << QVector<int>{} << 3;
    }

    void sharedShortAddressesAreSeparated()
    {
        QFETCH(QVector<int>, addresses);
        QFETCH(QVector<quint32>, randoms);
        QFETCH(QVector<int>, expected);
        QFETCH(int, randomises);
        SimLink link(bus(addresses, randoms));
        QVERIFY(link.ok());
        const Result r = commission(*link.port, {});
        QVERIFY2(r.ok(), qPrintable(r.failure));
        QVERIFY(r.stillShared.isEmpty() && r.notSeparated.isEmpty());
        QCOMPARE(r.takenOff, -1);
        const QVector<int> after = shortAddresses(link.server);
        QVERIFY(allDifferent(after));
        if (!expected.isEmpty()) {
            QCOMPARE(after, expected);
        } else { // one of them keeps 3, the other gets the lowest free address
            QVector<int> sorted = after;
            std::sort(sorted.begin(), sorted.end());
            QCOMPARE(sorted, (QVector<int>{0, 3}));
            for (const Found& f : r.drivers)
                QVERIFY(f.shared);
        }
        // Every driver that shared an address is reported with it.
        for (int i = 0; i < addresses.size(); ++i) {
            if (addresses.count(addresses[i]) < 2)
                continue;
            const quint32 random =
                link.server.withDriverAt(i, [](SimDriver& d) { return d.randomAddress(); });
            const auto f = std::find_if(r.drivers.begin(), r.drivers.end(),
                                        [&](const Found& f) { return f.randomAddress == random; });
            QVERIFY(f != r.drivers.end());
            QCOMPARE(f->separatedFrom, addresses[i]);
            QCOMPARE(f->shortAddress, after[i]);
        }
        QCOMPARE(link.toolFrames().count(frame3(0xA7, 0x00, 1)), randomises);
        for (int i = 0; i < link.server.driverCount(); ++i)
            QVERIFY(!link.server.withDriverAt(i, [](SimDriver& d) { return d.initialised(); }));
    }

    // A pair that draws one random address in every round stays on one
    // short address, and the result names it: drivers that shared a short
    // address get four rounds, new ones the search and three more.
    void drawingOneRandomAddressEveryRound_data()
    {
        QTest::addColumn<QVector<int>>("addresses");
        QTest::addColumn<int>("sharedAt");
        QTest::addColumn<int>("randomises");
        QTest::newRow("shared a short address") << QVector<int>{3, 3, -1} << 3 << 1 + 4;
        QTest::newRow("new drivers") << QVector<int>{-1, -1, 2} << 0 << 1 + 3;
    }

    void drawingOneRandomAddressEveryRound()
    {
        QFETCH(QVector<int>, addresses);
        QFETCH(int, sharedAt);
        QFETCH(int, randomises);
        auto drivers = bus(addresses);
        const int first = addresses.indexOf(addresses.first());
        drivers[first]->setRandomAddress(0x444444, -1);
        drivers[first + 1]->setRandomAddress(0x444444, -1);
        SimLink link(drivers);
        QVERIFY(link.ok());
        const Result r = commission(*link.port, {});
        QVERIFY2(r.ok(), qPrintable(r.failure));
        QCOMPARE(r.stillShared, QVector<int>{sharedAt});
        const QVector<int> after = shortAddresses(link.server);
        QCOMPARE(after[first], sharedAt);
        QCOMPARE(after[first + 1], sharedAt);
        QCOMPARE(link.toolFrames().count(frame3(0xA7, 0x00, 1)), randomises);
        QVERIFY(r.terminated);
    }

    // A run that stops (or a dry run) with a shared address still to do
    // names it; one that stops while the drivers of a shared address have
    // lost it to be searched apart says so.
    void sharedAddressLeftByAStop_data()
    {
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<int>("stopAtProgram"); // the n-th PROGRAM SHORT ADDRESS; 0: no stop
        QTest::addColumn<QVector<int>>("notSeparated");
        QTest::addColumn<int>("takenOff");
        QTest::addColumn<QVector<int>>("after");
        QTest::newRow("dry run") << true << 0 << QVector<int>{3} << -1 << QVector<int>{3, 3, -1};
        QTest::newRow("stopped before it")
            << false << 1 << QVector<int>{3} << -1 << QVector<int>{3, 3, 0};
        // The first found got 3 again; the other was not found again.
        QTest::newRow("stopped in it")
            << false << 2 << QVector<int>{} << 3 << QVector<int>{3, -1, 0};
    }

    void sharedAddressLeftByAStop()
    {
        QFETCH(bool, dryRun);
        QFETCH(int, stopAtProgram);
        QFETCH(QVector<int>, notSeparated);
        QFETCH(int, takenOff);
        QFETCH(QVector<int>, after);
        SimLink link(bus({3, 3, -1}, {0x100000, 0x200000, 0x300000}));
        QVERIFY(link.ok());
        int programmed = 0;
        bool stop = false;
        link.server.setFrameSink([&](const SimFrame& f) {
            if (quint8(f.bytes[0]) == 0xB7 && ++programmed == stopAtProgram)
                stop = true;
        });
        Options o;
        o.dryRun = dryRun;
        o.control.cancelled = [&stop] { return stop; };
        const Result r = commission(*link.port, o);
        QCOMPARE(r.outcome, dryRun ? Result::Done : Result::Cancelled);
        QCOMPARE(r.notSeparated, notSeparated);
        QCOMPARE(r.takenOff, takenOff);
        QCOMPARE(shortAddresses(link.server), after);
        QVERIFY(r.terminated);
    }

    // Another user of the port takes its turns between the frames of the
    // search, but never between the two frames of a pair, nor between DTR0
    // and the STORE DTR AS SHORT ADDRESS it is for.
    void pairsStayTogetherBesideAnotherUser()
    {
        SimLink link(bus({4, 9, -1, -1}, {0x300000, 0x100000, 0x222222, 0x222222}));
        QVERIFY(link.ok());
        const QByteArray otherFrame = frame3(0x7F, 0xA0, 3); // level at 63
        std::atomic<bool> done{false};
        std::atomic<int> turns{0};
        std::thread other([&] {
            QByteArray reply;
            while (!done) {
                driverops::exchangeToolFrame(*link.port, 0x7F, 0xA0, 3, reply);
                ++turns;
            }
        });
        struct Stop // also when a check below fails and returns
        {
            std::atomic<bool>& done;
            std::thread& other;
            ~Stop()
            {
                done = true;
                other.join();
            }
        } stop{done, other};
        // The other user is at work before the search starts (a thread may
        // start late, as on Windows). A search in this process takes a few
        // milliseconds, which a busy machine may give to it alone: searches
        // are made until the other user has had its turns inside them, and
        // every one of them keeps its pairs together.
        while (turns == 0)
            std::this_thread::yield();
        int turnsInside = 0, pairs = 0;
        for (int round = 0; round < 50 && turnsInside <= 10; ++round) {
            link.server.clearLog();
            Options o;
            o.mode = Mode::Readdress;
            const Result r = commission(*link.port, o);
            QVERIFY2(r.ok(), qPrintable(r.failure));
            QVERIFY(allDifferent(shortAddresses(link.server)));
            const QList<QByteArray> frames = link.toolFrames();
            int first = -1, last = -1;
            for (int i = 0; i < frames.size(); ++i) {
                if (frames[i] != otherFrame) {
                    last = i;
                    if (first < 0)
                        first = i;
                }
            }
            for (int i = first; i >= 0 && i < last; ++i)
                turnsInside += frames[i] == otherFrame;
            for (int i = 0; i + 1 < frames.size(); ++i) {
                const QByteArray& f = frames[i];
                if (quint8(f[2]) == 2) {
                    QCOMPARE(frames[i + 1], frame3(quint8(f[0]), quint8(f[1]), 1));
                    ++pairs;
                }
                if (quint8(f[0]) == 0xA3) { // DTR0, then STORE DTR AS SHORT ADDRESS
                    QCOMPARE(quint8(frames[i + 1][1]), quint8(0x80));
                    QCOMPARE(int(frames[i + 1][2]), 2);
                }
            }
        }
        QVERIFY2(turnsInside > 10, qPrintable(QString::number(turnsInside))); // it had its turns
        QVERIFY(pairs >= 5);
    }

    void dryRunListsAndProgramsNothing()
    {
        SimLink link(bus({-1, 4, -1}, {0x000010, 0x500000, 0x000001}));
        QVERIFY(link.ok());
        Options o;
        o.dryRun = true;
        const Result r = commission(*link.port, o);
        QVERIFY(r.ok());
        QCOMPARE(shortAddresses(link.server), (QVector<int>{-1, 4, -1}));
        QCOMPARE(r.drivers.size(), 2);
        QCOMPARE(r.drivers[0].randomAddress, 0x000001u);
        QCOMPARE(r.drivers[1].randomAddress, 0x000010u);
        QCOMPARE(r.addressed(), 0);
        for (const QByteArray& f : link.toolFrames()) { // no PROGRAM, no STORE DTR AS SHORT ADDRESS
            const int a = quint8(f[0]);
            QVERIFY(a != 0xB7);
            QVERIFY(!(quint8(f[1]) == 0x80 && (a == 0xFF || (a < 0x80 && (a & 1)))));
        }
    }

    // Cancelled, or the port lost, in the middle: TERMINATE ends it while
    // the port works, and the result says who was addressed.
    void stoppedInTheMiddle_data()
    {
        QTest::addColumn<bool>("portLost");
        QTest::newRow("cancelled") << false;
        QTest::newRow("port lost") << true;
    }

    void stoppedInTheMiddle()
    {
        QFETCH(bool, portLost);
        SimLink link(bus({-1, -1, -1, -1}, {0x100000, 0x200000, 0x300000, 0x400000}));
        QVERIFY(link.ok());
        int verified = 0;
        bool stop = false;
        link.server.setFrameSink([&](const SimFrame& f) {
            if (quint8(f.bytes[0]) == 0xB9 && ++verified == 2) {
                if (portLost)
                    link.server.vanish();
                else
                    stop = true;
            }
        });
        Options o;
        o.control.cancelled = [&stop] { return stop; };
        const Result r = commission(*link.port, o);
        QCOMPARE(r.outcome, portLost ? Result::Failed : Result::Cancelled);
        QCOMPARE(r.terminated, !portLost);
        const QList<QByteArray> frames = link.toolFrames();
        if (!portLost) {
            QCOMPARE(frames.last(), frame3(0xA1, 0x00, 1));
            QCOMPARE(r.addressed(), 2);
            QCOMPARE(shortAddresses(link.server), (QVector<int>{0, 1, -1, -1}));
        } else {
            QCOMPARE(r.addressed(), 1); // the second's VERIFY got no answer
            QVERIFY(r.failure.contains("port failure"));
        }
    }

    void noAddressLeftIsReported()
    {
        QVector<int> addresses;
        for (int a = 0; a < 63; ++a)
            addresses << a;
        addresses << -1 << -1;
        SimLink link(makeSimDrivers(addresses, 3));
        QVERIFY(link.ok());
        const Result r = commission(*link.port, {});
        QVERIFY(r.ok());
        QCOMPARE(r.addressed(), 1);
        QCOMPARE(r.leftWithout, 1);
        QCOMPARE(shortAddresses(link.server).count(63), 1);
    }

    // A bus where every COMPARE gets an answer (noise, a tool that reports
    // one all the time): the search ends with a failure, not never.
    void unreliableAnswersEndTheSearch()
    {
        SimLink link(bus({-1, -1}, {0x100000, 0x200000}));
        QVERIFY(link.ok());
        link.server.addFault(faultOn(0xA9, SimFault::FailStatus, -1, SimBus::kCollisionStatus));
        const Result r = commission(*link.port, {});
        QCOMPARE(r.outcome, Result::Failed);
        QVERIFY2(r.failure.contains("unreliably"), qPrintable(r.failure));
        QVERIFY(r.terminated);
        const QList<QByteArray> frames = link.toolFrames();
        QCOMPARE(frames.last(), frame3(0xA1, 0x00, 1));
        QVERIFY(frames.size() < 200);
    }

    // The answer to VERIFY SHORT ADDRESS is lost: asked again, then the
    // driver's random address at the new address decides. A driver that
    // cannot be heard at all is reported as not confirmed, and its address
    // is given to nobody else.
    void lostVerify_data()
    {
        QTest::addColumn<int>("lostVerifies");
        QTest::addColumn<bool>("queriesLost");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("one lost") << 1 << false << true;
        QTest::newRow("both lost, random address at it") << 2 << false << true;
        QTest::newRow("not heard at all") << 2 << true << false;
    }

    void lostVerify()
    {
        QFETCH(int, lostVerifies);
        QFETCH(bool, queriesLost);
        QFETCH(bool, confirmed);
        SimLink link(bus({-1, -1}, {0x100000, 0x200000}));
        QVERIFY(link.ok());
        link.server.addFault(faultOn(0xB9, SimFault::NoReply, lostVerifies));
        if (queriesLost)
            link.server.addFault(faultOn(0x01, SimFault::NoReply, -1)); // nothing heard at 0
        const Result r = commission(*link.port, {});
        QVERIFY2(r.ok(), qPrintable(r.failure));
        QCOMPARE(r.drivers.size(), 2);
        QCOMPARE(r.leftWithout, 0);
        // The first driver took address 0 either way; only the report differs.
        QCOMPARE(shortAddresses(link.server), (QVector<int>{0, 1}));
        QCOMPARE(r.drivers[0].shortAddress, confirmed ? 0 : -1);
        QCOMPARE(r.drivers[0].unconfirmed, confirmed ? -1 : 0);
        QCOMPARE(r.unconfirmed(), confirmed ? 0 : 1);
        QCOMPARE(r.drivers[1].shortAddress, 1);
        const QList<QByteArray> frames = link.toolFrames();
        QCOMPARE(frames.count(frame3(0xB9, 0x01, 3)), qMin(lostVerifies + 1, 2));
        QCOMPARE(frames.contains(frame3(0x01, 0xC2, 3)), lostVerifies == 2);
    }

    // The lamp flashes twice a second for the time asked, then has its level again.
    void identifyFlashesAndRestoresTheLevel()
    {
        SimLink link(bus({3, 7}));
        QVERIFY(link.ok());
        link.server.withDriverAt(1, [](SimDriver& d) { return d.handleForwardFrame(0x0E, 77); });
        const Identify r = identify(*link.port, 7, 2);
        QVERIFY2(r.ok, qPrintable(r.failure));
        QCOMPARE(r.level, 77);
        QCOMPARE(link.server.withDriverAt(1, [](SimDriver& d) { return d.arcLevel(); }), 77);
        const QVector<SimFrame> log = link.server.frameLog();
        QCOMPARE(log[0].bytes, frame3(0x0F, 0x91, 3)); // QUERY CONTROL GEAR PRESENT
        QCOMPARE(log[1].bytes, frame3(0x0F, 0xA0, 3)); // QUERY ACTUAL LEVEL
        QCOMPARE(log.size(), 2 + 8 + 1);               // 2 s of quarter seconds, DAPC
        for (int i = 2; i <= 9; ++i) {
            QCOMPARE(log[i].bytes, frame3(0x0F, i % 2 ? 0x00 : 0x05, 1));
            if (i > 2)
                QCOMPARE(gapBetween(log, i - 1, i), 250);
        }
        QCOMPARE(log.last().bytes, frame3(0x0E, 77, 1));
        QVERIFY(r.restored);
        QCOMPARE(link.server.withDriverAt(0, [](SimDriver& d) { return d.arcLevel(); }), 0);
    }

    // A driver that does not know its level (255) is left off; none, or
    // several, at the address: nothing flashes.
    void identifyWithoutALevelOrADriverOfItsOwn()
    {
        SimLink link(bus({3, 7, 7}));
        QVERIFY(link.ok());
        link.server.withDriverAt(0, [](SimDriver& d) {
            d.setArcLevel(255);
            return 0;
        });
        Identify r = identify(*link.port, 3, 1);
        QVERIFY2(r.ok, qPrintable(r.failure));
        QCOMPARE(r.level, kLevelNotKnown);
        QVERIFY(!r.restored);
        QCOMPARE(link.toolFrames().last(), frame3(0x07, 0x00, 1)); // OFF, and no DAPC 255
        QCOMPARE(link.server.withDriverAt(0, [](SimDriver& d) { return d.arcLevel(); }), 0);

        for (int address : {9, 7}) {
            link.server.clearLog();
            r = identify(*link.port, address, 1);
            QVERIFY(!r.ok);
            QVERIFY2(r.failure.contains(address == 9 ? "no driver" : "several drivers"),
                     qPrintable(r.failure));
            QCOMPARE(link.toolFrames(), (QList<QByteArray>{frame3(2 * address + 1, 0x91, 3)}));
        }
    }

    void changeOrDeleteAnAddress()
    {
        SimLink link(bus({3, 7}));
        QVERIFY(link.ok());
        Change c = changeAddress(*link.port, 3, 7);
        QCOMPARE(c.outcome, Change::TargetInUse);
        QCOMPARE(shortAddresses(link.server), (QVector<int>{3, 7}));
        QCOMPARE(link.toolFrames(), (QList<QByteArray>{frame3(0x0F, 0x91, 3)}));

        link.server.clearLog();
        c = changeAddress(*link.port, 3, 20);
        QVERIFY2(c.ok(), qPrintable(c.text));
        QCOMPARE(shortAddresses(link.server), (QVector<int>{20, 7}));
        QCOMPARE(link.toolFrames(), (QList<QByteArray>{frame3(0x29, 0x91, 3), frame3(0x07, 0x91, 3),
                                                       frame3(0xA3, 41, 1), frame3(0x07, 0x80, 2),
                                                       frame3(0x07, 0x80, 1), frame3(0x07, 0x91, 3),
                                                       frame3(0x29, 0x91, 3)}));

        c = changeAddress(*link.port, 7, -1);
        QVERIFY2(c.ok(), qPrintable(c.text));
        QCOMPARE(shortAddresses(link.server), (QVector<int>{20, -1}));
        QCOMPARE(changeAddress(*link.port, 30, 31).outcome, Change::NoDriver);
    }

    // Two drivers on one address: the change would move both, so it is refused.
    void changeOfASharedAddressIsRefused()
    {
        SimLink link(bus({3, 3}));
        QVERIFY(link.ok());
        for (int to : {20, -1}) {
            link.server.clearLog();
            const Change c = changeAddress(*link.port, 3, to);
            QCOMPARE(c.outcome, Change::Shared);
            QCOMPARE(shortAddresses(link.server), (QVector<int>{3, 3}));
            QVERIFY(!link.toolFrames().contains(frame3(0x07, 0x80, 2)));
        }
    }

    // The simulated drivers take the commands DALI wants twice only as the
    // tool's pair.
    void simulatedDriversWantThePair()
    {
        SimBus b(bus({-1}));
        b.handleToolFrame(frame3(0xA5, 0xFF, 1));
        QVERIFY(!b.at(0).initialised());
        b.handleToolFrame(frame3(0xA5, 0xFF, 2));
        b.handleToolFrame(frame3(0xA5, 0xFF, 1));
        QVERIFY(b.at(0).initialised());
        const quint32 before = b.at(0).randomAddress();
        b.handleToolFrame(frame3(0xA7, 0x00, 2));
        b.handleToolFrame(frame3(0xA7, 0x00, 1));
        QVERIFY(b.at(0).randomAddress() != before);
    }
};

QTEST_GUILESS_MAIN(TestCommissioning)
#include "tst_commissioning.moc"

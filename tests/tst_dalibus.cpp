// Several drivers on one DALI bus: addressed frames, the bus scan, and the
// simulated bus that answers them.
#include "protocol/dali/busscan.h"
#include "protocol/dali/driveroperations.h"
#include "protocol/dali/memoryaccess.h"
#include "protocol/uart_drv/memorylocation.h"
#include "protocol/uart_drv/threaddrivertransfer.h"
#include "support/testsupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <functional>

using Operation = std::function<bool(SerialLink&, DaliTarget)>;
Q_DECLARE_METATYPE(Operation)

namespace {

using Snapshot = QMap<QPair<int, int>, int>;

// Every memory byte of the banks the tool uses, but the running operating time.
Snapshot snapshot(SimInProcess& server, int driver)
{
    return server.withDriverAt(driver, [](SimDriver& d) {
        Snapshot m;
        for (int bank : {3, 4, 5, 6, 8, 201})
            for (int loc = 0; d.memory(bank, loc) >= 0; ++loc)
                if (!(bank == 5 && loc >= 20))
                    m.insert({bank, loc}, d.memory(bank, loc));
        return m;
    });
}

} // namespace

class TestDaliBus : public QObject
{
    Q_OBJECT

private slots:
    void targetBytes()
    {
        QCOMPARE(DaliTarget().commandByte(), 0xFF);
        QCOMPARE(DaliTarget().dapcByte(), 0xFE);
        QCOMPARE(DaliTarget::shortAddress(0).commandByte(), 0x01);
        QCOMPARE(DaliTarget::shortAddress(63).commandByte(), 0x7F);
        QCOMPARE(DaliTarget::shortAddress(63).dapcByte(), 0x7E);
        QVERIFY(DaliTarget::shortAddress(64).isBroadcast());
        QVERIFY(DaliTarget::shortAddress(-1).isBroadcast());
    }

    // Every operation, with the default target and with a short address:
    // the frames on the wire, byte for byte.
    void framesOfEveryOperation_data()
    {
        QTest::addColumn<Operation>("op");
        QTest::addColumn<int>("address"); // -1: the default target
        QTest::addColumn<QList<QByteArray>>("frames");

        const Operation read = [](SerialLink& p, DaliTarget t) {
            return driverops::readLocation(p, 3, 4, t).ok();
        };
        const Operation write = [](SerialLink& p, DaliTarget t) {
            return driverops::writeLocation(p, 8, 4, 1, t).ok();
        };
        const Operation dim = [](SerialLink& p, DaliTarget t) {
            return driverops::dimLevel(p, 100, t) == driverops::DimResult::Sent;
        };
        const Operation current = [](SerialLink& p, DaliTarget t) {
            return driverops::writeCells(p, {{{3, 4}, 0x05, true}, {{3, 5}, 0xDC}}, {}, t).ok();
        };
        const Operation verify = [](SerialLink& p, DaliTarget t) {
            return driverops::verifyWrites(p, {{{4, 11}, 100}}, {}, t).differences.isEmpty();
        };
        const Operation readWorker = [](SerialLink& p, DaliTarget t) {
            SerialPtr port(&p, [](SerialLink*) {});
            ThreadReadMemoryLocation w(port, 3, 4);
            w.Target = t;
            QSignalSpy spy(&w, &ThreadReadMemoryLocation::ReadState);
            w.start();
            // The spy records in the worker's thread: read it once that has ended.
            const bool ended = w.wait(10000);
            return ended && spy.count() == 1 && w.succeeded();
        };
        const Operation writeWorker = [](SerialLink& p, DaliTarget t) {
            SerialPtr port(&p, [](SerialLink*) {});
            ThreadWriteMemoryLocation w(port, 8, 4, 1);
            w.Target = t;
            QSignalSpy spy(&w, &ThreadWriteMemoryLocation::WriteState);
            w.start();
            const bool ended = w.wait(10000);
            return ended && spy.count() == 1 && w.succeeded();
        };

        const QList<QByteArray> currentFrames = QList<QByteArray>{frame3(0xFF, 0x05, 1)} +
                                                writeSequenceFrames(3, 4, 0x05) +
                                                writeSequenceFrames(3, 5, 0xDC);
        QTest::newRow("read, default") << read << -1 << readSequenceFrames(3, 4);
        QTest::newRow("write, default") << write << -1 << writeSequenceFrames(8, 4, 1);
        QTest::newRow("dim, default") << dim << -1 << QList<QByteArray>{frame3(0xFE, 100, 1)};
        QTest::newRow("current, default") << current << -1 << currentFrames;
        QTest::newRow("verify, default") << verify << -1 << readSequenceFrames(4, 11);
        QTest::newRow("read worker, default") << readWorker << -1 << readSequenceFrames(3, 4);
        QTest::newRow("write worker, default") << writeWorker << -1 << writeSequenceFrames(8, 4, 1);

        QList<QByteArray> readAt5 = readSequenceFrames(3, 4);
        readAt5[2] = frame3(0x0B, 0xC5, 3);
        QTest::newRow("read, address 5") << read << 5 << readAt5;
        QTest::newRow("write, address 5") << write << 5 << addressedWriteFrames(5, 8, 4, 1);
        // An addressed level asks first whether anyone is there.
        QTest::newRow("dim, address 5")
            << dim << 5 << QList<QByteArray>{frame3(0x0B, 0x91, 3), frame3(0x0A, 100, 1)};
        QTest::newRow("current, address 5")
            << current << 5
            << QList<QByteArray>{frame3(0x0B, 0x05, 1)} + addressedWriteFrames(5, 3, 4, 0x05) +
                   addressedWriteFrames(5, 3, 5, 0xDC);
        QTest::newRow("read worker, address 5") << readWorker << 5 << readAt5;
        QTest::newRow("write worker, address 5")
            << writeWorker << 5 << addressedWriteFrames(5, 8, 4, 1);
    }

    void framesOfEveryOperation()
    {
        QFETCH(Operation, op);
        QFETCH(int, address);
        QFETCH(QList<QByteArray>, frames);
        SimLink sim(makeSimDrivers({5}));
        QVERIFY(sim.ok());
        sim.server.withDriver([](SimDriver& d) { d.setMemory(4, 11, 100); });
        const DaliTarget target = address < 0 ? DaliTarget() : DaliTarget::shortAddress(address);
        QVERIFY(op(*sim.port, target));
        QTRY_COMPARE(sim.toolFrames(), frames);
    }

    void scanFindsExactlyTheAddressesPresent_data()
    {
        QTest::addColumn<QVector<int>>("bus");
        QTest::addColumn<QVector<int>>("present");
        QTest::addColumn<QVector<int>>("several");
        QTest::addColumn<bool>("unaddressed"); // drivers without a short address answered
        QTest::newRow("one driver")
            << QVector<int>{0} << QVector<int>{0} << QVector<int>{} << false;
        QTest::newRow("three drivers, edges of the range")
            << QVector<int>{63, 12, 0} << QVector<int>{0, 12, 63} << QVector<int>{} << false;
        QTest::newRow("two share an address")
            << QVector<int>{9, 40, 9} << QVector<int>{40} << QVector<int>{9} << false;
        QTest::newRow("no short address")
            << QVector<int>{-1} << QVector<int>{} << QVector<int>{} << true;
        // Their answers to the question collide: still a yes.
        QTest::newRow("one addressed, three new")
            << QVector<int>{-1, 5, -1, -1} << QVector<int>{5} << QVector<int>{} << true;
    }

    void scanFindsExactlyTheAddressesPresent()
    {
        QFETCH(QVector<int>, bus);
        QFETCH(QVector<int>, present);
        QFETCH(QVector<int>, several);
        QFETCH(bool, unaddressed);
        SimLink sim(makeSimDrivers(bus));
        QVERIFY(sim.ok());
        int lastDone = 0, lastTotal = 0;
        driverops::Control control;
        control.progress = [&](int done, int total) {
            lastDone = done;
            lastTotal = total;
        };
        const driverops::ScanResult r = driverops::scanBus(*sim.port, control);
        QVERIFY(r.ok());
        QVector<int> gotPresent, gotSeveral;
        for (const driverops::GearPresence& g : r.answered)
            (g.kind == driverops::GearPresence::Present ? gotPresent : gotSeveral) << g.address;
        QCOMPARE(gotPresent, present);
        QCOMPARE(gotSeveral, several);
        QCOMPARE(r.unaddressed, unaddressed);
        QCOMPARE(lastDone, 64);
        QCOMPARE(lastTotal, 64);
        const QList<QByteArray> frames = sim.toolFrames();
        QCOMPARE(frames.size(), 65);
        for (int a = 0; a < 64; ++a)
            QCOMPARE(frames[a], frame3(2 * a + 1, 0x91, 3));
        QCOMPARE(frames.last(), frame3(0xFF, 0x96, 3)); // QUERY MISSING SHORT ADDRESS
    }

    void scanCancelsBetweenAddresses()
    {
        SimLink sim(makeSimDrivers({1}));
        QVERIFY(sim.ok());
        int asked = 0;
        driverops::Control control;
        control.cancelled = [&] { return asked++ == 5; };
        const driverops::ScanResult r = driverops::scanBus(*sim.port, control);
        QCOMPARE(r.outcome, driverops::TransferResult::Cancelled);
        QCOMPARE(r.addressesDone, 5);
        QCOMPARE(r.addresses(), QVector<int>{1});
        QCOMPARE(sim.toolFrames().size(), 5);
    }

    // The worker a window runs: progress per address, and a cancel from the
    // window's thread ends it before the next address.
    void scanWorkerReportsAndCancels()
    {
        SimLink sim(makeSimDrivers({1}));
        QVERIFY(sim.ok());
        driverops::ScanResult result;
        ThreadDriverTransfer worker(sim.port,
                                    [&result](SerialLink& port, const driverops::Control& c) {
                                        result = driverops::scanBus(port, c);
                                    });
        // Counted in this thread (a queued connection), never read across threads.
        int done = 0;
        connect(&worker, &ThreadDriverTransfer::TransferDone, this, [&done] { ++done; });
        // The fourth address waits until the window has cancelled, as a slow
        // line would let it.
        std::atomic<int> frames{0};
        std::atomic<bool> cancelled{false};
        sim.server.setFrameSink([&](const SimFrame&) {
            if (++frames == 4)
                while (!cancelled)
                    QThread::msleep(1);
        });
        QList<int> progress;
        connect(&worker, &ThreadDriverTransfer::Progress, this, [&](int n, int total) {
            progress << n;
            QCOMPARE(total, 64);
            if (n == 3) {
                worker.cancel();
                cancelled = true;
            }
        });
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 20000);
        worker.wait();
        QCOMPARE(result.outcome, driverops::TransferResult::Cancelled);
        QCOMPARE(result.addresses(), QVector<int>{1});
        QVERIFY2(progress.size() >= 3 && progress.size() < 64,
                 qPrintable(QString::number(progress.size())));
        QCOMPARE(progress.first(), 1);
        QVERIFY(sim.toolFrames().size() < 64);
    }

    void scanOfAClosedPortFails()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        sim.port->close();
        QCOMPARE(driverops::scanBus(*sim.port).outcome, driverops::TransferResult::Failed);
        QVERIFY(sim.toolFrames().isEmpty());
    }

    void presenceReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("kind");
        using P = driverops::PresenceReply;
        QTest::newRow("nothing") << QByteArray() << int(P::None);
        QTest::newRow("status only") << QByteArray("\x01", 1) << int(P::None);
        QTest::newRow("yes") << QByteArray("\x01\xFF", 2) << int(P::Present);
        QTest::newRow("garbled byte") << QByteArray("\x01\x7F", 2) << int(P::Several);
        QTest::newRow("failing status") << QByteArray("\x02", 1) << int(P::Several);
    }

    void presenceReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, kind);
        QCOMPARE(int(driverops::classifyPresenceReply(reply)), kind);
    }

    // The second write follows one to the other driver: without the QUERY
    // STATUS that ends an addressed write, the first driver would still be
    // write-enabled and store the second write too.
    void addressedWriteChangesOnlyThatDriver()
    {
        SimLink sim(makeSimDrivers({3, 12}));
        QVERIFY(sim.ok());
        const Snapshot before3 = snapshot(sim.server, 0);
        const Snapshot before12 = snapshot(sim.server, 1);

        QVERIFY(driverops::writeLocation(*sim.port, 4, 11, 111, DaliTarget::shortAddress(12)).ok());
        Snapshot expected12 = before12;
        expected12[{4, 2}] = 0x55;
        expected12[{4, 11}] = 111;
        QCOMPARE(snapshot(sim.server, 1), expected12);
        QCOMPARE(snapshot(sim.server, 0), before3);

        QVERIFY(driverops::writeLocation(*sim.port, 4, 13, 99, DaliTarget::shortAddress(3)).ok());
        Snapshot expected3 = before3;
        expected3[{4, 2}] = 0x55;
        expected3[{4, 13}] = 99;
        QCOMPARE(snapshot(sim.server, 0), expected3);
        QCOMPARE(snapshot(sim.server, 1), expected12);
        QVERIFY(!sim.server.withDriverAt(0, [](SimDriver& d) { return d.writeEnabled(); }));
        QVERIFY(!sim.server.withDriverAt(1, [](SimDriver& d) { return d.writeEnabled(); }));
    }

    // The simulated bus keeps a driver write-enabled until a command reaches
    // it, as DALI gear does: the fault the QUERY STATUS above guards against.
    void simulatedDriverStaysWriteEnabledUntilACommandReachesIt()
    {
        auto drivers = makeSimDrivers({3, 12});
        SimBus bus(drivers);
        for (const QByteArray& f :
             {frame3(0xC3, 4, 1), frame3(0xA3, 2, 1), frame3(0x19, 0x81, 1), frame3(0xC7, 0x55, 3),
              frame3(0x07, 0x81, 1), frame3(0xC7, 0x55, 3), frame3(0xA3, 11, 1)})
            bus.handleToolFrame(f);
        QVector<int> acted;
        const QByteArray reply = bus.handleToolFrame(frame3(0xC7, 77, 3), &acted);
        QCOMPARE(acted, (QVector<int>{0, 1}));                        // both store ...
        QCOMPARE(quint8(reply[0]), quint8(SimBus::kCollisionStatus)); // ... and both answer
        QCOMPARE(drivers[0]->memory(4, 11), 77);
        QCOMPARE(drivers[1]->memory(4, 11), 77);
        // QUERY STATUS to address 12 ends only that driver's write enable.
        bus.handleToolFrame(frame3(0x19, 0x90, 1));
        QVERIFY(!drivers[1]->writeEnabled());
        QVERIFY(drivers[0]->writeEnabled());
    }

    void addressedReadAndBroadcastCollision()
    {
        SimLink sim(makeSimDrivers({3, 12}));
        QVERIFY(sim.ok());
        const driverops::MemoryResult at3 =
            driverops::readLocation(*sim.port, 4, 11, DaliTarget::shortAddress(3));
        const driverops::MemoryResult at12 =
            driverops::readLocation(*sim.port, 4, 11, DaliTarget::shortAddress(12));
        QVERIFY(at3.ok());
        QVERIFY(at12.ok());
        QCOMPARE(at3.value(), 90);
        QCOMPARE(at12.value(), 91);
        const driverops::MemoryResult both = driverops::readLocation(*sim.port, 4, 11);
        QVERIFY(!both.ok());
        QCOMPARE(both.status(), SimBus::kCollisionStatus);
        // The log names the driver that answered each READ MEMORY LOCATION.
        QVector<QVector<int>> readers;
        for (const SimFrame& f : sim.server.frameLog())
            if (quint8(f.bytes[1]) == 0xC5 && quint8(f.bytes[0]) != 0xA3)
                readers << f.acted;
        QCOMPARE(readers, (QVector<QVector<int>>{{0}, {1}, {0, 1}}));
    }

    // The probe (QUERY STATUS to broadcast, mode 1) waits for no answer, so
    // several drivers answering it do not hide the tool.
    void probeFindsTheToolOnABusOfSeveral()
    {
        SimLink sim(makeSimDrivers({3, 12}));
        QVERIFY(sim.ok());
        QCOMPARE(driverops::probe(*sim.port), driverops::ProbeResult::Tool);
        QCOMPARE(sim.server.frameLog().first().acted, (QVector<int>{0, 1}));
    }

    void currentProgrammingRecallsOnlyTheTarget()
    {
        SimLink sim(makeSimDrivers({3, 12}));
        QVERIFY(sim.ok());
        const driverops::TransferResult r = driverops::writeCells(
            *sim.port, {{{3, 4}, 0x05, true}, {{3, 5}, 0xDC}}, {}, DaliTarget::shortAddress(12));
        QVERIFY(r.ok());
        QCOMPARE(sim.toolFrames().first(), frame3(0x19, 0x05, 1));
        QCOMPARE(sim.server.frameLog().first().acted, QVector<int>{1});
        QCOMPARE(sim.server.withDriverAt(1, [](SimDriver& d) { return d.arcLevel(); }), 254);
        QCOMPARE(sim.server.withDriverAt(0, [](SimDriver& d) { return d.arcLevel(); }), 0);
        QCOMPARE(sim.server.withDriverAt(1, [](SimDriver& d) { return d.memory(3, 4); }), 0x05);
        QCOMPARE(sim.server.withDriverAt(0, [](SimDriver& d) { return d.memory(3, 4); }), 0x03);
    }
};

QTEST_GUILESS_MAIN(TestDaliBus)
#include "tst_dalibus.moc"

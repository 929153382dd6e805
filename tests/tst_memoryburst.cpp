// Memory bursts against the simulated tool and driver: the frames, what the
// driver holds after them, drivers that do not move DTR0 on, failures.
#include "protocol/dali/memoryaccess.h"
#include "protocol/dali/memoryburst.h"
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/driverconfig/configsettings.h"
#include "sim/simbus.h"
#include "support/fulldocument.h"
#include "support/testsupport.h"

#include <QtTest>

#include <thread>

namespace {

QVector<MemoryWrite> writesOf(const QByteArray& json)
{
    const driverconfig::ReadResult r = driverconfig::parseDocument(json);
    return r.ok() ? driverconfig::documentWrites(r.config) : QVector<MemoryWrite>();
}

// The frames of a burst, one by one, as the driver's commands are named.
struct Frames
{
    explicit Frames(int shortAddress = -1)
        : command(shortAddress < 0 ? 0xFF : 2 * shortAddress + 1), addressed(shortAddress >= 0)
    {
    }
    Frames& add(int a, int b, int c)
    {
        list << frame3(a, b, c);
        return *this;
    }
    Frames& dtr1(int bank) { return add(0xC3, bank, 1); }
    Frames& dtr0(int location) { return add(0xA3, location, 1); }
    Frames& write(int value) { return add(0xC7, value, 3); }
    Frames& read() { return add(command, 0xC5, 3); }
    Frames& recall() { return add(command, 0x05, 1); }
    Frames& unlock(int bank)
    {
        return dtr1(bank).dtr0(2).add(command, 0x81, 2).add(command, 0x81, 1).write(0x55);
    }
    // After the first run of several: where DTR0 stands.
    Frames& checkDtr0() { return add(command, 0x98, 3); }
    Frames& enableAgain() { return add(command, 0x81, 2).add(command, 0x81, 1); }
    // An addressed bank ends with QUERY STATUS to its driver.
    Frames& endBank() { return addressed ? add(command, 0x90, 1) : *this; }

    int command;
    bool addressed;
    QList<QByteArray> list;
};

// What the driver holds now in the cells of the writes.
MemoryValues held(SimTool& tool, const QVector<MemoryWrite>& writes)
{
    return tool.withDriver([&writes](SimDriver& d) {
        MemoryValues m;
        for (const MemoryWrite& w : writes)
            m.insert(w.cell, d.memory(w.cell.bank, w.cell.location));
        return m;
    });
}

// The differences between the writes and what the driver holds, in the
// order of the writes.
QVector<QVector<int>> trueDifferences(SimTool& tool, const QVector<MemoryWrite>& writes)
{
    const driverops::ReadBack b = driverops::readBackOf(writes);
    const MemoryValues now = held(tool, writes);
    QVector<QVector<int>> out;
    for (const MemoryCell& c : b.cells)
        if (now.value(c) != b.expected.value(c))
            out.append({c.bank, c.location, b.expected.value(c), now.value(c)});
    return out;
}

QVector<QVector<int>> listed(const QVector<driverops::Difference>& differences)
{
    QVector<QVector<int>> out;
    for (const driverops::Difference& d : differences)
        out.append({d.cell.bank, d.cell.location, d.written, d.readBack});
    return out;
}

// The index in the log of the WRITE MEMORY LOCATION or READ MEMORY LOCATION
// frame at a cell, or -1.
int memoryFrameAt(const QVector<SimFrame>& log, bool write, const MemoryCell& cell)
{
    for (int i = 0; i < log.size(); ++i) {
        const SimFrame& f = log.at(i);
        const bool kind = write ? quint8(f.bytes[0]) == 0xC7 : quint8(f.bytes[1]) == 0xC5;
        if (kind && f.dtr1 == cell.bank && f.dtr0 == cell.location)
            return i;
    }
    return -1;
}

const QByteArray kEveryBank = R"({"format": "novira-driver-config", "version": 1,
    "addressMode": "multiple", "busPower": "disable", "ntcTriggerPoint": 95,
    "outputCurrent": {"ch1": 1500, "ch3": 1800}, "constantLumen": {"enabled": true},
    "timerDim": {"mode": "fixed", "midnightShift": 30}})";

} // namespace

class TestMemoryBurst : public QObject
{
    Q_OBJECT

private slots:
    // Per bank: the unlock once, DTR0 at the start of each run, one frame per
    // location; RECALL MAX LEVEL a second before the first current; after the
    // first run of several, a look at DTR0. A driver that ends its write
    // enable on that query refuses the next write: writing is enabled again
    // and the write sent again, not counted as a retry.
    void burstWriteFramesOfADocumentTouchingEveryBank_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("queryEndsWriting");
        QTest::newRow("broadcast") << -1 << false;
        QTest::newRow("short address 5") << 5 << false;
        QTest::newRow("the query ends writing") << -1 << true;
    }
    void burstWriteFramesOfADocumentTouchingEveryBank()
    {
        QFETCH(int, address);
        QFETCH(bool, queryEndsWriting);
        SimLink sim(makeSimDrivers({address < 0 ? 0 : address}));
        QVERIFY(sim.ok());
        sim.server.withDriver([queryEndsWriting](SimDriver& d) {
            d.setDtr0QueryKeepsWriteEnable(!queryEndsWriting);
            return 0;
        });
        const QVector<MemoryWrite> writes = writesOf(kEveryBank);
        QCOMPARE(writes.size(), 11);
        const DaliTarget target = DaliTarget::shortAddress(address);

        const driverops::TransferResult r =
            driverops::burstWriteCells(*sim.port, writes, {}, target);
        QVERIFY(r.ok());
        QCOMPARE(r.done, 11);
        QCOMPARE(r.retries, 0);

        Frames f(address);
        f.unlock(8).dtr0(4).write(1).endBank();
        f.unlock(201).dtr0(6).write(0).endBank();
        f.unlock(4).dtr0(11).write(95).dtr0(13).write(105).endBank();
        f.recall().unlock(3).dtr0(4).write(0x05).write(0xDC).checkDtr0().dtr0(10).write(0x07);
        if (queryEndsWriting)
            f.enableAgain().dtr0(10).write(0x07);
        f.write(0x08);
        f.endBank();
        f.unlock(5).dtr0(3).write(1).endBank();
        f.unlock(6).dtr0(3).write(1).dtr0(16).write(30).endBank();
        QCOMPARE(sim.toolFrames(), f.list);

        const QVector<SimFrame> log = sim.server.frameLog();
        const int recall = sim.toolFrames().indexOf(frame3(f.command, 0x05, 1));
        QCOMPARE(gapBetween(log, recall, memoryFrameAt(log, true, {3, 4})), 1000);
        for (const MemoryWrite& w : writes)
            QCOMPARE(held(sim.server, {w}).value(w.cell), w.value);
    }

    // Banks are the turns: another sequence waits for the end of the bank it
    // finds under way, and goes before the next bank.
    void anotherSequenceGoesBetweenBanks()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        const QVector<MemoryWrite> writes = writesOf(kEveryBank);
        FrameGate gate(sim.server, 16); // bank 4's DTR0 := 11
        driverops::TransferResult r;
        std::thread burst([&] { r = driverops::burstWriteCells(*sim.port, writes); });
        QVERIFY(gate.waitReached());
        driverops::MemoryResult read;
        std::thread other([&] { read = driverops::readLocation(*sim.port, 8, 4); });
        QTest::qWait(50);
        gate.release();
        burst.join();
        other.join();
        QVERIFY(r.ok());
        QCOMPARE(read.value(), 1);
        // Banks 8 and 201 take 7 frames each; bank 4 ends, the read goes,
        // then RECALL MAX LEVEL starts bank 3.
        const QList<QByteArray> frames = sim.toolFrames();
        QCOMPARE(frames.mid(14, 9), Frames().unlock(4).dtr0(11).write(95).dtr0(13).write(105).list);
        QCOMPARE(frames.mid(23, 3), readSequenceFrames(8, 4));
        QCOMPARE(frames.at(26), frame3(0xFF, 0x05, 1));
    }

    // A full document: 87 frames to write (6 unlocks, RECALL MAX LEVEL, 11
    // runs, 44 locations, one look at DTR0) and 62 to read back (6 banks, 11 runs, 44
    // locations, one look at DTR0); a plain read finds the document.
    void burstWriteThenPlainReadGivesTheDocumentBack()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        const QVector<MemoryWrite> writes = writesOf(kFullDocument);
        QCOMPARE(writes.size(), 44);
        const driverops::TransferResult w = driverops::burstWriteCells(*sim.port, writes);
        QVERIFY(w.ok());
        QCOMPARE(w.done, 44);
        QVERIFY(!w.dtr0Stays);
        QCOMPARE(sim.toolFrames().size(), 87);

        sim.server.clearLog();
        const driverops::VerifyResult v = driverops::burstVerifyWrites(*sim.port, writes);
        QVERIFY(v.transfer.ok());
        QVERIFY(v.differences.isEmpty());
        QVERIFY(!v.transfer.dtr0Stays);
        QCOMPARE(sim.toolFrames().size(), 62);
        QCOMPARE(sim.toolFrames().count(frame3(0xFF, 0x98, 3)), 1);

        const driverops::ReadBack b = driverops::readBackOf(writes);
        const driverops::TransferResult plain = driverops::readCells(*sim.port, b.cells);
        QVERIFY(plain.ok());
        QCOMPARE(plain.values, b.expected);
    }

    // A burst read gives what the per-location read gives, on a driver that
    // moves DTR0 on and on one that does not (found by its DTR0 after the
    // first run of several locations).
    void burstReadGivesThePlainValues_data()
    {
        QTest::addColumn<bool>("steps");
        QTest::addColumn<int>("frames");
        // 43 locations in 6 banks and 10 runs. Moving on: DTR1 per bank,
        // DTR0 per run, READ per location, one look at DTR0. Keeping it:
        // banks 8, 201 and 4 as before (9 frames); bank 3 finds out after
        // its first run (DTR1, DTR0, 2 READ, the look, location 5 again:
        // 2), and then DTR0 and READ for every location (4 x 2); banks 5
        // and 6 the same (1 + 17 x 2 each).
        QTest::newRow("moves DTR0 on") << true << 6 + 10 + 43 + 1;
        QTest::newRow("keeps DTR0") << false << 9 + (5 + 2 + 8) + 2 * (1 + 17 * 2);
    }
    void burstReadGivesThePlainValues()
    {
        QFETCH(bool, steps);
        QFETCH(int, frames);
        SimLink sim;
        QVERIFY(sim.ok());
        sim.server.withDriver([steps](SimDriver& d) {
            d.setStepsDtr0(steps);
            return 0;
        });
        QVector<MemoryCell> cells = driverconfig::readCells();
        cells.erase(
            std::remove_if(cells.begin(), cells.end(),
                           [](const MemoryCell& c) { return c.bank == 5 && c.location >= 20; }),
            cells.end()); // the operating time runs on
        const driverops::TransferResult plain = driverops::readCells(*sim.port, cells);
        QVERIFY(plain.ok());
        sim.server.clearLog();
        const driverops::TransferResult burst = driverops::burstReadCells(*sim.port, cells);
        QVERIFY(burst.ok());
        QCOMPARE(burst.done, cells.size());
        QCOMPARE(burst.values, plain.values);
        QCOMPARE(burst.dtr0Stays, !steps);
        QCOMPARE(sim.toolFrames().size(), frames);
    }

    // On a driver that keeps DTR0, a burst write finds it out after its first
    // run of several and writes that run again, and the rest, location by
    // location: the driver holds what a per-location write gives. The burst
    // verification names exactly the locations that are wrong (two stored
    // wrong here), each confirmed by the per-location read.
    void burstVerificationOnADriverThatKeepsDtr0_data()
    {
        QTest::addColumn<bool>("burstWritten");
        QTest::addColumn<bool>("storedWrong");
        QTest::newRow("written location by location") << false << false;
        QTest::newRow("written in bursts") << true << false;
        QTest::newRow("written in bursts, two stored wrong") << true << true;
    }
    void burstVerificationOnADriverThatKeepsDtr0()
    {
        QFETCH(bool, burstWritten);
        QFETCH(bool, storedWrong);
        SimLink sim;
        QVERIFY(sim.ok());
        sim.server.withDriver([](SimDriver& d) {
            d.setStepsDtr0(false);
            return 0;
        });
        if (storedWrong) {
            for (const MemoryCell& c : {MemoryCell{3, 5}, MemoryCell{6, 12}}) {
                SimFault f;
                f.kind = SimFault::StoreOther;
                f.value = 0x33;
                f.times = -1;
                f.match = SimFault::writeTo(c.bank, c.location);
                sim.server.addFault(f);
            }
        }
        const QVector<MemoryWrite> writes = writesOf(kFullDocument);
        const driverops::TransferResult w = burstWritten
                                                ? driverops::burstWriteCells(*sim.port, writes)
                                                : driverops::writeCells(*sim.port, writes);
        QVERIFY(w.ok());
        QCOMPARE(w.done, 44);
        QCOMPARE(w.dtr0Stays, burstWritten);
        if (burstWritten) // bank 3 location 4 starts the first run of several
            QCOMPARE(w.dtr0StaysAt, (MemoryCell{3, 4}));
        const QVector<QVector<int>> truth = trueDifferences(sim.server, writes);
        QCOMPARE(truth.size(), storedWrong ? 2 : 0);

        sim.server.clearLog();
        const driverops::VerifyResult v = driverops::burstVerifyWrites(*sim.port, writes);
        QVERIFY(v.transfer.ok());
        QVERIFY(v.transfer.dtr0Stays);
        QCOMPARE(listed(v.differences), truth);
        // Each difference was read again with the three-frame read.
        const QList<QByteArray> frames = sim.toolFrames();
        int from = 0;
        for (const driverops::Difference& d : v.differences) {
            const QList<QByteArray> seq = readSequenceFrames(d.cell.bank, d.cell.location);
            int at = from;
            while (at < frames.size() && frames.mid(at, 3) != seq)
                ++at;
            QVERIFY2(
                at < frames.size(),
                qPrintable(
                    QStringLiteral("bank %1 location %2").arg(d.cell.bank).arg(d.cell.location)));
            from = at + 3;
        }
    }

    // A silent location in the middle of a bank ends the burst at once, at
    // that location; only what every failed write sends follows it.
    void silentLocationStopsTheBurst_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("done");
        QTest::addColumn<QList<QByteArray>>("after");
        // Before bank 5 location 13: 8/4, 201/6, 4/11 (and 4/13 for a write),
        // six currents, bank 5 from location 3 to 12.
        QTest::newRow("write, broadcast")
            << true << -1 << 20 << QList<QByteArray>{frame3(0xFF, 0x91, 3)}; // several drivers?
        QTest::newRow("write, short address 5")
            << true << 5 << 20 << QList<QByteArray>{frame3(11, 0x90, 1)}; // write enable cleared
        QTest::newRow("read") << false << -1 << 19 << QList<QByteArray>{};
    }
    void silentLocationStopsTheBurst()
    {
        QFETCH(bool, write);
        QFETCH(int, address);
        QFETCH(int, done);
        QFETCH(QList<QByteArray>, after);
        SimLink sim(makeSimDrivers({address < 0 ? 0 : address}));
        QVERIFY(sim.ok());
        SimFault silent;
        silent.kind = SimFault::NoReply;
        silent.times = -1;
        silent.match = write ? SimFault::writeTo(5, 13) : SimFault::readOf(5, 13);
        sim.server.addFault(silent);
        const DaliTarget target = DaliTarget::shortAddress(address);
        const driverops::TransferResult r =
            write ? driverops::burstWriteCells(*sim.port, writesOf(kFullDocument), {}, target)
                  : driverops::burstReadCells(*sim.port, driverconfig::readCells(), {}, target);
        QCOMPARE(int(r.outcome), int(driverops::TransferResult::Failed));
        QCOMPARE(r.status, 5);
        QCOMPARE(r.failedCell, (MemoryCell{5, 13}));
        QCOMPARE(r.done, done);
        const QVector<SimFrame> log = sim.server.frameLog();
        const int at = memoryFrameAt(log, write, {5, 13});
        QVERIFY(at >= 0);
        QCOMPARE(sim.toolFrames().mid(at + 1), after);
    }
};

QTEST_GUILESS_MAIN(TestMemoryBurst)
#include "tst_memoryburst.moc"

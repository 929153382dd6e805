// Memory-location read and write sequences against the simulated tool and driver.
#include "protocol/uart_drv/memorylocation.h"
#include "support/testsupport.h"

#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(SimFault::Kind)

class TestMemoryWorkers : public QObject
{
    Q_OBJECT

private:
    // Runs one worker to completion and returns its ACKBuffer. The spy records
    // in the worker's thread; it is read once that thread has ended.
    template <typename W, typename Sig> static QByteArray run(W* w, Sig sig)
    {
        QSignalSpy spy(w, sig);
        w->start();
        if (!w->wait(10000))
            return QByteArray("timeout");
        if (spy.count() != 1)
            return QByteArray("no completion signal");
        return w->ACKBuffer;
    }

private slots:
    // Every frame is followed by its 0.1 s pace, on the port's clock: a read
    // takes 0.3 s and a write 0.9 s.
    void readSequenceAtItsPace()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        ThreadReadMemoryLocation w(sim.port, 3, 4);
        const qint64 t0 = sim.port->now();
        const QByteArray ack = run(&w, &ThreadReadMemoryLocation::ReadState);
        QCOMPARE(ack, QByteArray("\x01\x07", 2)); // 2000 mA: high byte 0x07
        QCOMPARE(sim.toolFrames(), readSequenceFrames(3, 4));
        QCOMPARE(sim.port->now() - t0, 300);
        const QVector<SimFrame> log = sim.server.frameLog();
        QCOMPARE(gapBetween(log, 0, 1), 100);
        QCOMPARE(gapBetween(log, 1, 2), 100);
    }

    void writeSequenceAtItsPace()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        ThreadWriteMemoryLocation w(sim.port, 8, 4, 1);
        const qint64 t0 = sim.port->now();
        const QByteArray ack = run(&w, &ThreadWriteMemoryLocation::WriteState);
        QCOMPARE(sim.port->now() - t0, 900);
        QCOMPARE(ack, QByteArray("\x01\x01", 2));
        QCOMPARE(sim.toolFrames(), writeSequenceFrames(8, 4, 1));
        QCOMPARE(sim.server.withDriver([](SimDriver& d) { return d.memory(8, 4); }), 1);
    }

    void failures_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("faultFrame"); // tool frame index hit by the fault, -1 none
        QTest::addColumn<SimFault::Kind>("kind");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("framesSent");

        using K = SimFault::Kind;
        QTest::newRow("read: silent bank select") << false << 0 << K::NoReply << 0 << 5 << 1;
        QTest::newRow("read: silent location") << false << 1 << K::NoReply << 0 << 5 << 2;
        QTest::newRow("read: silent read") << false << 2 << K::NoReply << 0 << 5 << 3;
        QTest::newRow("read: late reply") << false << 1 << K::LateReply << 250 << 5 << 2;
        // Failing status bytes before the READ frame do not stop a read.
        QTest::newRow("read: failing status on DTR") << false << 0 << K::FailStatus << 0 << 1 << 3;
        // The reply to READ goes to the caller as received: its status byte shows.
        QTest::newRow("read: failing status on read") << false << 2 << K::FailStatus << 7 << 7 << 3;
        QTest::newRow("read: answer byte missing") << false << 2 << K::NoAnswerByte << 0 << 5 << 3;
        QTest::newRow("write: silent first frame") << true << 0 << K::NoReply << 0 << 5 << 1;
        QTest::newRow("write: failing status at unlock")
            << true << 4 << K::FailStatus << 0 << 5 << 5;
        QTest::newRow("write: late reply") << true << 6 << K::LateReply << 250 << 5 << 7;
        QTest::newRow("write: wrong echo") << true << 8 << K::WrongEcho << 0x12 << 5 << 9;
        QTest::newRow("write: echo missing") << true << 8 << K::NoAnswerByte << 0 << 5 << 9;
    }

    void failures()
    {
        QFETCH(bool, write);
        QFETCH(int, faultFrame);
        QFETCH(SimFault::Kind, kind);
        QFETCH(int, value);
        QFETCH(int, status);
        QFETCH(int, framesSent);
        SimLink sim;
        QVERIFY(sim.ok());
        SimFault f;
        f.kind = kind;
        f.value = value;
        f.match = SimFault::nth(faultFrame);
        sim.server.addFault(f);

        QByteArray ack;
        if (write) {
            ThreadWriteMemoryLocation w(sim.port, 4, 11, 0x13);
            ack = run(&w, &ThreadWriteMemoryLocation::WriteState);
            QCOMPARE(sim.toolFrames(), writeSequenceFrames(4, 11, 0x13).mid(0, framesSent));
        } else {
            ThreadReadMemoryLocation w(sim.port, 4, 11);
            ack = run(&w, &ThreadReadMemoryLocation::ReadState);
            QCOMPARE(sim.toolFrames(), readSequenceFrames(4, 11).mid(0, framesSent));
        }
        QCOMPARE(int(quint8(ack.at(0))), status);
        if (status == 5 || status == 10) {
            QCOMPARE(ack.size(), 5);
            QCOMPARE(ack.mid(1), QByteArray(4, '\0'));
        }
    }

    void portNotOpenSendsNothing()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        sim.port->close();
        ThreadWriteMemoryLocation w(sim.port, 8, 4, 1);
        QCOMPARE(run(&w, &ThreadWriteMemoryLocation::WriteState), memstatus::failure(10));
        ThreadReadMemoryLocation r(sim.port, 8, 4);
        QCOMPARE(run(&r, &ThreadReadMemoryLocation::ReadState), memstatus::failure(10));
        QVERIFY(sim.toolFrames().isEmpty());
    }

    void outOfRangeBytes_data()
    {
        QTest::addColumn<int>("bank");
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("framesSent");
        QTest::newRow("data 256") << 5 << 12 << 256 << 8;
        QTest::newRow("data -1") << 5 << 12 << -1 << 8;
        QTest::newRow("location 300") << 5 << 300 << 1 << 5;
        QTest::newRow("bank 256") << 256 << 12 << 1 << 0;
    }

    void outOfRangeBytes()
    {
        QFETCH(int, bank);
        QFETCH(int, location);
        QFETCH(int, data);
        QFETCH(int, framesSent);
        SimLink sim;
        QVERIFY(sim.ok());
        ThreadWriteMemoryLocation w(sim.port, bank, location, data);
        QCOMPARE(run(&w, &ThreadWriteMemoryLocation::WriteState), memstatus::failure(10));
        QCOMPARE(sim.toolFrames().size(), framesSent);
    }

    void strayBytesBeforeAFrameAreDiscarded()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        // After the reply to DTR0, junk arrives before the READ frame goes out.
        SimFault stray;
        stray.kind = SimFault::StrayBefore;
        stray.value = 10;
        stray.bytes = QByteArray("\x01\x99", 2);
        stray.match = SimFault::nth(1);
        sim.server.addFault(stray);
        ThreadReadMemoryLocation w(sim.port, 4, 11);
        QCOMPARE(run(&w, &ThreadReadMemoryLocation::ReadState), QByteArray("\x01\x64", 2));
    }

    void twoLinkChainOnOneWorker()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        ThreadWriteMemoryLocation w(sim.port, 3, 7, 0x05);
        QSignalSpy spy(&w, &ThreadWriteMemoryLocation::WriteState);
        // Restart from the completion handler, as a chain does: it must take
        // effect. The worker is the context, so no queued call outlives it.
        int handled = 0;
        connect(&w, &ThreadWriteMemoryLocation::WriteState, &w, [&w, &handled] {
            ++handled;
            if (w.MemLocation == 7 && w.succeeded()) {
                w.MemLocation = 8;
                w.MemData = 0xDC;
                w.restart();
            }
        });
        w.start();
        QTRY_COMPARE_WITH_TIMEOUT(handled, 2, 10000);
        w.wait();
        QCOMPARE(spy.count(), 2);
        QVERIFY(w.succeeded());
        QCOMPARE(sim.toolFrames(),
                 writeSequenceFrames(3, 7, 0x05) + writeSequenceFrames(3, 8, 0xDC));
        const auto mem = sim.server.withDriver(
            [](SimDriver& d) { return qMakePair(d.memory(3, 7), d.memory(3, 8)); });
        QCOMPARE(mem, qMakePair(0x05, 0xDC));
    }

    void concurrentSequencesNeverInterleave()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        ThreadWriteMemoryLocation a(sim.port, 5, 12, 26);
        ThreadReadMemoryLocation b(sim.port, 6, 16);
        ThreadWriteMemoryLocation c(sim.port, 201, 6, 0);
        QSignalSpy sa(&a, &ThreadWriteMemoryLocation::WriteState);
        QSignalSpy sb(&b, &ThreadReadMemoryLocation::ReadState);
        QSignalSpy sc(&c, &ThreadWriteMemoryLocation::WriteState);
        a.start();
        b.start();
        c.start();
        QVERIFY(a.wait(10000) && b.wait(10000) && c.wait(10000));
        QVERIFY(sa.count() == 1 && sb.count() == 1 && sc.count() == 1);
        QVERIFY(a.succeeded() && b.succeeded() && c.succeeded());
        // The log is three whole sequences, one after the other, in some order.
        QList<QByteArray> frames = sim.toolFrames();
        const QList<QList<QByteArray>> sequences = {writeSequenceFrames(5, 12, 26),
                                                    readSequenceFrames(6, 16),
                                                    writeSequenceFrames(201, 6, 0)};
        int matched = 0;
        while (!frames.isEmpty()) {
            bool found = false;
            for (const auto& s : sequences) {
                if (frames.mid(0, s.size()) == s) {
                    frames = frames.mid(s.size());
                    ++matched;
                    found = true;
                    break;
                }
            }
            QVERIFY2(found, "frames of two sequences are interleaved");
        }
        QCOMPARE(matched, 3);
    }

    void portVanishingMidSequenceIsAPortFailure()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        SimFault f;
        f.kind = SimFault::Vanish;
        f.match = SimFault::nth(3);
        sim.server.addFault(f);
        ThreadWriteMemoryLocation w(sim.port, 8, 4, 1);
        const QByteArray ack = run(&w, &ThreadWriteMemoryLocation::WriteState);
        QVERIFY(ack == memstatus::failure(10) || ack == memstatus::failure(5));
        QCOMPARE(sim.toolFrames().size(), 4);
        // The port object stays valid and keeps failing.
        ThreadReadMemoryLocation r(sim.port, 8, 4);
        QCOMPARE(run(&r, &ThreadReadMemoryLocation::ReadState), memstatus::failure(10));
    }
};

QTEST_GUILESS_MAIN(TestMemoryWorkers)
#include "tst_memoryworkers.moc"

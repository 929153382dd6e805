// The port object: its exchanges and their reply waits, and its queue.
#include "protocol/link/framemeaning.h"
#include "protocol/link/portopenfailure.h"
#include "protocol/uart_drv/workerthread.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <mutex>
#include <thread>
#include <vector>

// One frame, with no reply awaited; true when it went out.
bool send(SerialLink& port, const QByteArray& frame)
{
    return !port.exchange(frame, ReplyWait::none()).portFailed;
}

// A worker that waits for a gate before it uses the port at all, like a
// thread the system starts late; it sends one frame when `level` >= 0.
class GatedWorker : public WorkerThread
{
public:
    GatedWorker(SerialPtr port, int level) : m_port(std::move(port)), m_level(level) {}
    ~GatedWorker() override
    {
        gate = true;
        waitForRunEnd();
    }
    std::atomic<bool> gate{false};

protected:
    SerialLink* turnPort() const override { return m_port.get(); }
    void run() override
    {
        while (!gate)
            QThread::msleep(1);
        if (m_level >= 0)
            send(*m_port, frame3(0xFE, m_level, 1));
    }

private:
    SerialPtr m_port;
    int m_level;
};

class TestSerialLink : public QObject
{
    Q_OBJECT
private slots:
    // What QSerialPort reports, with what the device node says, gives the
    // cause a user can act on. (A port the user may not open cannot be made
    // when the tests run as root, so the mapping is checked here.)
    void openFailureCauses_data()
    {
        using portopen::Cause;
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("characterDevice");
        QTest::addColumn<bool>("readWrite");
        QTest::addColumn<int>("cause");
        QTest::newRow("gone") << int(QSerialPort::DeviceNotFoundError) << false << false << false
                              << int(Cause::NoSuchPort);
        QTest::newRow("not in dialout") << int(QSerialPort::PermissionError) << true << true
                                        << false << int(Cause::NoPermission);
        QTest::newRow("locked by another program")
            << int(QSerialPort::PermissionError) << true << true << true << int(Cause::InUse);
        QTest::newRow("busy") << int(QSerialPort::ResourceError) << true << true << true
                              << int(Cause::InUse);
        QTest::newRow("/dev/null") << int(QSerialPort::UnsupportedOperationError) << true << true
                                   << true << int(Cause::NotSerialPort);
        QTest::newRow("a folder") << int(QSerialPort::UnknownError) << true << false << true
                                  << int(Cause::NotSerialPort);
        QTest::newRow("something else")
            << int(QSerialPort::UnknownError) << true << true << true << int(Cause::Other);
    }

    void openFailureCauses()
    {
        QFETCH(int, error);
        QFETCH(bool, exists);
        QFETCH(bool, characterDevice);
        QFETCH(bool, readWrite);
        QFETCH(int, cause);
        portopen::Facts facts;
        facts.exists = exists;
        facts.characterDevice = characterDevice;
        facts.readWrite = readWrite;
        QCOMPARE(int(portopen::classify(QSerialPort::SerialPortError(error), facts)), cause);
        QVERIFY(!portopen::text(portopen::Cause(cause), QStringLiteral("x")).isEmpty());
#ifdef Q_OS_WIN
        // Windows answers "access denied" for a port another program holds.
        if (cause == int(portopen::Cause::NoPermission) || cause == int(portopen::Cause::InUse))
            QVERIFY(
                portopen::text(portopen::Cause(cause)).contains(QStringLiteral("access denied")));
#else
        if (cause == int(portopen::Cause::NoPermission))
            QVERIFY(portopen::text(portopen::Cause(cause)).contains(QStringLiteral("dialout")));
#endif
    }

    // The name a port is opened by: on Linux a device under /dev; on Windows
    // every COM port in the device namespace, which COM10 and above need.
    void devicePaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
#ifdef Q_OS_WIN
        QTest::newRow("COM5") << "COM5"
                              << "\\\\.\\COM5";
        QTest::newRow("COM12") << "COM12"
                               << "\\\\.\\COM12";
        QTest::newRow("lower case") << "com12"
                                    << "\\\\.\\COM12";
        QTest::newRow("device namespace already") << "\\\\.\\COM12"
                                                  << "\\\\.\\COM12";
        QTest::newRow("no COM port") << "COMPORT"
                                     << "COMPORT";
#else
        QTest::newRow("name") << "ttyUSB0"
                              << "/dev/ttyUSB0";
        QTest::newRow("path") << "/dev/pts/3"
                              << "/dev/pts/3";
#endif
    }
    void devicePaths()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(portopen::devicePath(name), path);
    }

    // What the trace calls a tool frame: by address byte (broadcast, short
    // address, group, special command) and command code.
    void frameMeanings_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("broadcast query") << frame3(0xFF, 0x90, 1) << "QUERY STATUS";
        QTest::newRow("dapc") << frame3(0xFE, 128, 1) << "DAPC 128";
        QTest::newRow("addressed") << frame3(0x19, 0x05, 1) << "RECALL MAX LEVEL (address 12)";
        QTest::newRow("group dapc") << frame3(0x84, 200, 1) << "DAPC 200 (group 2)";
        QTest::newRow("group scene") << frame3(0x85, 0x13, 1) << "GO TO SCENE 3 (group 2)";
        QTest::newRow("set scene") << frame3(0x03, 0x4F, 2) << "SET SCENE 15 (address 1)";
        QTest::newRow("groups") << frame3(0xFF, 0x6A, 2) << "ADD TO GROUP 10";
        QTest::newRow("scene level") << frame3(0xFF, 0xB7, 3) << "QUERY SCENE LEVEL 7";
        QTest::newRow("physical minimum") << frame3(0xFF, 0x9A, 3) << "QUERY PHYSICAL MINIMUM";
        QTest::newRow("dtr0 special") << frame3(0xA3, 7, 1) << "DTR0 7";
        QTest::newRow("power on query") << frame3(0xFF, 0xA3, 3) << "QUERY POWER ON LEVEL";
        QTest::newRow("unknown") << frame3(0xFF, 0x3F, 1) << "command 0x3F";
    }
    void frameMeanings()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, meaning);
        QCOMPARE(framemeaning::toolFrame(frame), meaning);
    }

    void unopenedAndUnnamedPortsFail()
    {
        SerialLink none;
        QVERIFY(!none.open());
        QVERIFY(!none.isOpen());
        QVERIFY(!send(none, "x"));
        QVERIFY(none.exchange(QByteArray(), ReplyWait::pace(0)).portFailed);
        SerialLink missing("/dev/no-such-port-here");
        QVERIFY(!missing.open());
    }

    // A read waits at most its time-out, on the port's own clock: nothing
    // comes, and that is no failure; a reply ends it as soon as its first
    // byte is in, the rest within the settle time.
    void readWaitsAtMostItsTimeOut()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        SerialLink& port = *sim.port;
        const QByteArray query = frame3(0xFF, 0x90, 0x01); // answered 01 00 after 2 ms
        SimFault silent;
        silent.kind = SimFault::NoReply;
        silent.match = SimFault::nth(0);
        sim.server.addFault(silent);
        qint64 t = port.now();
        Reply r = port.exchange(query, ReplyWait::read(5, 150, 5));
        QVERIFY(!r.portFailed);
        QVERIFY(r.bytes.isEmpty());
        QCOMPARE(port.now() - t, 150);
        t = port.now();
        r = port.exchange(query, ReplyWait::read(2, 150, 5));
        QCOMPARE(r.bytes, QByteArray("\x01\x00", 2));
        QCOMPARE(port.now() - t, 2);
    }

    // A pace waits its whole time, then takes what came; polls stop at the
    // first poll that finds bytes.
    void paceAndPollsTakeWhatCame()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        SerialLink& port = *sim.port;
        const QByteArray query = frame3(0xFF, 0x90, 0x01);
        qint64 t = port.now();
        Reply r = port.exchange(query, ReplyWait::pace(100));
        QCOMPARE(r.bytes, QByteArray("\x01\x00", 2));
        QCOMPARE(port.now() - t, 100);
        t = port.now();
        r = port.exchange(query, ReplyWait::polls(5, 100));
        QCOMPARE(r.bytes, QByteArray("\x01\x00", 2));
        QCOMPARE(port.now() - t, 100);
    }

    // A reply that came before the frame is dropped by the flush; without a
    // flush it is taken.
    void discardDropsWhatArrivedBefore()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        SerialLink& port = *sim.port;
        const QByteArray query = frame3(0xFF, 0x90, 0x01);
        QVERIFY(send(port, query));
        port.pause(50);
        QVERIFY(port.exchange(QByteArray(), ReplyWait::pace(0)).bytes.isEmpty());
        QVERIFY(send(port, query));
        port.pause(50);
        QCOMPARE(port.exchange(QByteArray(), ReplyWait::pace(0), false).bytes,
                 QByteArray("\x01\x00", 2));
    }

    void aClosedPortFailsAndStaysValid()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        SerialPtr held = sim.port; // as a worker or a dialog holds it
        sim.port = std::make_shared<SerialLink>(sim.server.portName());
        held->close();
        QVERIFY(held->exchange(frame3(0xFF, 0x90, 0x01), ReplyWait::pace(100)).portFailed);
        QVERIFY(!held->isOpen());
        QVERIFY(sim.port->open());
        QVERIFY(send(*sim.port, frame3(0xFF, 0x90, 0x01)));
    }

    void vanishedDeviceFailsTheNextCall()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        sim.server.vanish();
        QTRY_VERIFY(!sim.port->isOpen());
        QVERIFY(sim.port->exchange(QByteArray(), ReplyWait::pace(0)).portFailed);
        QVERIFY(!send(*sim.port, frame3(0xFF, 0x90, 0x01)));
    }

    // Sequences are served in the order they were asked for, whole.
    void sequencesAreServedFirstComeFirstServed()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        SerialLink::Sequence first = sim.port->lockSequence();
        std::vector<std::thread> workers;
        std::mutex orderLock;
        QList<int> order;
        for (int i = 0; i < 5; ++i) {
            workers.emplace_back([&, i] {
                SerialLink::Sequence seq = sim.port->lockSequence();
                {
                    std::lock_guard<std::mutex> l(orderLock);
                    order << i;
                }
                // A single call from the holder is part of its turn.
                QVERIFY(send(*sim.port, frame3(0xFE, i, 1)));
                QVERIFY(send(*sim.port, frame3(0xFE, i, 1)));
            });
            QTRY_COMPARE(sim.port->queuedCount(), i + 1); // i waits behind the ones before
        }
        first.release();
        for (auto& t : workers)
            t.join();
        QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4}));
        QTRY_COMPARE(sim.toolFrames().size(), 10);
        const QList<QByteArray> frames = sim.toolFrames();
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(frames.at(2 * i), frame3(0xFE, i, 1));
            QCOMPARE(frames.at(2 * i + 1), frame3(0xFE, i, 1));
        }
    }

    // The GUI thread queues and returns at once, whatever holds the port; the
    // outcome comes queued, after the running sequence and in order.
    void submitNeverWaitsAndKeepsOrder()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        QObject context;
        std::atomic<bool> held{false}, letGo{false};
        std::thread worker([&] {
            SerialLink::Sequence seq = sim.port->lockSequence();
            held = true;
            while (!letGo)
                QThread::msleep(1);
            QVERIFY(send(*sim.port, frame3(0xA3, 1, 1)));
        });
        QTRY_VERIFY(held.load());
        QList<int> outcomes;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 3; ++i)
            sim.port->submit(
                &context, [i](SerialLink& p) { return send(p, frame3(0xFE, i, 1)) ? i : -1; },
                [&outcomes](int r) { outcomes << r; });
        QVERIFY(t.elapsed() < 50);
        QCOMPARE(sim.port->queuedCount(), 3);
        letGo = true;
        worker.join();
        QTRY_COMPARE(outcomes, (QList<int>{0, 1, 2}));
        QTRY_COMPARE(sim.toolFrames().size(), 4);
        QCOMPARE(sim.toolFrames().first(), frame3(0xA3, 1, 1));
    }

    // A worker keeps the place of its start, however late its thread comes
    // to the port; a worker whose run never takes the port lets the queue go
    // on when it ends.
    void aStartedWorkerKeepsItsPlace()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        QObject context;
        QList<int> outcomes;
        auto submit = [&](int level) {
            sim.port->submit(
                &context,
                [level](SerialLink& p) { return send(p, frame3(0xFE, level, 1)) ? level : -1; },
                [&outcomes](int r) { outcomes << r; });
        };
        GatedWorker late(sim.port, 1), idle(sim.port, -1);
        late.start();
        submit(2);
        idle.start();
        submit(3);
        QCOMPARE(sim.port->queuedCount(), 4);
        QTest::qWait(100);
        QVERIFY(sim.toolFrames().isEmpty()); // nothing overtakes the late worker
        late.gate = true;
        QTRY_COMPARE(outcomes, QList<int>{2});
        QTRY_COMPARE(sim.toolFrames(), (QList<QByteArray>{frame3(0xFE, 1, 1), frame3(0xFE, 2, 1)}));
        idle.gate = true; // ends without a frame: its place is given up
        QTRY_COMPARE(outcomes, (QList<int>{2, 3}));
        QTRY_COMPARE(sim.toolFrames().size(), 3);
        QVERIFY(late.wait(2000) && idle.wait(2000));
        QCOMPARE(sim.port->queuedCount(), 0);
    }

    // A cancelled or destroyed context: its waiting operations never run, and
    // the outcome of its running one is not delivered. A newer operation with
    // the same key replaces one still waiting.
    void droppedAndReplacedOperations()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        SerialLink::Sequence hold = sim.port->lockSequence();
        QObject keeper;
        auto gone = std::make_unique<QObject>();
        QObject cancelled;
        QList<int> outcomes;
        auto queue = [&](QObject* ctx, int level, int key) {
            sim.port->submit(
                ctx,
                [level](SerialLink& p) { return send(p, frame3(0xFE, level, 1)) ? level : -1; },
                [&outcomes](int r) { outcomes << r; }, key);
        };
        queue(gone.get(), 1, 0);
        queue(&keeper, 10, 7);
        queue(&cancelled, 2, 0);
        queue(&keeper, 11, 7); // replaces 10 in its place
        queue(&keeper, 20, 0);
        queue(&keeper, 12, 7); // replaces 11
        QCOMPARE(sim.port->queuedCount(), 4);
        gone.reset();
        sim.port->cancel(&cancelled);
        QCOMPARE(sim.port->queuedCount(), 2);
        hold.release();
        QTRY_COMPARE(outcomes, (QList<int>{12, 20}));
        QTRY_COMPARE(sim.toolFrames(),
                     (QList<QByteArray>{frame3(0xFE, 12, 1), frame3(0xFE, 20, 1)}));
    }

    // A worker asked to stop while it waits gives up its turn without a frame.
    void aStoppedWaiterGivesUpItsTurn()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        SerialLink::Sequence hold = sim.port->lockSequence();
        std::atomic<int> result{-1};
        QThread* waiter = QThread::create([&] {
            SerialLink::Sequence seq = sim.port->lockSequence();
            result = seq.held() ? 1 : 0;
            if (seq)
                send(*sim.port, frame3(0xFE, 1, 1));
        });
        waiter->start();
        QTRY_COMPARE(sim.port->queuedCount(), 1);
        waiter->requestInterruption();
        QVERIFY(waiter->wait(2000));
        delete waiter;
        QCOMPARE(result.load(), 0);
        QCOMPARE(sim.port->queuedCount(), 0);
        hold.release();
        QVERIFY(send(*sim.port, frame3(0xFE, 2, 1)));
        QTRY_COMPARE(sim.toolFrames(), (QList<QByteArray>{frame3(0xFE, 2, 1)}));
    }

    // Waiting is no failure; a closed port fails every operation still queued.
    void closingFailsTheQueuedOperations()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        SerialLink::Sequence hold = sim.port->lockSequence();
        QObject context;
        QList<bool> outcomes;
        for (int i = 0; i < 3; ++i)
            sim.port->submit(
                &context, [](SerialLink& p) { return send(p, frame3(0xFE, 1, 1)); },
                [&outcomes](bool ok) { outcomes << ok; });
        sim.port->close();
        hold.release();
        QTRY_COMPARE(outcomes, (QList<bool>{false, false, false}));
        QVERIFY(!sim.port->isOpen());
        QVERIFY(sim.toolFrames().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_seriallink.moc"

// The port object: its I/O calls, its time-outs and its sequence lock.
#include "support/testsupport.h"
#include "uart_drv/timing.h"

#include <QElapsedTimer>
#include <QtTest>

#include <thread>

class TestSerialLink : public QObject
{
    Q_OBJECT
private slots:
    void unopenedAndUnnamedPortsFail()
    {
        SerialLink none;
        QVERIFY(!none.open());
        QVERIFY(!none.isOpen());
        QByteArray out;
        QVERIFY(!none.write("x"));
        QVERIFY(!none.takeAvailable(out));
        QVERIFY(!none.discard());
        SerialLink missing("/dev/no-such-port-here");
        QVERIFY(!missing.open());
    }

    void readWaitsAtMostTheReadTimeout()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        sim.port->setReadTimeout(150);
        QByteArray out;
        QElapsedTimer t;
        t.start();
        QVERIFY(sim.port->read(5, out)); // nothing comes: a time-out is no failure
        QVERIFY(out.isEmpty());
        QVERIFY(t.elapsed() >= 140 && t.elapsed() < 1000);

        // A reply ends the read as soon as the asked number of bytes is there.
        QVERIFY(sim.port->write(frame3(0xFF, 0x90, 0x01)));
        t.restart();
        QVERIFY(sim.port->read(2, out));
        QCOMPARE(out, QByteArray("\x01\x00", 2));
        QVERIFY(t.elapsed() < 140);
    }

    void discardDropsWhatArrivedBefore()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        QVERIFY(sim.port->write(frame3(0xFF, 0x90, 0x01)));
        QTest::qWait(50);
        QVERIFY(sim.port->discard());
        QByteArray out;
        QVERIFY(sim.port->takeAvailable(out));
        QVERIFY(out.isEmpty());
    }

    void aClosedPortFailsAndStaysValid()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        SerialPtr held = sim.port; // as a worker or a dialog holds it
        sim.port = std::make_shared<SerialLink>(sim.server.portName());
        held->close();
        QVERIFY(!held->write(frame3(0xFF, 0x90, 0x01)));
        QCOMPARE(held->lastError(), SerialLink::Error::NotOpen);
        QVERIFY(sim.port->open());
        QVERIFY(sim.port->write(frame3(0xFF, 0x90, 0x01)));
    }

    void vanishedDeviceFailsTheNextCall()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        sim.server.vanish();
        QByteArray out;
        QTRY_VERIFY(!sim.port->isOpen());
        QVERIFY(!sim.port->takeAvailable(out));
        QVERIFY(!sim.port->write(frame3(0xFF, 0x90, 0x01)));
    }

    void guiThreadWaitsForASequenceThenGivesUp()
    {
        TimingScale fast(0.1); // the GUI wait becomes 300 ms
        SimLink sim;
        QVERIFY(sim.ok());
        std::atomic<bool> held{false};
        std::thread worker([&] {
            SerialLink::Sequence seq = sim.port->lockSequence();
            held = true;
            QThread::msleep(100);
        });
        while (!held)
            QThread::msleep(1);
        // A short sequence: the GUI call waits for its end and then goes through.
        QElapsedTimer t;
        t.start();
        QVERIFY(sim.port->write(frame3(0xFE, 10, 1)));
        QVERIFY(t.elapsed() >= 50);
        worker.join();

        held = false;
        std::thread hog([&] {
            SerialLink::Sequence seq = sim.port->lockSequence();
            held = true;
            QThread::msleep(700);
        });
        while (!held)
            QThread::msleep(1);
        t.restart();
        QVERIFY(!sim.port->write(frame3(0xFE, 20, 1)));
        QCOMPARE(sim.port->lastError(), SerialLink::Error::Busy);
        QVERIFY(t.elapsed() < 650);
        hog.join();
    }
};

QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_seriallink.moc"

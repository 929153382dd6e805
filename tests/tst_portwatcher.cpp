// The port watcher: change detection over an injected port listing.
#include "protocol/uart_drv/portwatcher.h"
#include "support/fakeports.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QtTest>

class TestPortWatcher : public QObject
{
    Q_OBJECT
private slots:
    void signalsEveryChangeOnly()
    {
        FakePorts ports;
        ThreadScanPortChange watcher(ports.lister());
        // Counted in this thread from the queued signal, never read across threads.
        int changes = 0;
        connect(&watcher, &ThreadScanPortChange::ChangeState, &watcher, [&changes] { ++changes; });
        watcher.start();

        // No port at start: nothing to report.
        QTest::qWait(200);
        QCOMPARE(changes, 0);

        ports.set({"ttyA"});
        QTRY_COMPARE(changes, 1);
        QCOMPARE(watcher.latestList(), QStringList{"ttyA"});

        ports.set({"ttyA", "ttyB"});
        QTRY_COMPARE(changes, 2);

        // The same names in another order are a change too.
        ports.set({"ttyB", "ttyA"});
        QTRY_COMPARE(changes, 3);
        QCOMPARE(watcher.backupList(), (QStringList{"ttyB", "ttyA"}));

        // An unchanged list stays quiet.
        QTest::qWait(200);
        QCOMPARE(changes, 3);

        // An empty list after ports is a change like any other.
        ports.set({});
        QTRY_COMPARE(changes, 4);

        watcher.FlagStopThread = false;
        QVERIFY(watcher.wait(2000));
    }

    void stopsWithinOnePeriodAtRealPace()
    {
        ThreadScanPortChange watcher([] { return QStringList{"ttyA"}; });
        watcher.start();
        QTest::qWait(450);
        QElapsedTimer t;
        t.start();
        watcher.FlagStopThread = false;
        QVERIFY(watcher.wait(2000));
        // One period of 200 ms, and room for a late wake-up on a loaded machine.
        QVERIFY2(t.elapsed() <= 200 + 2 * kLateReadToleranceMs,
                 qPrintable(QString::number(t.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestPortWatcher)
#include "tst_portwatcher.moc"

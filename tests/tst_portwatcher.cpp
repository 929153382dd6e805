// The port watcher: change detection over an injected port listing.
#include "support/fakeports.h"
#include "support/testsupport.h"
#include "uart_drv/portwatcher.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

class TestPortWatcher : public QObject
{
    Q_OBJECT
private slots:
    void signalsEveryChangeOnly()
    {
        TimingScale fast(0.25);
        FakePorts ports;
        ThreadScanPortChange watcher(ports.lister());
        QSignalSpy spy(&watcher, &ThreadScanPortChange::ChangeState);
        watcher.start();

        // No port at start: nothing to report.
        QTest::qWait(200);
        QCOMPARE(spy.count(), 0);

        ports.set({"ttyA"});
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(watcher.latestList(), QStringList{"ttyA"});

        ports.set({"ttyA", "ttyB"});
        QTRY_COMPARE(spy.count(), 2);

        // The same names in another order are a change too.
        ports.set({"ttyB", "ttyA"});
        QTRY_COMPARE(spy.count(), 3);
        QCOMPARE(watcher.backupList(), (QStringList{"ttyB", "ttyA"}));

        // An unchanged list stays quiet.
        QTest::qWait(200);
        QCOMPARE(spy.count(), 3);

        // An empty list after ports is a change like any other.
        ports.set({});
        QTRY_COMPARE(spy.count(), 4);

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
        QVERIFY2(t.elapsed() <= 260, qPrintable(QString::number(t.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestPortWatcher)
#include "tst_portwatcher.moc"

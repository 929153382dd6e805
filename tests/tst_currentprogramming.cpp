// Output current programming over the simulated driver.
#include "support/testsupport.h"
#include "windowsupport/connectedwindow.h"
#include "windowsupport/modalanswerer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {
const QByteArray kRecallMax("\xFF\x05\x01", 3);
} // namespace

class TestCurrentProgramming : public QObject
{
    Q_OBJECT

private slots:
    void write_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<int>>("locations");
        QTest::addColumn<int>("high");
        QTest::addColumn<int>("low");
        QTest::newRow("1500 to All") << 0 << "1500"
                                     << "1500" << QList<int>{4, 5, 7, 8, 10, 11} << 0x05 << 0xDC;
        QTest::newRow("1500 to CH02") << 2 << "1500"
                                      << "1500" << QList<int>{7, 8} << 0x05 << 0xDC;
        QTest::newRow("700, the least") << 1 << "700"
                                        << "700" << QList<int>{4, 5} << 0x02 << 0xBC;
        QTest::newRow("2000, the most") << 3 << "2000"
                                        << "2000" << QList<int>{10, 11} << 0x07 << 0xD0;
        QTest::newRow("blanks and sign kept") << 3 << " +1200 "
                                              << " +1200 " << QList<int>{10, 11} << 0x04 << 0xB0;
    }

    void write()
    {
        QFETCH(int, channel);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QList<int>, locations);
        QFETCH(int, high);
        QFETCH(int, low);
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        for (int loc : {4, 5, 7, 8, 10, 11})
            c.setMemory(3, loc, 0x33);
        c.tool.clearLog();
        c.get<QComboBox>("ComBoxChannel")->setCurrentIndex(channel);
        c.get<QLineEdit>("lineEditCurrent")->setText(typed);
        auto* write = c.get<QPushButton>("btnCurrentPrgrammingWrite");
        auto* read = c.get<QPushButton>("btnCurrentPrgrammingRead");
        QTest::mouseClick(write, Qt::LeftButton);
        QCOMPARE(write->text(), QString("Writing"));
        QVERIFY(!write->isEnabled());
        QVERIFY(read->isEnabled());
        QCOMPARE(c.status(), QString("Current programming..."));
        QTRY_COMPARE_WITH_TIMEOUT(write->text(), QString("Write"), 10000);
        QVERIFY(write->isEnabled());
        QCOMPARE(c.status(), QString("Current program successfully."));
        QCOMPARE(c.get<QLineEdit>("lineEditCurrent")->text(), shown);

        QList<QByteArray> expected{kRecallMax};
        for (int i = 0; i < locations.size(); ++i)
            expected += writeSequenceFrames(3, locations[i], i % 2 == 0 ? high : low);
        QCOMPARE(toolFrames(c.tool), expected);
        for (int loc : {4, 5, 7, 8, 10, 11}) {
            const int i = locations.indexOf(loc);
            QCOMPARE(c.memory(3, loc), i < 0 ? 0x33 : i % 2 == 0 ? high : low);
        }
        // The first write comes one second after RECALL MAX LEVEL (on the port's clock).
        const auto log = c.tool.frameLog();
        QVERIFY2(gapBetween(log, 0, 1) >= 1000, qPrintable(QString::number(gapBetween(log, 0, 1))));
    }

    void channelIsTakenWhenTheWaitEnds()
    {
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        c.tool.clearLog();
        auto* channel = c.get<QComboBox>("ComBoxChannel");
        channel->setCurrentIndex(1);
        c.get<QLineEdit>("lineEditCurrent")->setText("1000");
        QTest::mouseClick(c.get<QPushButton>("btnCurrentPrgrammingWrite"), Qt::LeftButton);
        channel->setCurrentIndex(3);
        c.get<QLineEdit>("lineEditCurrent")->setText("1500");
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Current program successfully."), 10000);
        QCOMPARE(c.memory(3, 10), 0x05);
        QCOMPARE(c.memory(3, 11), 0xDC);
        QCOMPARE(c.memory(3, 4), 0x07); // channel 1 untouched
    }

    void failureAtTheFourthLinkStopsTheChain()
    {
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        SimFault f;
        f.kind = SimFault::NoReply;
        f.match = SimFault::writeTo(3, 8);
        c.tool.addFault(f);
        c.tool.clearLog();
        c.get<QLineEdit>("lineEditCurrent")->setText("1500");
        auto* write = c.get<QPushButton>("btnCurrentPrgrammingWrite");
        QTest::mouseClick(write, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(write->text(), QString("Write"), 10000);
        QVERIFY(write->isEnabled());
        QCOMPARE(c.status(), QString("Current program failed"));
        QCOMPARE(c.memory(3, 7), 0x05);
        QCOMPARE(c.memory(3, 10), 0x07);
        QCOMPARE(c.memory(3, 11), 0xD0);
        QCOMPARE(toolFrames(c.tool).size(), 1 + 4 * 9);
    }

    // A current the driver cannot take: nothing is sent, not even RECALL
    // MAX LEVEL, and the typed text stays. The read that follows is all the
    // link carries afterwards.
    void refusedCurrents_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const QString range = "Output current must be 700 to 2000 mA: nothing written";
        QTest::newRow("500") << "500" << range;
        QTest::newRow("2500") << "2500" << range;
        QTest::newRow("abc") << "abc"
                             << "Output current must be a whole number, 700 to 2000 mA: nothing "
                                "written";
    }

    void refusedCurrents()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        c.tool.clearLog();
        auto* edit = c.get<QLineEdit>("lineEditCurrent");
        auto* write = c.get<QPushButton>("btnCurrentPrgrammingWrite");
        edit->setText(typed);
        QTest::mouseClick(write, Qt::LeftButton);
        QVERIFY(write->isEnabled());
        QCOMPARE(write->text(), QString("Write"));
        QCOMPARE(c.status(), message);
        QCOMPARE(edit->text(), typed);
        c.get<QComboBox>("ComBoxChannel")->setCurrentIndex(1);
        QTest::mouseClick(c.get<QPushButton>("btnCurrentPrgrammingRead"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Read successfully"), 5000);
        QCOMPARE(toolFrames(c.tool), readSequenceFrames(3, 4) + readSequenceFrames(3, 5));
    }

    // The current is taken when the second after RECALL MAX LEVEL is over:
    // text that no longer is a current then writes nothing to bank 3.
    void textChangedDuringTheWaitWritesNothing()
    {
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        c.tool.clearLog();
        auto* edit = c.get<QLineEdit>("lineEditCurrent");
        edit->setText("1000");
        auto* write = c.get<QPushButton>("btnCurrentPrgrammingWrite");
        QTest::mouseClick(write, Qt::LeftButton);
        edit->setText("15OO");
        QTRY_VERIFY_WITH_TIMEOUT(write->isEnabled(), 5000);
        QCOMPARE(write->text(), QString("Write"));
        QCOMPARE(c.status(),
                 QString("Output current must be a whole number, 700 to 2000 mA: nothing written"));
        QCOMPARE(edit->text(), QString("15OO"));
        QCOMPARE(c.memory(3, 4), 0x07);
        // A new write is possible afterwards, and RECALL MAX LEVEL was the only frame.
        edit->setText("800");
        QTest::mouseClick(write, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Current program successfully."), 10000);
        QCOMPARE(toolFrames(c.tool).mid(0, 2), (QList<QByteArray>{kRecallMax, kRecallMax}));
    }

    void read_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("location");
        QTest::newRow("All reads channel 1") << 0 << 4;
        QTest::newRow("CH01") << 1 << 4;
        QTest::newRow("CH03") << 3 << 10;
    }

    void read()
    {
        QFETCH(int, channel);
        QFETCH(int, location);
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        c.setMemory(3, location, 0x05);
        c.setMemory(3, location + 1, 0xDC);
        c.tool.clearLog();
        c.get<QComboBox>("ComBoxChannel")->setCurrentIndex(channel);
        auto* read = c.get<QPushButton>("btnCurrentPrgrammingRead");
        QTest::mouseClick(read, Qt::LeftButton);
        QCOMPARE(read->text(), QString("Reading"));
        QCOMPARE(c.status(), QString("Reading"));
        QTRY_COMPARE_WITH_TIMEOUT(read->text(), QString("Read"), 5000);
        QCOMPARE(c.status(), QString("Read successfully"));
        QCOMPARE(c.get<QLineEdit>("lineEditCurrent")->text(), QString("1500"));
        QCOMPARE(toolFrames(c.tool),
                 readSequenceFrames(3, location) + readSequenceFrames(3, location + 1));
    }

    void failedReadRestoresItsButton()
    {
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        SimFault f;
        f.kind = SimFault::NoReply;
        f.match = SimFault::readOf(3, 4);
        c.tool.addFault(f);
        auto* read = c.get<QPushButton>("btnCurrentPrgrammingRead");
        QTest::mouseClick(read, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(read->text(), QString("Read"), 5000);
        QVERIFY(read->isEnabled());
        QCOMPARE(c.status(), QString("Read failed"));
        QCOMPARE(c.get<QLineEdit>("lineEditCurrent")->text(), QString("2000"));
    }

    void readAndWriteNeverOverlap()
    {
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        c.get<QLineEdit>("lineEditCurrent")->setText("1500");
        QTest::mouseClick(c.get<QPushButton>("btnCurrentPrgrammingWrite"), Qt::LeftButton);
        auto* read = c.get<QPushButton>("btnCurrentPrgrammingRead");
        QTest::mouseClick(read, Qt::LeftButton); // refused while the write runs
        QCOMPARE(read->text(), QString("Read"));
        QVERIFY(c.status().startsWith("Busy"));
        QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Current program successfully."), 10000);
        for (int loc : {4, 7, 10})
            QCOMPARE(c.memory(3, loc), 0x05);
        for (int loc : {5, 8, 11})
            QCOMPARE(c.memory(3, loc), 0xDC);
    }

    void lostConnectionShowsTheTip()
    {
        ConnectedWindow c;
        QVERIFY(c.waitConnected());
        ModalAnswerer answer;
        c.tool.clearLog();
        c.window->currentSerial()->close(); // the port fails under the window
        auto* write = c.get<QPushButton>("btnCurrentPrgrammingWrite");
        QTest::mouseClick(write, Qt::LeftButton);
        QTRY_COMPARE(answer.texts, QStringList{"Connection has been lost!"});
        QCOMPARE(answer.titles, QStringList{"Tip"});
        QCOMPARE(c.status(), QString("Connection has been lost!"));
        QVERIFY(!c.get<QPushButton>("btnOTPWrite")->isEnabled()); // Disconnected
        QCOMPARE(write->text(), QString("Write"));
        // RECALL MAX LEVEL could not be sent: no current is written.
        QTest::qWait(300);
        QCOMPARE(c.status(), QString("Connection has been lost!"));
        QVERIFY(c.tool.frameLog().isEmpty());
    }
};

QTEST_MAIN(TestCurrentProgramming)
#include "tst_currentprogramming.moc"

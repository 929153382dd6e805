// The parameter profile Profile/config.ini.
#include "protocol/link/timing.h"
#include "support/fakeports.h"
#include "support/testsupport.h"
#include "windows/main/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestProfile : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

    QString profile() const { return m_dir->path() + "/Profile/config.ini"; }
    void writeProfile(const QByteArray& text)
    {
        QDir().mkpath(m_dir->path() + "/Profile");
        QFile f(profile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    static QComboBox* channel(MainWindow& w) { return w.findChild<QComboBox*>("ComBoxChannel"); }
    static QLineEdit* current(MainWindow& w) { return w.findChild<QLineEdit*>("lineEditCurrent"); }
    static QLineEdit* trigger(MainWindow& w) { return w.findChild<QLineEdit*>("lineEditHighOTP"); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }

    void noProfileKeepsTheFormValues()
    {
        MainWindow w([] { return QStringList(); });
        QCOMPARE(w.profilePath(), profile());
        QCOMPARE(channel(w)->currentText(), QString("All"));
        QCOMPARE(current(w)->text(), QString("2000"));
        QCOMPARE(trigger(w)->text(), QString("100"));
        current(w)->setText("999");
        w.Slot_LoadData();
        QCOMPARE(current(w)->text(), QString("999"));
        QVERIFY(!QFileInfo::exists(profile()));
    }

    void saveCreatesTheFolderAndRoundTrips()
    {
        MainWindow w([] { return QStringList(); });
        channel(w)->setCurrentIndex(2);
        current(w)->setText("abc");
        trigger(w)->setText(" 95 ");
        w.Slot_SavedData();
        QVERIFY(QFileInfo::exists(profile()));

        channel(w)->setCurrentIndex(0);
        current(w)->setText("700");
        trigger(w)->setText("80");
        w.Slot_LoadData();
        QCOMPARE(channel(w)->currentText(), QString("CH02"));
        QCOMPARE(current(w)->text(), QString("abc"));
        QCOMPARE(trigger(w)->text(), QString(" 95 "));

        // A new window loads the profile while it is built.
        MainWindow again([] { return QStringList(); });
        QCOMPARE(channel(again)->currentIndex(), 2);
        QCOMPARE(current(again)->text(), QString("abc"));
    }

    // Save and Load from the tool bar; the saved values come back when the
    // tool is unplugged and plugged in again.
    void toolBarActionsAndReconnection()
    {
        SimInProcess tool;
        QVERIFY(tool.start());
        FakePorts ports;
        ports.set({tool.portName()});
        MainWindow w(ports.lister());
        auto* label = w.findChild<QLabel*>("labelStatus");
        QTRY_COMPARE(label->text(), QString("Connected"));

        channel(w)->setCurrentIndex(3);
        current(w)->setText("1234");
        trigger(w)->setText("99");
        w.findChild<QAction*>("actionSave")->trigger();
        QVERIFY(QFileInfo::exists(profile()));
        current(w)->setText("777");
        w.findChild<QAction*>("actionLoad")->trigger();
        QCOMPARE(current(w)->text(), QString("1234"));

        channel(w)->setCurrentIndex(0);
        current(w)->setText("800");
        trigger(w)->setText("81");
        ports.set({});
        QTRY_COMPARE(label->text(), QString("Disconnected"));
        QCOMPARE(channel(w)->currentIndex(), 3);
        QCOMPARE(current(w)->text(), QString("1234"));
        QCOMPARE(trigger(w)->text(), QString("99"));

        current(w)->setText("800");
        ports.set({tool.portName()});
        QTRY_COMPARE(label->text(), QString("Connected"));
        QCOMPARE(current(w)->text(), QString("1234"));
        QCOMPARE(trigger(w)->text(), QString("99"));
    }

    void saveKeepsOnlyItsOwnEntries()
    {
        writeProfile("[Other]\nkey=1\n[Current_Programming]\nChannel=1\nExtra=x\n");
        MainWindow w([] { return QStringList(); });
        w.Slot_SavedData();
        QSettings s(profile(), QSettings::IniFormat);
        QCOMPARE(s.allKeys(), (QStringList{"Current_Programming/Channel",
                                           "Current_Programming/Current", "OTP/Trigger_Point"}));
        QCOMPARE(s.value("Current_Programming/Channel").toInt(), 1);
    }

    void malformedProfiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("trigger");
        // Unusable entries leave their widget as the form has it.
        QTest::newRow("empty file") << QByteArray() << 0 << "2000"
                                    << "100";
        QTest::newRow("channel not a number")
            << QByteArray("[Current_Programming]\nChannel=two\nCurrent=1500\n") << 0 << "1500"
            << "100";
        QTest::newRow("channel too large")
            << QByteArray("[Current_Programming]\nChannel=4\n[OTP]\nTrigger_Point=90\n") << 0
            << "2000"
            << "90";
        QTest::newRow("channel negative")
            << QByteArray("[Current_Programming]\nChannel=-1\n") << 0 << "2000"
            << "100";
        QTest::newRow("channel with blanks")
            << QByteArray("[Current_Programming]\nChannel= 3 \n") << 3 << "2000"
            << "100";
        QTest::newRow("missing current")
            << QByteArray("[Current_Programming]\nChannel=1\n[OTP]\nTrigger_Point=110\n") << 1
            << "2000"
            << "110";
        QTest::newRow("hand-written list")
            << QByteArray("[Current_Programming]\nCurrent=1,5\n") << 0 << "1,5"
            << "100";
        QTest::newRow("binary junk") << QByteArray("\x00\xff[[[=\n\x01", 9) << 0 << "2000"
                                     << "100";
    }

    void malformedProfiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, channel);
        QFETCH(QString, current);
        QFETCH(QString, trigger);
        writeProfile(text);
        MainWindow w([] { return QStringList(); });
        QCOMPARE(TestProfile::channel(w)->currentIndex(), channel);
        QCOMPARE(TestProfile::current(w)->text(), current);
        QCOMPARE(TestProfile::trigger(w)->text(), trigger);
    }
};

QTEST_MAIN(TestProfile)
#include "tst_profile.moc"

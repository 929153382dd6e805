// Several operations on one port at once, at the real pace over a
// pseudo-terminal: they wait their turn, run whole in the order they were
// pressed, and only a failing port fails them.
#include "protocol/uart_drv/workerthread.h"
#include "support/testsupport.h"
#include "windows/addonfunctions/windowextrafunctions.h"
#include "windowsupport/connectedwindow.h"
#include "windowsupport/modalanswerer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {
using Frames = QList<QByteArray>;

const QByteArray kRecall = QByteArray("\xFF\x05\x01", 3);

bool isDapc(const QByteArray& f)
{
    return f.size() == 3 && quint8(f[0]) == 0xFE && f[2] == 1;
}

// Every status line text the window shows, in order: the label is looked at
// before every event the application delivers, so each handler's text is
// seen before the next handler runs.
class StatusRecorder : public QObject
{
public:
    explicit StatusRecorder(QLabel* label) : m_label(label) { qApp->installEventFilter(this); }
    ~StatusRecorder() override { qApp->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        if (m_label && (texts.isEmpty() || texts.last() != m_label->text()))
            texts << m_label->text();
        return false;
    }

private:
    QPointer<QLabel> m_label;
};

// The operations of the storm, one letter each.
struct Storm
{
    ConnectedWindow& c;
    std::unique_ptr<WindowExtraFunctions> addon;
    QList<int> dimLevels;

    void press(QChar op)
    {
        switch (op.unicode()) {
        case 'A':
            c.get<QComboBox>("ComBoxAddressMode")->setCurrentIndex(1);
            c.get<QPushButton>("btnAddressModeWrite")->click();
            break;
        case 'P':
            c.get<QComboBox>("ComBoxDALIPower")->setCurrentIndex(1);
            c.get<QPushButton>("btnDALIPowerWrite")->click();
            break;
        case 'O':
            c.get<QLineEdit>("lineEditHighOTP")->setText("95");
            c.get<QPushButton>("btnOTPWrite")->click();
            break;
        case 'R':
            c.get<QPushButton>("btnOTPRead")->click();
            break;
        case 'C':
            c.get<QComboBox>("ComBoxChannel")->setCurrentIndex(0);
            c.get<QLineEdit>("lineEditCurrent")->setText("1500");
            c.get<QPushButton>("btnCurrentPrgrammingWrite")->click();
            break;
        case 'L': {
            // The add-on dialog's CLO write, on the window's port.
            addon = std::make_unique<WindowExtraFunctions>(c.window->currentSerial());
            addon->show();
            addon->findChild<QPushButton*>("btnWriteCLO")->click();
            break;
        }
        case 'D': {
            const int level = 10 + 17 * dimLevels.size();
            dimLevels << level;
            c.get<QSpinBox>("spinDimminglevel")->setValue(level);
            c.get<QPushButton>("btnDimming")->click();
            break;
        }
        }
    }

    // The sequences the operation sends, in its order.
    QList<Frames> sequences(QChar op) const
    {
        QList<Frames> s;
        switch (op.unicode()) {
        case 'A':
            s << writeSequenceFrames(8, 4, 1);
            break;
        case 'P':
            s << writeSequenceFrames(201, 6, 1);
            break;
        case 'O':
            s << writeSequenceFrames(4, 11, 95) << writeSequenceFrames(4, 13, 105);
            break;
        case 'R':
            s << readSequenceFrames(4, 11);
            break;
        case 'C':
            s << Frames{kRecall};
            for (int loc : {4, 5, 7, 8, 10, 11})
                s << writeSequenceFrames(3, loc, loc % 3 == 1 ? 0x05 : 0xDC);
            break;
        }
        return s;
    }
};

// Cuts the frame log into whole sequences: the memory sequences, single
// window frames (DAPC, RECALL MAX LEVEL). False when a frame belongs to no
// whole sequence, that is when two sequences mixed.
bool cutIntoSequences(const Frames& log, QList<Frames>& out)
{
    out.clear();
    int i = 0;
    while (i < log.size()) {
        const QByteArray& f = log[i];
        if (isDapc(f) || f == kRecall) {
            out << Frames{f};
            ++i;
            continue;
        }
        if (f.size() != 3 || quint8(f[0]) != 0xC3 || i + 2 >= log.size())
            return false;
        const int bank = quint8(f[1]);
        const Frames read = readSequenceFrames(bank, quint8(log[i + 1][1]));
        if (log.mid(i, 3) == read) {
            out << read;
            i += 3;
            continue;
        }
        if (i + 8 >= log.size())
            return false;
        const Frames write =
            writeSequenceFrames(bank, quint8(log[i + 5][1]), quint8(log[i + 8][1]));
        if (log.mid(i, 9) != write)
            return false;
        out << write;
        i += 9;
    }
    return true;
}
} // namespace

class TestPortSharing : public QObject
{
    Q_OBJECT
private slots:
    void storm_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("address, power, OTP write, OTP read, current") << "APORC";
        QTest::newRow("current first") << "CAPOR";
        QTest::newRow("dimming during a current write") << "CDDADPDD";
        QTest::newRow("dimming during a CLO write") << "LDDCDD";
    }

    // Pressed one after the other without waiting: everything is done, in
    // press order, whole, and nothing is taken for a lost connection.
    void storm()
    {
        QFETCH(QString, order);
        ConnectedWindow c(ConnectedWindow::Pace::Real); // replies have their full 0.1 s
        QVERIFY(c.waitConnected());
        ModalAnswerer answerer;
        c.tool.clearLog();
        Storm storm{c, nullptr, {}};
        for (QChar op : order) {
            storm.press(op);
            QTest::qWait(100);
        }

        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const char* b : {"btnAddressModeWrite", "btnDALIPowerWrite", "btnOTPWrite",
                                      "btnOTPRead", "btnCurrentPrgrammingWrite"})
                    if (!c.get<QPushButton>(b)->isEnabled())
                        return false;
                return !storm.addon ||
                       storm.addon->findChild<QPushButton*>("btnWriteCLO")->text() == "Write";
            }(),
            60000);
        QVERIFY(WorkerThread::waitForAll(5000));
        QTest::qWait(200); // a last dimming level still on its way

        QVERIFY2(answerer.texts.isEmpty(), qPrintable(answerer.texts.join('|')));
        QVERIFY(c.get<QPushButton>("btnState")->isEnabled()); // the lamp stays green
        QVERIFY(c.window->currentSerial()->isOpen());

        const Frames log = toolFrames(c.tool);
        QList<Frames> cut;
        if (!cutIntoSequences(log, cut)) {
            QStringList hex;
            for (const QByteArray& f : log)
                hex << QString::fromLatin1(f.toHex());
            QFAIL(qPrintable("sequences interleaved: " + hex.join(' ')));
        }

        // Each operation's first sequence comes in press order; then all of
        // its sequences are there, in their order.
        int from = 0;
        for (QChar op : order) {
            if (op == 'D' || op == 'L')
                continue;
            const QList<Frames> own = storm.sequences(op);
            const int first = cut.indexOf(own.first(), from);
            QVERIFY2(first >= 0, qPrintable(QString("operation %1 out of order").arg(op)));
            from = first + 1;
            int at = first;
            for (const Frames& s : own) {
                at = cut.indexOf(s, at);
                QVERIFY2(at >= 0, qPrintable(QString("operation %1 incomplete").arg(op)));
            }
        }

        if (order.contains('C')) {
            // RECALL MAX LEVEL a full second before the first bank-3 frame.
            const QVector<SimFrame> frames = c.tool.frameLog();
            int recall = -1, bank3 = -1;
            for (int i = 0; i < frames.size(); ++i) {
                if (recall < 0 && frames[i].bytes == kRecall)
                    recall = i;
                if (bank3 < 0 && frames[i].bytes == frame3(0xC3, 3, 1))
                    bank3 = i;
            }
            QVERIFY(recall >= 0 && bank3 > recall);
            const qint64 gap = frames[bank3].atMs - frames[recall].atMs;
            // (the simulator stamps a frame when it reads it: a few ms of leeway)
            QVERIFY2(gap >= 1000 - 10, qPrintable(QString::number(gap)));
            for (int loc : {4, 7, 10})
                QCOMPARE(c.memory(3, loc), 0x05);
            for (int loc : {5, 8, 11})
                QCOMPARE(c.memory(3, loc), 0xDC);
            QCOMPARE(c.get<QPushButton>("btnCurrentPrgrammingWrite")->text(), QString("Write"));
        }
        if (order.contains('A'))
            QCOMPARE(c.memory(8, 4), 1);
        if (order.contains('P'))
            QCOMPARE(c.memory(201, 6), 1);
        if (order.contains('O')) {
            QCOMPARE(c.memory(4, 11), 95);
            QCOMPARE(c.memory(4, 13), 105);
        }
        if (order.contains('R'))
            QCOMPARE(c.get<QLineEdit>("lineEditHighOTP")->text(), QString("95"));
        if (!storm.dimLevels.isEmpty()) {
            // The output follows the last press: a level still waiting gave
            // way to a newer one, and the last one is never dropped.
            Frames dapc;
            for (const QByteArray& f : log)
                if (isDapc(f))
                    dapc << f;
            QVERIFY(!dapc.isEmpty());
            QVERIFY(dapc.size() <= storm.dimLevels.size());
            QCOMPARE(dapc.last(), frame3(0xFE, storm.dimLevels.last(), 1));
        }
        if (storm.addon) {
            // The CLO write went whole: sixteen write sequences to bank 5.
            int cloWrites = 0;
            for (const Frames& s : cut)
                cloWrites += s.size() == 9 && s.first() == frame3(0xC3, 5, 1);
            QCOMPARE(cloWrites, 16);
            storm.addon.reset();
        }
    }

    // The port goes away while operations are queued: the running one and
    // every queued one fail with their own texts, and the window turns
    // Disconnected once.
    void portVanishingFailsEveryQueuedOperation()
    {
        ConnectedWindow c(ConnectedWindow::Pace::Real);
        QVERIFY(c.waitConnected());
        ModalAnswerer answerer;
        StatusRecorder statuses(c.get<QLabel>("labelStatus"));
        c.tool.clearLog();
        SimFault gone; // the tool goes at the third frame of the address mode write
        gone.kind = SimFault::Vanish;
        gone.match = SimFault::nth(2);
        c.tool.addFault(gone);
        Storm storm{c, nullptr, {}};
        for (QChar op : QString("APORC"))
            storm.press(op);
        QTRY_VERIFY_WITH_TIMEOUT(c.tool.vanished(), 5000);
        c.ports.set({});

        QTRY_COMPARE_WITH_TIMEOUT(answerer.texts, QStringList{"Connection has been lost!"}, 10000);
        QVERIFY(WorkerThread::waitForAll(5000));
        QTRY_COMPARE(c.get<QPushButton>("btnCurrentPrgrammingWrite")->text(), QString("Write"));
        QTest::qWait(300);
        for (const char* text : {"Write address mode failed.", "Write failed.", "Write failed",
                                 "Read failed", "Connection has been lost!"})
            QVERIFY2(statuses.texts.contains(text),
                     qPrintable(statuses.texts.join(QLatin1Char('|'))));
        // Disconnected for good: no reconnection, one lost-connection message.
        const int lost = statuses.texts.indexOf("Disconnected");
        QVERIFY(lost > 0);
        QVERIFY(statuses.texts.lastIndexOf("Connected") < lost);
        QVERIFY(!statuses.texts.contains("Current program failed")); // no current written
        QVERIFY(!c.get<QPushButton>("btnState")->isEnabled());
        for (const SimFrame& f : c.tool.frameLog())
            QVERIFY(f.bytes != kRecall);
    }

    // The window goes while one operation runs and others wait: the waiting
    // ones never start, nothing reaches the wire once the port is closed, and
    // no worker outlives the window with its port object.
    void destroyingTheWindowEndsItsOperations()
    {
        ConnectedWindow c(ConnectedWindow::Pace::Real);
        QVERIFY(c.waitConnected());
        const std::weak_ptr<SerialLink> port = c.window->currentSerial();
        c.tool.clearLog();
        Storm storm{c, nullptr, {}};
        for (QChar op : QString("AOCRD"))
            storm.press(op);
        QVERIFY(c.tool.waitForFrames(2, 5000)); // the address mode write runs
        QElapsedTimer t;
        t.start();
        c.window.reset();
        QVERIFY2(t.elapsed() < 100 + 500, qPrintable(QString::number(t.elapsed())));
        QVERIFY(port.expired());
        const int sent = c.tool.frameLog().size();
        QVERIFY(sent < 9); // the running write stopped
        QTest::qWait(300);
        QCOMPARE(c.tool.frameLog().size(), sent);
        QVERIFY(WorkerThread::waitForAll(0));
    }
};

QTEST_MAIN(TestPortSharing)
#include "tst_portsharing.moc"

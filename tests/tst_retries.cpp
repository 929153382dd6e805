// Retries of the location transfers, on the simulated tool and driver: a
// location that fails once is tried again and the transfer ends right (with
// no retries allowed it fails there); a burst starts again from a known
// state; a collision on a broadcast is never tried again.
#include "protocol/dali/driveridentity.h"
#include "protocol/dali/memoryaccess.h"
#include "protocol/dali/memoryburst.h"
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/link/frametrace.h"
#include "sim/simbus.h"
#include "sim/simfaultrule.h"
#include "support/fulldocument.h"
#include "support/testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QVector<MemoryWrite> fullWrites()
{
    const driverconfig::ReadResult r = driverconfig::parseDocument(kFullDocument);
    return r.ok() ? driverconfig::documentWrites(r.config) : QVector<MemoryWrite>();
}

// The memory frame (WRITE or READ MEMORY LOCATION) at the cell that got no
// clean reply: the index of the first such frame in the log, or -1.
int firstFrameAt(const QVector<SimFrame>& log, bool write, const MemoryCell& cell)
{
    for (int i = 0; i < log.size(); ++i) {
        const SimFrame& f = log.at(i);
        const bool kind = write ? quint8(f.bytes[0]) == 0xC7 : quint8(f.bytes[1]) == 0xC5;
        if (kind && f.dtr1 == cell.bank && f.dtr0 == cell.location)
            return i;
    }
    return -1;
}

// The "note" lines of a trace file.
QStringList traceNotes(const QString& path)
{
    QFile f(path);
    QStringList notes;
    if (!f.open(QIODevice::ReadOnly))
        return notes;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("direction").toString() == QLatin1String("note"))
            notes << o.value("meaning").toString();
    }
    return notes;
}

const MemoryCell kGlitch{5, 13}; // in the middle of bank 5's run

} // namespace

class TestRetries : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    // One location fails once (sim fault rule `x1`): with two retries the
    // transfer ends right with one retry counted and noted in the trace; with
    // none it fails at that location. A burst tries it again from a known
    // state: a write from its bank unlocked anew and DTR0 set to it, a read
    // from DTR1 and DTR0 sent anew.
    void oneFailedLocationIsTriedAgain_data()
    {
        QTest::addColumn<bool>("burst");
        QTest::addColumn<QString>("operation"); // read, write, verify
        QTest::addColumn<QString>("kind");      // the fault rule's KIND
        QTest::addColumn<int>("status");        // the status of the failure without retries
        for (const bool burst : {false, true}) {
            const char* mode = burst ? "burst" : "per location";
            QTest::addRow("%s read, silent", mode) << burst << "read"
                                                   << "silent" << 5;
            // The per-location read passes the tool's status on; so does a burst.
            QTest::addRow("%s read, status 3", mode) << burst << "read"
                                                     << "status=3" << 3;
            QTest::addRow("%s write, silent", mode) << burst << "write"
                                                    << "silent" << 5;
            QTest::addRow("%s write, status 3", mode) << burst << "write"
                                                      << "status=3" << 5;
            QTest::addRow("%s write, wrong echo", mode) << burst << "write"
                                                        << "answer=99" << 5;
            QTest::addRow("%s verification read, silent", mode) << burst << "verify"
                                                                << "silent" << 5;
        }
    }
    void oneFailedLocationIsTriedAgain()
    {
        QFETCH(bool, burst);
        QFETCH(QString, operation);
        QFETCH(QString, kind);
        QFETCH(int, status);
        const QVector<MemoryWrite> writes = fullWrites();
        const driverops::ReadBack back = driverops::readBackOf(writes);
        const driverops::AccessMode mode =
            burst ? driverops::AccessMode::Burst : driverops::AccessMode::PerLocation;
        const bool writing = operation == QLatin1String("write");
        const QString rule = QStringLiteral("%1@%2:%3:%4x1")
                                 .arg(kind, writing ? "write" : "read")
                                 .arg(kGlitch.bank)
                                 .arg(kGlitch.location);

        for (const int retries : {2, 0}) {
            SimLink sim;
            QVERIFY(sim.ok());
            if (operation != QLatin1String("write")) // the driver holds the document already
                QVERIFY(driverops::writeCells(*sim.port, writes).ok());
            const auto fault = parseFaultRule(rule);
            QVERIFY(fault);
            sim.server.addFault(*fault);
            sim.server.clearLog();
            const QString tracePath = m_dir.filePath(
                QStringLiteral("%1-%2.trace").arg(QTest::currentDataTag()).arg(retries));
            sim.port->setTrace(FrameTrace::open(tracePath));
            driverops::Control control;
            control.retries = retries;

            driverops::TransferResult r;
            QVector<driverops::Difference> differences;
            if (operation == QLatin1String("read")) {
                r = driverops::readCellsOfOne(mode, *sim.port, driverconfig::readCells(), control);
            } else if (writing) {
                r = driverops::writeCells(mode, *sim.port, writes, control);
            } else {
                const driverops::VerifyResult v =
                    driverops::verifyWrites(mode, *sim.port, writes, control);
                r = v.transfer;
                differences = v.differences;
            }

            if (retries == 0) {
                QCOMPARE(int(r.outcome), int(driverops::TransferResult::Failed));
                QCOMPARE(r.failedCell, kGlitch);
                QCOMPARE(r.status, status);
                QCOMPARE(r.attempts, 1);
                QCOMPARE(r.retries, 0);
                QVERIFY(traceNotes(tracePath).isEmpty());
                continue;
            }
            QVERIFY2(r.ok(), qPrintable(driverops::statusText(r.status)));
            QCOMPARE(r.retries, 1);
            QVERIFY(differences.isEmpty());
            const int held = sim.server.withDriver(
                [](SimDriver& d) { return d.memory(kGlitch.bank, kGlitch.location); });
            QCOMPARE(held, back.expected.value(kGlitch));
            if (!writing)
                QCOMPARE(r.values.value(kGlitch), held);
            const QStringList notes = traceNotes(tracePath);
            QCOMPARE(notes.size(), 1);
            QVERIFY2(notes.first().startsWith(QStringLiteral("retry 1 of 2: %1 of bank 5 "
                                                             "location 13 (")
                                                  .arg(writing ? "write" : "read")),
                     qPrintable(notes.first()));

            // What follows the failed frame: whether several drivers answer
            // (a broadcast), then the per-location sequence again, or the
            // burst from a known state.
            const QVector<SimFrame> log = sim.server.frameLog();
            const int at = firstFrameAt(log, writing, kGlitch);
            QVERIFY(at >= 0);
            const QList<QByteArray> after = sim.toolFrames().mid(at + 1);
            const int value = back.expected.value(kGlitch);
            QList<QByteArray> again{frame3(0xFF, 0x91, 3)};
            if (writing && burst)
                again += {frame3(0xC3, 5, 1),    frame3(0xA3, 2, 1),    frame3(0xFF, 0x81, 2),
                          frame3(0xFF, 0x81, 1), frame3(0xC7, 0x55, 3), frame3(0xA3, 13, 1),
                          frame3(0xC7, value, 3)};
            else if (writing)
                again += writeSequenceFrames(5, 13, value);
            else
                again += readSequenceFrames(5, 13);
            QCOMPARE(after.mid(0, again.size()), again);
        }
    }

    // The identity's burst of bank 0 tries a failed location again too, and
    // reads the rest of the bank location by location: right also on a
    // driver that keeps DTR0, which the part read in the burst tells.
    void identityBurstTriesAgain_data()
    {
        QTest::addColumn<bool>("steps");
        QTest::newRow("moves DTR0 on") << true;
        QTest::newRow("keeps DTR0") << false;
    }
    void identityBurstTriesAgain()
    {
        QFETCH(bool, steps);
        SimLink sim;
        QVERIFY(sim.ok());
        sim.server.withDriver([steps](SimDriver& d) {
            d.setStepsDtr0(steps);
            d.setGtin(4006584012345ull);
            d.setIdentificationNumber(0x0102030405060708ull);
            return 0;
        });
        sim.server.addFault(*parseFaultRule(QStringLiteral("silent@read:0:12x1")));
        driverops::Control control;
        control.retries = 2;
        const driverops::IdentityRead id =
            driverops::readIdentity(*sim.port, {}, driverops::AccessMode::Burst, control);
        QVERIFY(id.ok());
        QCOMPARE(id.transfer.retries, 1);
        QCOMPARE(id.bank.gtin, 4006584012345ull);
        QCOMPARE(id.bank.identificationNumber, 0x0102030405060708ull);
        QCOMPARE(id.bank.firmwareMajor, 1);
        QCOMPARE(id.bank.firmwareMinor, 2);
        QCOMPARE(id.transfer.dtr0Stays, !steps);
    }

    // Several drivers answering a broadcast collide every time: the failed
    // location is not tried again, one presence query tells why.
    void collisionOnABroadcastIsNotTriedAgain_data()
    {
        QTest::addColumn<bool>("burst");
        QTest::newRow("per location") << false;
        QTest::newRow("burst") << true;
    }
    void collisionOnABroadcastIsNotTriedAgain()
    {
        QFETCH(bool, burst);
        SimLink sim(makeSimDrivers({3, 12}));
        QVERIFY(sim.ok());
        driverops::Control control;
        control.retries = 2;
        const driverops::TransferResult r = driverops::writeCells(
            burst ? driverops::AccessMode::Burst : driverops::AccessMode::PerLocation, *sim.port,
            fullWrites(), control);
        QCOMPARE(int(r.outcome), int(driverops::TransferResult::Failed));
        QVERIFY(r.severalDrivers);
        QCOMPARE(r.retries, 0);
        QCOMPARE(r.done, 0);
        // The unlock, whose echo both drivers sent, went out once.
        const QList<QByteArray> frames = sim.toolFrames();
        QCOMPARE(frames.count(frame3(0xC7, 0x55, 3)), 1);
        QCOMPARE(frames.count(frame3(0xFF, 0x91, 3)), 1);
    }

    // A port that fails is never tried again.
    void portFailureIsNotTriedAgain()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        SimFault vanish;
        vanish.kind = SimFault::Vanish;
        vanish.match = SimFault::writeTo(kGlitch.bank, kGlitch.location);
        sim.server.addFault(vanish);
        driverops::Control control;
        control.retries = 2;
        const driverops::TransferResult r =
            driverops::writeCells(driverops::AccessMode::Burst, *sim.port, fullWrites(), control);
        QCOMPARE(int(r.outcome), int(driverops::TransferResult::Failed));
        QCOMPARE(r.status, memstatus::kPortError);
        QCOMPARE(r.retries, 0);
    }
};

QTEST_GUILESS_MAIN(TestRetries)
#include "tst_retries.moc"

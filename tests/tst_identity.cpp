// The driver's identity against the simulated driver: memory bank 0 and the
// three queries, location by location and in a burst, drivers without bank 0
// or of the kind that keeps DTR0, nobody or several at the target; the
// fields and file names made of it; bank 0 read only in the simulator.
#include "protocol/dali/driveridentity.h"
#include "protocol/dali/memoryaccess.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/driverconfig/identityfields.h"
#include "sim/simbus.h"
#include "support/testsupport.h"

#include <QtTest>

namespace {

using driverops::IdentityRead;

constexpr quint64 kGtin = 7612345678904ull;
constexpr quint64 kSerial = 0xFEDCBA9876543210ull; // 18364758544493064720: above 2^63

// A driver with a GTIN and identification number of its own, firmware 3.17
// and an IEC 62386-103 version 2.1.
std::shared_ptr<SimDriver> knownDriver(int shortAddress = 0)
{
    auto d = std::make_shared<SimDriver>();
    d->setShortAddress(shortAddress);
    d->setGtin(kGtin);
    d->setIdentificationNumber(kSerial);
    d->setMemory(0, 0x09, 3);
    d->setMemory(0, 0x0A, 17);
    d->setMemory(0, 0x17, (2 << 2) | 1);
    d->setPhysicalMinimum(85);
    return d;
}

QList<QByteArray> queries(int command)
{
    return {frame3(command, 0x99, 3), frame3(command, 0x9A, 3), frame3(command, 0x97, 3)};
}

QMap<QString, QString> texts(const IdentityRead& r)
{
    QMap<QString, QString> m;
    for (const driverconfig::IdentityField& f : driverconfig::identityFields(r))
        m.insert(f.key, f.text);
    return m;
}

} // namespace

class TestIdentity : public QObject
{
    Q_OBJECT

private slots:
    // Every field from bank 0 and the queries, and exactly the frames the
    // mode sends: a broadcast asks first whether one driver answers.
    void identityOfAKnownDriver_data()
    {
        QTest::addColumn<bool>("burst");
        QTest::addColumn<int>("address");
        QTest::newRow("per location, broadcast") << false << -1;
        QTest::newRow("per location, address 7") << false << 7;
        QTest::newRow("burst, broadcast") << true << -1;
        QTest::newRow("burst, address 7") << true << 7;
    }
    void identityOfAKnownDriver()
    {
        QFETCH(bool, burst);
        QFETCH(int, address);
        SimLink sim({knownDriver(address < 0 ? 0 : address)});
        QVERIFY(sim.ok());
        const DaliTarget target = DaliTarget::shortAddress(address);
        const IdentityRead r = driverops::readIdentity(*sim.port, target,
                                                       burst ? driverops::AccessMode::Burst
                                                             : driverops::AccessMode::PerLocation);
        QVERIFY(r.ok());
        QVERIFY(!r.transfer.dtr0Stays);
        QCOMPARE(r.bank.gtin, kGtin);
        QCOMPARE(r.bank.identificationNumber, kSerial);
        const QMap<QString, QString> t = texts(r);
        QCOMPARE(t.value("gtin"), QString("7612345678904"));
        QCOMPARE(t.value("identification_number"), QString("18364758544493064720"));
        QCOMPARE(t.value("firmware_version"), QString("3.17"));
        QCOMPARE(t.value("hardware_version"), QString("1.0"));
        QCOMPARE(t.value("last_memory_bank"), QString("201"));
        QCOMPARE(t.value("iec62386_101_version"), QString("2.0"));
        QCOMPARE(t.value("iec62386_103_version"), QString("2.1"));
        QCOMPARE(t.value("control_gear_units"), QString("1"));
        QCOMPARE(t.value("device_type"), QString("6"));
        QCOMPARE(t.value("physical_minimum"), QString("85"));
        QCOMPARE(t.value("version_number"), QString("2.0"));

        const int command = target.commandByte();
        QList<QByteArray> expected;
        if (target.isBroadcast())
            expected << frame3(0xFF, 0x91, 3);
        if (burst) {
            expected << frame3(0xC3, 0, 1) << frame3(0xA3, 2, 1);
            for (int i = 0; i < 25; ++i)
                expected << frame3(command, 0xC5, 3);
        } else {
            for (int location = 2; location <= 0x1A; ++location) {
                QList<QByteArray> read = readSequenceFrames(0, location);
                read.last() = frame3(command, 0xC5, 3);
                expected << read;
            }
        }
        // QUERY VERSION NUMBER only repeats bank 0's location 0x16: not asked.
        expected << queries(command).mid(0, 2);
        QCOMPARE(sim.toolFrames(), expected);
    }

    // A driver that keeps DTR0 answers location 2 throughout a burst: bank 0
    // is read again location by location and comes out right, without a
    // QUERY CONTENT DTR0.
    void burstOnADriverThatKeepsDtr0()
    {
        auto d = knownDriver();
        d->setStepsDtr0(false);
        SimLink sim({d});
        QVERIFY(sim.ok());
        const IdentityRead r = driverops::readIdentity(*sim.port, DaliTarget::shortAddress(0),
                                                       driverops::AccessMode::Burst);
        QVERIFY(r.ok());
        QVERIFY(r.transfer.dtr0Stays);
        QCOMPARE(r.bank.gtin, kGtin);
        QCOMPARE(r.bank.identificationNumber, kSerial);
        QCOMPARE(r.bank.unitIndex, 0);
        const QList<QByteArray> frames = sim.toolFrames();
        QCOMPARE(frames.count(frame3(0x01, 0x98, 3)), 0);
        QCOMPARE(frames.count(frame3(0x01, 0xC5, 3)), 25 + 24);
    }

    // No identity is ever made up: without bank 0 the queries still answer;
    // nobody at the address, several on the bus, and a bank 0 that fails half
    // way give none, and nothing more is sent.
    void driversWithoutAnIdentity_data()
    {
        QTest::addColumn<QVector<int>>("bus"); // short addresses
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("noBank0");
        QTest::addColumn<int>("silentAt"); // a bank 0 location that does not answer, or -1
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QList<QByteArray>>("frames");
        const QList<QByteArray> first = readSequenceFrames(0, 2);
        QList<QByteArray> at4 = first;
        at4.last() = frame3(9, 0xC5, 3);
        QTest::newRow("no bank 0, address 4")
            << QVector<int>{4} << 4 << true << -1 << int(IdentityRead::NoBank0)
            << "the driver has no identity: it does not answer memory bank 0"
            << (at4 + QList<QByteArray>{frame3(9, 0x91, 3)} + queries(9));
        QTest::newRow("no bank 0, broadcast")
            << QVector<int>{4} << -1 << true << -1 << int(IdentityRead::NoBank0)
            << "the driver has no identity: it does not answer memory bank 0"
            << (QList<QByteArray>{frame3(0xFF, 0x91, 3)} + first + queries(0xFF));
        QList<QByteArray> at9 = first;
        at9.last() = frame3(19, 0xC5, 3);
        QTest::newRow("nobody at address 9")
            << QVector<int>{4} << 9 << false << -1 << int(IdentityRead::NoDriver)
            << "no driver answers at address 9" << (at9 + QList<QByteArray>{frame3(19, 0x91, 3)});
        QTest::newRow("several on the bus")
            << QVector<int>{3, 12} << -1 << false << -1 << int(IdentityRead::SeveralDrivers)
            << "several drivers answer at once: the identity of one needs its short address"
            << QList<QByteArray>{frame3(0xFF, 0x91, 3)};
        QList<QByteArray> upTo11;
        for (int location = 2; location <= 11; ++location) {
            QList<QByteArray> read = readSequenceFrames(0, location);
            read.last() = frame3(9, 0xC5, 3);
            upTo11 << read;
        }
        QTest::newRow("bank 0 silent at location 11")
            << QVector<int>{4} << 4 << false << 11 << int(IdentityRead::Failed)
            << "the driver's identity is not known: memory bank 0 could not be read at location "
               "11 (no reply, a failing reply or a value not echoed)"
            << upTo11;
    }
    void driversWithoutAnIdentity()
    {
        QFETCH(QVector<int>, bus);
        QFETCH(int, address);
        QFETCH(bool, noBank0);
        QFETCH(int, silentAt);
        QFETCH(int, outcome);
        QFETCH(QString, why);
        QFETCH(QList<QByteArray>, frames);
        auto drivers = makeSimDrivers(bus);
        if (noBank0)
            drivers.first()->removeBank(0);
        SimLink sim(drivers);
        QVERIFY(sim.ok());
        if (silentAt >= 0)
            sim.server.addFault({SimFault::NoReply, 0, {}, 1, SimFault::readOf(0, silentAt)});
        const DaliTarget target = DaliTarget::shortAddress(address);
        const IdentityRead r = driverops::readIdentity(*sim.port, target);
        QCOMPARE(int(r.outcome), outcome);
        QCOMPARE(driverops::identityFailureText(r, target), why);
        QCOMPARE(sim.toolFrames(), frames);
        QVERIFY(driverconfig::identityGroup(r).isEmpty());
        QVERIFY(driverconfig::unitSummary(r).isEmpty());
        const QMap<QString, QString> t = texts(r);
        QCOMPARE(t.value("gtin"), QString("unknown"));
        QCOMPARE(t.value("device_type"), noBank0 ? QString("6") : QString("unknown"));
    }

    // Bank 0 takes no write, not even after 0x55 at its location 2.
    void simulatedBank0IsReadOnly()
    {
        SimLink sim;
        QVERIFY(sim.ok());
        for (const int location : {2, 3, 0x0B}) {
            const driverops::MemoryResult w =
                driverops::writeLocation(*sim.port, 0, location, 0x55);
            QCOMPARE(w.status(), int(memstatus::kNoReply));
        }
        const IdentityRead r = driverops::readIdentity(*sim.port);
        QVERIFY(r.ok());
        QCOMPARE(r.bank.lastBank, 201);
        QCOMPARE(r.bank.gtin, SimDriver::kDefaultGtin);
        QCOMPARE(r.bank.identificationNumber, quint64(1));
    }

    // File names: GTIN and identification number with at least eight digits,
    // else "port-" and the port made safe, never a bare port name.
    void documentFileNames_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<quint64>("serial");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("stem");
        QTest::newRow("identity") << true << quint64(1) << "/dev/ttyUSB0"
                                  << "4006584012345-00000001";
        QTest::newRow("long number") << true << kSerial << "COM5"
                                     << "4006584012345-18364758544493064720";
        QTest::newRow("device path") << false << quint64(0) << "/dev/ttyUSB0"
                                     << "port-dev_ttyUSB0";
        QTest::newRow("windows port") << false << quint64(0) << "COM5"
                                      << "port-COM5";
        QTest::newRow("windows device path") << false << quint64(0) << "\\\\.\\COM10"
                                             << "port-COM10";
    }
    void documentFileNames()
    {
        QFETCH(bool, known);
        QFETCH(quint64, serial);
        QFETCH(QString, port);
        QFETCH(QString, stem);
        IdentityRead r;
        if (known) {
            r.outcome = IdentityRead::Read;
            r.bank.gtin = SimDriver::kDefaultGtin;
            r.bank.identificationNumber = serial;
        }
        QCOMPARE(driverconfig::documentFileStem(&r, port), stem);
    }

    // A document read from a driver carries its identity: the reader takes
    // it and writes none of it; an identity that is no object is an error,
    // and one alone is no setting.
    void documentIdentityIsIgnored()
    {
        const driverconfig::ReadResult withIdentity = driverconfig::parseDocument(
            R"({"format": "novira-driver-config", "version": 1, "ntcTriggerPoint": 95,
                "identity": {"gtin": "4006584012345", "identificationNumber": "1"}})");
        QVERIFY2(withIdentity.ok(), qPrintable(withIdentity.errors.join('\n')));
        QCOMPARE(withIdentity.config.ntcTriggerPoint, std::optional<int>(95));
        QCOMPARE(driverconfig::parseDocument(R"({"format": "novira-driver-config", "version": 1,
                     "ntcTriggerPoint": 95, "identity": 7})")
                     .errors,
                 QStringList{"identity: expected an object, found a number"});
        QCOMPARE(driverconfig::parseDocument(R"({"format": "novira-driver-config", "version": 1,
                     "identity": {"gtin": "1"}})")
                     .errors,
                 QStringList{"(document): the document holds no setting"});
    }
};

QTEST_GUILESS_MAIN(TestIdentity)
#include "tst_identity.moc"

// The simulated driver's bootloader, driven frame by frame (no port): the
// device model the firmware tests rely on.
#include "protocol/firmwareupdate/bootloaderframes.h"
#include "sim/simbootloader.h"
#include "sim/simdriver.h"

#include <QtTest>

using namespace bootloader;
using Mode = SimFlashBootloader::Mode;

namespace {
// Packs three ints into one three-byte frame. The char casts keep only the low eight bits, so 0xC3
// goes out as that bit pattern even where char is signed.
QByteArray toolFrame(int a, int b, int c)
{
    QByteArray f;
    f.append(char(a)).append(char(b)).append(char(c));
    return f;
}

// The tool frames of one memory write, as the write worker sends them.
void writeMemory(SimDriver& d, int bank, int location, int value)
{
    // Order matters: bank travels in the first frame, location in the sixth and value in the
    // ninth. The last four frames repeat the shape of the four before them, with location in place
    // of 2 and value in place of 0x55.
    const int frames[][3] = {{0xC3, bank, 1}, {0xA3, 2, 1},    {0xFF, 0x81, 2},
                             {0xFF, 0x81, 1}, {0xC7, 0x55, 3}, {0xA3, location, 1},
                             {0xFF, 0x81, 2}, {0xFF, 0x81, 1}, {0xC7, value, 3}};
    for (const auto& f : frames)
        d.handleToolFrame(toolFrame(f[0], f[1], f[2]));
}

SimFlashBootloader* bootloaderOf(SimDriver& d)
{
    // Null when the driver holds some other kind of bootloader, so callers check the result before
    // using it.
    return dynamic_cast<SimFlashBootloader*>(d.bootloader());
}

bool ok(const QByteArray& reply)
{
    // The size is tested first because a silent device gives an empty reply, which has no first
    // byte to read. Silence therefore counts as not ok, just like a refusal.
    return reply.size() == 5 && quint8(reply[0]) == 1;
}
} // namespace

// Each test builds its own simulated device, so no state passes between them. Only the entry test
// goes through SimDriver and the tool frames; the others drive SimFlashBootloader directly and
// reach the mode they need with setMode or powerCycle.
class TestFirmwareSim : public QObject
{
    Q_OBJECT
private slots:
    void entersOnTheRequestValueOnly_data();
    void entersOnTheRequestValueOnly();
    void powerUpWindowTakesOnlyEnter();
    void erasesAndWritesBlocksWithTheirSum();
    void keepsInformationWordsAndExits();
    void aBootloaderLeftErasedDoesNotComeBack();
    void faults();
};

void TestFirmwareSim::entersOnTheRequestValueOnly_data()
{
    QTest::addColumn<int>("bank");
    QTest::addColumn<int>("location");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("enters");
    QTest::newRow("request value") << 8 << 8 << kBootloaderRequestValue << true;
    // This row and the next each change one field of the accepted write, so a wrong entry points
    // at the field that was ignored.
    QTest::newRow("another value") << 8 << 8 << 0x55 << false;
    QTest::newRow("another location") << 8 << 4 << kBootloaderRequestValue << false;
}

void TestFirmwareSim::entersOnTheRequestValueOnly()
{
    QFETCH(int, bank);
    QFETCH(int, location);
    QFETCH(int, value);
    QFETCH(bool, enters);
    SimDriver d;
    SimFlashBootloader* bl = bootloaderOf(d);
    QVERIFY(bl);
    QCOMPARE(bl->mode(), Mode::Application);
    QVERIFY(bl->handleFrame(CMDCheckMode()).isEmpty()); // the application does not answer
    writeMemory(d, bank, location, value);
    QCOMPARE(bl->mode(), enters ? Mode::Bootloader : Mode::Application);
    // The same frame that got no answer before the write must now be answered exactly when the
    // mode changed.
    QCOMPARE(ok(bl->handleFrame(CMDCheckMode())), enters);
}

void TestFirmwareSim::powerUpWindowTakesOnlyEnter()
{
    SimFlashBootloader bl;
    bl.powerCycle();
    QCOMPARE(bl.mode(), Mode::PowerUp);
    QVERIFY(ok(bl.handleFrame(CMDEnterBL())));
    QCOMPARE(bl.mode(), Mode::Bootloader);

    bl.powerCycle();
    // One frame other than the enter command is enough to end the window, and that frame itself
    // gets no reply.
    QVERIFY(bl.handleFrame(CMDCheckMode()).isEmpty()); // too late: the application starts
    QCOMPARE(bl.mode(), Mode::Application);
}

void TestFirmwareSim::erasesAndWritesBlocksWithTheirSum()
{
    SimFlashBootloader bl;
    bl.setMode(Mode::Bootloader);
    QVERIFY(!ok(bl.handleFrame(CMDDownlaodInfo(4, 10)))); // nothing erased yet
    QVERIFY(ok(bl.handleFrame(CMDEraseFlash(kRegionApplication))));
    QCOMPARE(bl.flash(kRegionApplication), QByteArray(0xB800, char(0xFF)));
    // Also shows that the bootloader region starts out with content; otherwise this check could
    // not tell an untouched region from an erased one.
    QVERIFY(bl.flash(kRegionBootloader) != QByteArray(0x1800, char(0xFF))); // untouched

    const QByteArray b1 = QByteArray::fromHex("01020304");
    QVERIFY(ok(bl.handleFrame(CMDDownlaodInfo(4, blockSum(b1)))));
    // An accepted header makes the device expect that many raw bytes, and the block that follows
    // brings the count back to zero.
    QCOMPARE(bl.pendingBlockBytes(), 4);
    QVERIFY(ok(bl.handleBlock(b1)));
    QCOMPARE(bl.pendingBlockBytes(), 0);

    // A block whose sum does not match its header is refused and not written.
    const QByteArray b2 = QByteArray::fromHex("AABB");
    // The header is accepted although its sum is off by one, because the mismatch can only show
    // once the block's bytes arrive.
    QVERIFY(ok(bl.handleFrame(CMDDownlaodInfo(2, quint16(blockSum(b2) + 1)))));
    QCOMPARE(quint8(bl.handleBlock(b2).at(0)), quint8(0));
    QVERIFY(ok(bl.handleFrame(CMDDownlaodInfo(2, blockSum(b2)))));
    QVERIFY(ok(bl.handleBlock(b2)));

    QCOMPARE(bl.written(kRegionApplication), b1 + b2);
    // AABB sits directly behind the first block, so the refused attempt did not move the write
    // position. The seventh byte is still 0xFF.
    QCOMPARE(bl.flash(kRegionApplication).left(7), QByteArray::fromHex("01020304AABBFF"));
    QCOMPARE(bl.blocksWritten(), 2);
    QVERIFY(!ok(bl.handleFrame(CMDEraseFlash(0x07))));             // no such region
    QVERIFY(!ok(bl.handleFrame(QByteArray::fromHex("FA0401FE")))); // wrong frame checksum
}

void TestFirmwareSim::keepsInformationWordsAndExits()
{
    SimFlashBootloader bl;
    bl.setMode(Mode::Bootloader);
    QVERIFY(ok(bl.handleFrame(CMDWriteInfo(0x05, 0x12, 0x34, 0x56, 0x78))));
    QVERIFY(ok(bl.handleFrame(CMDVersion(0x25, 0x03))));
    QCOMPARE(bl.information().value(0x05), QByteArray::fromHex("12345678"));
    QCOMPARE(bl.information().value(0x25), QByteArray::fromHex("03"));
    QVERIFY(ok(bl.handleFrame(CMDExitBL())));
    QCOMPARE(bl.mode(), Mode::Application);
}

void TestFirmwareSim::aBootloaderLeftErasedDoesNotComeBack()
{
    SimFlashBootloader bl;
    bl.setMode(Mode::Bootloader);
    QVERIFY(ok(bl.handleFrame(CMDEraseFlash(kRegionBootloader))));
    bl.powerCycle();
    QCOMPARE(bl.mode(), Mode::Dead);
    QVERIFY(bl.handleFrame(CMDEnterBL()).isEmpty());

    SimFlashBootloader whole;
    whole.setMode(Mode::Bootloader);
    // Same erase as above, but the version command that follows makes the device start again after
    // the power cycle.
    QVERIFY(ok(whole.handleFrame(CMDEraseFlash(kRegionBootloader))));
    QVERIFY(ok(whole.handleFrame(CMDVersion(0x24, 1))));
    whole.powerCycle();
    QCOMPARE(whole.mode(), Mode::PowerUp);
}

void TestFirmwareSim::faults()
{
    SimFlashBootloader bl;
    bl.setMode(Mode::Bootloader);
    bl.failCommand(kCmdCheckMode);
    QCOMPARE(quint8(bl.handleFrame(CMDCheckMode()).at(0)), quint8(0));
    QVERIFY(ok(bl.handleFrame(CMDCheckMode()))); // once only

    // Without an erase the headers below would be refused for that reason and the injected faults
    // would not be what is tested.
    QVERIFY(ok(bl.handleFrame(CMDEraseFlash(kRegionApplication))));
    // Headers and blocks are counted from zero: block 0 is refused after its header was accepted,
    // and header 1 gets no reply. Each block is one byte of value 1 with sum 1, so only the fault
    // can refuse it.
    bl.silenceHeader(1);
    bl.failBlock(0);
    QVERIFY(ok(bl.handleFrame(CMDDownlaodInfo(1, 1))));
    QCOMPARE(quint8(bl.handleBlock(QByteArray(1, 1)).at(0)), quint8(0));
    QVERIFY(bl.handleFrame(CMDDownlaodInfo(1, 1)).isEmpty());
    QCOMPARE(bl.pendingBlockBytes(), 0); // a lost header expects no block
    QVERIFY(bl.written(kRegionApplication).isEmpty());
}

QTEST_GUILESS_MAIN(TestFirmwareSim)
#include "tst_firmwaresim.moc"

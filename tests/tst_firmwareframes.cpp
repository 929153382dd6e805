// Bootloader frames, the reply rule, blocks, progress and information frames.
#include "protocol/firmwareupdate/bootloaderframes.h"
#include "protocol/firmwareupdate/firmwareimage.h"

#include <QtTest>

using namespace bootloader;

namespace {
// Spaces are stripped so that a frame can be written byte by byte, as in "FA 04 01 FF".
// QByteArray::fromHex skips characters that are not hex digits, so a typing slip changes the
// expected bytes instead of raising an error here.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
} // namespace

// The frame functions are called directly with bytes, with no link or simulated device behind
// them. Qt Test runs a slot ending in _data first, then calls its partner once per row.
class TestFirmwareFrames : public QObject
{
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void replyRule_data();
    void replyRule();
    void blocks_data();
    void blocks();
    void progress_data();
    void progress();
    void informationFrames_data();
    void informationFrames();
    void informationFramesNeverReadPastTheDataImage();
};

// In every row the second byte is the length of the whole frame and the last is the low byte of
// the sum of all bytes before it: FA + 04 + 04 = 0x102, so the exit frame ends in 02.
void TestFirmwareFrames::frames_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("check mode") << CMDCheckMode() << hex("FA 04 01 FF");
    QTest::newRow("exit") << CMDExitBL() << hex("FA 04 04 02");
    QTest::newRow("enter") << CMDEnterBL() << hex("FA 04 07 05");
    QTest::newRow("erase application")
        << CMDEraseFlash(kRegionApplication) << hex("FA 05 06 05 0A");
    QTest::newRow("erase bootloader") << CMDEraseFlash(kRegionBootloader) << hex("FA 05 06 04 09");
    // Size and block sum go high byte first. 512 x 255 = 130560 = 0x1FE00, of which the 16-bit sum
    // keeps FE 00.
    QTest::newRow("header of 512 x 0xFF")
        << CMDDownlaodInfo(512, blockSum(QByteArray(512, char(0xFF))))
        << hex("FA 09 03 05 02 00 FE 00 0B");
    QTest::newRow("header of a short block")
        << CMDDownlaodInfo(488, 0x1234) << hex("FA 09 03 05 01 E8 12 34 3A");
    QTest::newRow("information word")
        << CMDWriteInfo(0x05, 0x12, 0x34, 0x56, 0x78) << hex("FA 09 05 05 12 34 56 78 21");
    // The third byte is 05 here as in the information word; the length byte, 06 against 09, tells
    // the two apart.
    QTest::newRow("version byte") << CMDVersion(0x25, 0x03) << hex("FA 06 05 25 03 2D");
    // The bytes add up to 0x603, so the carry beyond one byte must be dropped, leaving 03.
    QTest::newRow("checksum wraps")
        << CMDWriteInfo(0xFF, 0xFF, 0xFF, 0xFF, 0xFF) << hex("FA 09 05 FF FF FF FF FF 03");
}

void TestFirmwareFrames::frames()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    // Compared as spaced hex text, so that a mismatch prints readable bytes.
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

// The first byte alone decides: 0x01 means success whatever follows, and a later 0x01 does not
// rescue a reply that starts with 0x00. An empty reply counts as failure.
void TestFirmwareFrames::replyRule_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::newRow("nothing") << QByteArray() << false;
    QTest::newRow("single 0x01") << hex("01") << true;
    QTest::newRow("0x01 and more") << hex("01 00 00 FF 13") << true;
    QTest::newRow("0x00 then 0x01") << hex("00 01") << false;
    QTest::newRow("0x00") << hex("00") << false;
    QTest::newRow("0xFA") << hex("FA") << false;
}

void TestFirmwareFrames::replyRule()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QCOMPARE(replySucceeded(reply), ok);
}

// Only the last block may be short, and an exact multiple of 512 gets no empty block after it:
// 47104 / 512 = 92 and 6144 / 512 = 12.
void TestFirmwareFrames::blocks_data()
{
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("1024") << 1024 << QList<int>{512, 512};
    QTest::newRow("1000") << 1000 << QList<int>{512, 488};
    QTest::newRow("1") << 1 << QList<int>{1};
    QTest::newRow("513") << 513 << QList<int>{512, 1};
    QTest::newRow("empty") << 0 << QList<int>{};
    QList<int> app, boot;
    for (int i = 0; i < 92; ++i)
        app << 512;
    for (int i = 0; i < 12; ++i)
        boot << 512;
    QTest::newRow("full application region") << 47104 << app;
    QTest::newRow("full bootloader region") << 6144 << boot;
}

void TestFirmwareFrames::blocks()
{
    QFETCH(int, imageSize);
    QFETCH(QList<int>, sizes);
    QByteArray image(imageSize, '\0');
    // Neighbouring bytes differ, so a block cut one byte too early or too late shows up in the
    // joined image.
    for (int i = 0; i < imageSize; ++i)
        image[i] = char((i * 37 + 5) & 0xFF);
    QCOMPARE(blockCount(imageSize), sizes.size());
    QByteArray joined;
    for (int i = 0; i < sizes.size(); ++i) {
        const QByteArray b = block(image, i);
        QCOMPARE(b.size(), sizes[i]);
        quint32 sum = 0;
        // char may be signed; without the cast, bytes above 0x7F would be subtracted from the sum.
        for (char c : b)
            sum += quint8(c);
        QCOMPARE(blockSum(b), quint16(sum % 65536));
        joined += b;
    }
    QCOMPARE(joined, image);
    // One index past the last block gives an empty array; for the empty image that is index 0.
    QVERIFY(block(image, sizes.size()).isEmpty());
}

// The values match 98 x (index + 1) / count, rounded with ties to even: of four blocks, the first
// gives 24.5 and becomes 24, the third 73.5 and becomes 74. The last block ends at 98, not 100.
void TestFirmwareFrames::progress_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("percents");
    QTest::newRow("one") << 1 << QList<int>{98};
    QTest::newRow("two") << 2 << QList<int>{49, 98};
    QTest::newRow("three") << 3 << QList<int>{33, 65, 98};
    QTest::newRow("four, ties to even") << 4 << QList<int>{24, 49, 74, 98};
    QTest::newRow("twelve") << 12 << QList<int>{8, 16, 24, 33, 41, 49, 57, 65, 74, 82, 90, 98};
}

void TestFirmwareFrames::progress()
{
    QFETCH(int, count);
    QFETCH(QList<int>, percents);
    QList<int> got;
    for (int i = 0; i < count; ++i)
        got << progressAfterBlock(i, count);
    QCOMPARE(got, percents);
}

// Each image type gives two words and then a version byte. The low digit of the first argument is
// 5 for the application and 4 for the bootloader, as in the region byte of the erase frames. Words
// are stored low byte first and sent high byte first, so 43, 42, 41, 40 is the word at offset 40.
void TestFirmwareFrames::informationFrames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::newRow("application") << firmwareimage::kApplicationImage
                                 << QList<QByteArray>{hex("FA 09 05 05 12 34 56 78 21"),
                                                      CMDWriteInfo(0x15, 43, 42, 41, 40),
                                                      hex("FA 06 05 25 03 2D")};
    QTest::newRow("bootloader") << firmwareimage::kBootloaderImage
                                << QList<QByteArray>{CMDWriteInfo(0x04, 59, 58, 57, 56),
                                                     CMDWriteInfo(0x14, 11, 10, 9, 8),
                                                     CMDVersion(0x24, 0x77)};
    QTest::newRow("no image") << firmwareimage::kNoImage << QList<QByteArray>{};
}

void TestFirmwareFrames::informationFrames()
{
    QFETCH(int, type);
    QFETCH(QList<QByteArray>, frames);
    // Every byte holds its own offset, except the ones the examples name.
    QByteArray data(2048, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i & 0xFF);
    // The word at offset 72, low byte first: it goes out as 12 34 56 78.
    data[72] = char(0x78);
    data[73] = char(0x56);
    data[74] = char(0x34);
    data[75] = char(0x12);
    // The version bytes: offset 32 for the application, offset 0 for the bootloader.
    data[32] = char(0x03);
    data[0] = char(0x77);
    // The namespace must be spelled out, because inside this class the bare name finds the test
    // slot.
    QCOMPARE(bootloader::informationFrames(type, data), frames);
}

// With ten bytes of data, offsets 72 to 75 and 32 do not exist: the frames are still built, with
// 0xFF for each missing byte. The 0x11 filling keeps real data distinct from that substitute.
void TestFirmwareFrames::informationFramesNeverReadPastTheDataImage()
{
    const auto frames =
        bootloader::informationFrames(firmwareimage::kApplicationImage, QByteArray(10, 0x11));
    // A mismatch ends the test here, so the indexing below runs only when three frames exist.
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames[0], CMDWriteInfo(0x05, 0xFF, 0xFF, 0xFF, 0xFF));
    QCOMPARE(frames[2], CMDVersion(0x25, 0xFF));
}

QTEST_GUILESS_MAIN(TestFirmwareFrames)
#include "tst_firmwareframes.moc"

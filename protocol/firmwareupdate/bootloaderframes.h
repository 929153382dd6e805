#pragma once

#include <QByteArray>
#include <QList>
#include <QVector>

// Frames of the driver's serial bootloader and the pure rules around them.
//
// Every frame: 0xFA, total length, command, parameters, checksum (sum of the
// bytes before it, modulo 256). After a block header the block follows as
// plain bytes with no frame around it.
namespace bootloader {

constexpr quint8 kStartByte = 0xFA;

constexpr quint8 kCmdCheckMode = 0x01;
constexpr quint8 kCmdDownloadInfo = 0x03;
constexpr quint8 kCmdExit = 0x04;
constexpr quint8 kCmdWriteInfo = 0x05;
constexpr quint8 kCmdErase = 0x06;
constexpr quint8 kCmdEnter = 0x07;

// Region codes: erase frames and the low four bits of information ids.
constexpr quint8 kRegionApplication = 0x05;
constexpr quint8 kRegionBootloader = 0x04;
// First parameter of every block header, whatever the image.
constexpr quint8 kBlockHeaderTag = 0x05;

// The running application firmware leaves for its bootloader when this value
// is written to memory bank 8, location 8 (written, never read back).
constexpr int kRequestBank = 8;
constexpr int kRequestLocation = 8;
constexpr int kBootloaderRequestValue = 0xA5;

constexpr int kBlockSize = 512;
constexpr int kMaxProgress = 98;    // progress after the last block; 100 once finished
constexpr int kBlockReplyBytes = 5; // a block read takes at most this many bytes

// Waits in milliseconds, handed to the link.
constexpr int kAckPollMs = 100;       // one poll of WaitForAck
constexpr int kAckPolls = 10;         // polls for the erase and information replies
constexpr int kCheckReadMs = 200;     // after CMDCheckMode, before the one read
constexpr int kEnterPauseMs = 100;    // after the request write and after CMDEnterBL
constexpr int kEnterTimerMs = 1000;   // between the two CMDEnterBL of an application-mode entry
constexpr int kBeforeInfoMs = 200;    // after a download, before the information words
constexpr int kBetweenInfoMs = 100;   // between information items 1 and 2
constexpr int kDownloadStartMs = 100; // at the start of a download
constexpr int kBlockPauseMs = 50;     // before each block header and before each block
constexpr int kHeaderReadTimeoutMs = 500;
constexpr int kBlockReadTimeoutMs = 3000;
// Once a block read has its first byte: how long it waits for the rest of a
// short answer (five bytes take 2.6 ms at 19200 baud; anything later is
// flushed before the next frame anyway).
constexpr int kReplySettleMs = 5;
// The check after a power cycle: one enter-and-check every kPowerPollMs
// while the bootloader is silent; after the operator's OK in the dialog it
// is one check (the window is 0 ms).
constexpr int kPowerPollMs = 300;
constexpr int kAnswerAfterPowerMs = 0;

// Sum of bytes modulo 256.
quint8 frameChecksum(const QByteArray& bytes);

// Builds a frame: start byte, length, command, parameters, checksum.
QByteArray frame(quint8 command, const QByteArray& parameters = QByteArray());

QByteArray CMDCheckMode(); // FA 04 01 FF
// (CMDDownlaodInfo: the name is kept as it is, like every odd spelling of
// this tool's names and texts: other tools, documents and users know them so.)
QByteArray CMDDownlaodInfo(int blockSize, quint16 blockSum); // FA 09 03 05 sH sL cH cL ck
QByteArray CMDExitBL();                                      // FA 04 04 02
QByteArray CMDWriteInfo(quint8 id, quint8 b1, quint8 b2, quint8 b3, quint8 b4);
QByteArray CMDVersion(quint8 id, quint8 value); // FA 06 05 id v ck
QByteArray CMDEraseFlash(quint8 region);        // FA 05 06 rr ck
QByteArray CMDEnterBL();                        // FA 04 07 05

// A reply succeeds when at least one byte came and the first is 0x01.
bool replySucceeded(const QByteArray& reply);

// Region code of an image kind (firmwareimage::kApplicationImage or
// kBootloaderImage); 0 for anything else.
quint8 regionOf(int imageType);

// Blocks of an image: 512 bytes each from the first byte on, the last one
// holding what remains.
int blockCount(int imageSize);
QByteArray block(const QByteArray& image, int index);
// Sum of a block's bytes modulo 65536.
quint16 blockSum(const QByteArray& block);
// Progress after block index (0-based) of count: (index+1)*98/count rounded
// to the nearest whole number, ties to even.
int progressAfterBlock(int index, int count);

// The three information items written after a download of an image type, in
// order: the id and the data-image bytes from `first` on (four: a word, one:
// the version byte). Empty for a type that is neither application nor
// bootloader.
struct InformationItem
{
    quint8 id;
    int first;
    int size;
};
QVector<InformationItem> informationItems(int imageType);

// The three information frames written after a download, in order, taken
// from the data image (a byte the data image lacks counts as 0xFF). Empty
// for an image type that is neither application nor bootloader.
QList<QByteArray> informationFrames(int imageType, const QByteArray& dataImage);

} // namespace bootloader

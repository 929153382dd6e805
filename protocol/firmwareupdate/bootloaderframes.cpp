#include "bootloaderframes.h"

#include "firmwareimage.h"
#include "protocol/kit/rounding.h"

namespace bootloader {

quint8 frameChecksum(const QByteArray& bytes)
{
    quint8 sum = 0;
    for (const char b : bytes)
        sum = quint8(sum + quint8(b));
    return sum;
}

QByteArray frame(quint8 command, const QByteArray& parameters)
{
    QByteArray f;
    f.reserve(4 + parameters.size());
    f.append(char(kStartByte));
    f.append(char(4 + parameters.size()));
    f.append(char(command));
    f.append(parameters);
    f.append(char(frameChecksum(f)));
    return f;
}

namespace {
QByteArray params(std::initializer_list<int> values)
{
    QByteArray p;
    for (int v : values)
        p.append(char(quint8(v)));
    return p;
}
} // namespace

QByteArray CMDCheckMode()
{
    return frame(kCmdCheckMode);
}

QByteArray CMDDownlaodInfo(int blockSize, quint16 blockSum)
{
    return frame(kCmdDownloadInfo, params({kBlockHeaderTag, (blockSize >> 8) & 0xFF,
                                           blockSize & 0xFF, blockSum >> 8, blockSum & 0xFF}));
}

QByteArray CMDExitBL()
{
    return frame(kCmdExit);
}

QByteArray CMDWriteInfo(quint8 id, quint8 b1, quint8 b2, quint8 b3, quint8 b4)
{
    return frame(kCmdWriteInfo, params({id, b1, b2, b3, b4}));
}

QByteArray CMDVersion(quint8 id, quint8 value)
{
    return frame(kCmdWriteInfo, params({id, value}));
}

QByteArray CMDEraseFlash(quint8 region)
{
    return frame(kCmdErase, params({region}));
}

QByteArray CMDEnterBL()
{
    return frame(kCmdEnter);
}

bool replySucceeded(const QByteArray& reply)
{
    return !reply.isEmpty() && quint8(reply.at(0)) == 0x01;
}

quint8 regionOf(int imageType)
{
    switch (imageType) {
    case firmwareimage::kApplicationImage:
        return kRegionApplication;
    case firmwareimage::kBootloaderImage:
        return kRegionBootloader;
    default:
        return 0;
    }
}

int blockCount(int imageSize)
{
    return imageSize <= 0 ? 0 : (imageSize + kBlockSize - 1) / kBlockSize;
}

QByteArray block(const QByteArray& image, int index)
{
    if (index < 0 || index >= blockCount(image.size()))
        return QByteArray();
    return image.mid(index * kBlockSize, kBlockSize);
}

quint16 blockSum(const QByteArray& block)
{
    quint32 sum = 0;
    for (const char b : block)
        sum += quint8(b);
    return quint16(sum & 0xFFFF);
}

int progressAfterBlock(int index, int count)
{
    if (count <= 0)
        return 0;
    return int(divideRoundHalfEven(qint64(index + 1) * kMaxProgress, count));
}

QVector<InformationItem> informationItems(int imageType)
{
    // The low four bits of an id: the region written; the high four: the item.
    const quint8 region = regionOf(imageType);
    switch (imageType) {
    case firmwareimage::kApplicationImage:
        return {{quint8(0x00 | region), 72, 4},
                {quint8(0x10 | region), 40, 4},
                {quint8(0x20 | region), 32, 1}};
    case firmwareimage::kBootloaderImage:
        return {{quint8(0x00 | region), 56, 4},
                {quint8(0x10 | region), 8, 4},
                {quint8(0x20 | region), 0, 1}};
    default:
        return {};
    }
}

QList<QByteArray> informationFrames(int imageType, const QByteArray& dataImage)
{
    auto at = [&dataImage](int i) -> quint8 {
        return i < dataImage.size() ? quint8(dataImage.at(i)) : quint8(0xFF);
    };
    QList<QByteArray> frames;
    for (const InformationItem& item : informationItems(imageType)) {
        // A word is little-endian in the data image and sent most
        // significant byte first.
        const int f = item.first;
        frames << (item.size == 4 ? CMDWriteInfo(item.id, at(f + 3), at(f + 2), at(f + 1), at(f))
                                  : CMDVersion(item.id, at(f)));
    }
    return frames;
}

} // namespace bootloader

/*
 * Picks the one image an update writes and turns sizes and byte sums into display text.
 */
#include "firmwareimage.h"

namespace firmwareimage {

Choice choose(const QByteArray& application, quint32 applicationSize, const QByteArray& bootloader,
              quint32 bootloaderSize)
{
    Choice c;
    if (applicationSize != 0) {
        c.type = kApplicationImage;
        c.content = application.left(int(applicationSize));
    } else if (bootloaderSize != 0) {
        c.type = kBootloaderImage;
        c.content = bootloader.left(int(bootloaderSize));
    }
    // Taken from the cut content, not the argument, so it matches the bytes held even when the
    // buffer is shorter than the size given.
    c.size = quint32(c.content.size());
    return c;
}

quint32 checksum(const QByteArray& image)
{
    quint32 sum = 0;
    for (const char b : image)
        sum += quint8(b);
    return sum;
}

QString sizeText(quint32 size)
{
    return QString::number(size) + QStringLiteral("bytes");
}

QString checksumText(quint32 sum)
{
    return QStringLiteral("0X") + QString::number(sum, 16).toUpper();
}

} // namespace firmwareimage

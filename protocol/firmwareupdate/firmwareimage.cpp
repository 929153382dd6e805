#include "firmwareimage.h"

namespace firmwareimage {
namespace {

QString address(quint32 a)
{
    return QStringLiteral("0x") + QString::number(a, 16).toUpper().rightJustified(8, '0');
}

// Empty when `size` bytes from `offset` on lie within the region.
QString regionProblem(const QString& name, quint32 first, quint32 regionSize, quint32 offset,
                      quint32 size)
{
    if (offset != 0)
        return QStringLiteral("%1 image starts at %2, not at %3. Please choose right hex file.")
            .arg(name, address(first + offset), address(first));
    if (size > regionSize)
        return QStringLiteral("%1 image is %2 bytes, larger than its region of %3 bytes. "
                              "Please choose right hex file.")
            .arg(name)
            .arg(size)
            .arg(regionSize);
    return QString();
}

} // namespace

Choice choose(const QByteArray& application, quint32 applicationSize, const QByteArray& bootloader,
              quint32 bootloaderSize, const hexfile::Placement& placement)
{
    Choice c;
    if (applicationSize != 0) {
        c.refusal =
            regionProblem(QStringLiteral("Application"), hexfile::kApplicationFirst,
                          kApplicationRegionSize, placement.applicationOffset, applicationSize);
        if (c.refusal.isEmpty()) {
            c.type = kApplicationImage;
            c.content = application.left(int(applicationSize));
        }
    } else if (bootloaderSize != 0) {
        c.refusal =
            regionProblem(QStringLiteral("Bootloader"), hexfile::kBootloaderFirst,
                          kBootloaderRegionSize, placement.bootloaderOffset, bootloaderSize);
        if (c.refusal.isEmpty()) {
            c.type = kBootloaderImage;
            c.content = bootloader.left(int(bootloaderSize));
        }
    }
    if (c.refusal.isEmpty() && placement.strayBytes) {
        c = Choice();
        c.refusal = QStringLiteral("Hex file has data at %1, outside the application, bootloader "
                                   "and data regions. Please choose right hex file.")
                        .arg(address(placement.firstStrayAddress));
    }
    if (c.refusal.isEmpty() && c.type == kNoImage)
        c.refusal = QStringLiteral(
            "No application or bootloader data in this hex file. Please choose right hex file.");
    // An image that passed is exactly what its region receives.
    c.size = quint32(c.content.size());
    return c;
}

Choice choose(const hexfile::Images& images)
{
    return choose(images.application, images.applicationSize, images.bootloader,
                  images.bootloaderSize, images.placement);
}

bool writable(int type, const QByteArray& image)
{
    const quint32 size = quint32(image.size());
    switch (type) {
    case kApplicationImage:
        return size > 0 && size <= kApplicationRegionSize;
    case kBootloaderImage:
        return size > 0 && size <= kBootloaderRegionSize;
    default:
        return false;
    }
}

QString refusalReason(const hexfile::Images& images)
{
    return choose(images).refusal;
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

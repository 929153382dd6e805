#pragma once

#include "protocol/firmwareupdate/hexparser.h"

#include <QByteArray>
#include <QString>

// Which image of a loaded HEX file an update writes, whether it may be
// written at all, and how the dialog shows it.
namespace firmwareimage {

// Kinds of image (the dialog's HexFileType).
constexpr int kNoImage = 0;
constexpr int kBootloaderImage = 1;
constexpr int kApplicationImage = 2;

// What an update may write into each region. The bootloader writes an image
// block by block from the first address of the erased region, so an image
// is only written when it starts exactly there and fits the region.
constexpr quint32 kApplicationRegionSize = 0xB800; // 47104 bytes, up to 0x0800F7FF
constexpr quint32 kBootloaderRegionSize = 0x1800;  // 6144 bytes, up to 0x080027FF

struct Choice
{
    int type = kNoImage;
    QByteArray content; // the image an update writes; empty for kNoImage
    quint32 size = 0;
    // Why nothing may be written (kNoImage after a successful read), in words
    // for the user; empty when an image was chosen.
    QString refusal;
};

// The application image when the file set any byte in the application
// region, else the bootloader image when it set any there. Refused (kNoImage
// with the reason), so that nothing is ever erased for it, when:
//   - the file sets no byte in either region;
//   - the chosen image does not start at its region's first address, or is
//     longer than its region (its bytes would land shifted or spill over);
//   - the file sets bytes inside the flash but outside the three regions
//     (it was linked for another layout).
Choice choose(const QByteArray& application, quint32 applicationSize, const QByteArray& bootloader,
              quint32 bootloaderSize, const hexfile::Placement& placement);
Choice choose(const hexfile::Images& images);

// An image of this kind that an update may write: a bootloader or an
// application image, not empty, within its region.
bool writable(int type, const QByteArray& image);

// Why the images of a file may not be written; empty when they may.
QString refusalReason(const hexfile::Images& images);

// Sum of all bytes modulo 2^32.
quint32 checksum(const QByteArray& image);

// "272bytes"
QString sizeText(quint32 size);
// "0X1A2B3C", "0X0"
QString checksumText(quint32 sum);

} // namespace firmwareimage

#pragma once

#include <QByteArray>
#include <QString>

// Which image of a loaded HEX file an update writes, and how the dialog
// shows it.
namespace firmwareimage {

// Kinds of image (the dialog's HexFileType).
constexpr int kNoImage = 0;
constexpr int kBootloaderImage = 1;
constexpr int kApplicationImage = 2;

struct Choice
{
    int type = kNoImage;
    QByteArray content; // the image an update writes; empty for kNoImage
    quint32 size = 0;
};

// The application image when the file set any byte in the application
// region, else the bootloader image when it set any there, else no image:
// a file with neither must never lead to an erase.
Choice choose(const QByteArray& application, quint32 applicationSize, const QByteArray& bootloader,
              quint32 bootloaderSize);

// Sum of all bytes modulo 2^32.
quint32 checksum(const QByteArray& image);

// "272bytes"
QString sizeText(quint32 size);
// "0X1A2B3C", "0X0"
QString checksumText(quint32 sum);

} // namespace firmwareimage

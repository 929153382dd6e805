#pragma once

// Helpers shared by the firmware tests: the simulated bootloader behind a
// SimLink, and images with known contents.

#include "sim/simbootloader.h"
#include "sim/simhexfile.h"
#include "support/testsupport.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QVector>

// Runs f on the simulated bootloader while the pty server leaves it alone.
template <typename F> auto withBootloader(SimLink& link, F&& f)
{
    return link.server.withDriver([&](SimDriver& d) {
        auto* bl = dynamic_cast<SimFlashBootloader*>(d.bootloader());
        Q_ASSERT(bl);
        return f(*bl);
    });
}

// Random bytes, the same for the same seed.
inline QByteArray randomImage(int size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(rng.bounded(256));
    return b;
}

// The bootloader frames (not tool frames, not blocks) the simulated device received.
inline QVector<QByteArray> bootloaderFrames(const SimLink& link)
{
    QVector<QByteArray> out;
    for (const SimFrame& f : link.server.frameLog())
        if (f.kind == SimFrame::Bootloader)
            out << f.bytes;
    return out;
}

// Writes an Intel HEX file: an extended linear address record for every
// 64 KiB page touched, data records of recordSize bytes (16 unless told), an
// end-of-file record.
inline QByteArray hexText(const simhex::Chunks& chunks, int recordSize = 16)
{
    simhex::Layout layout;
    layout.recordSize = recordSize;
    return simhex::text(chunks, layout);
}

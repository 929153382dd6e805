#pragma once

// Helpers shared by the firmware tests: the simulated bootloader behind a
// SimLink, and images with known contents.

#include "sim/simbootloader.h"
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
inline QByteArray hexText(const QVector<QPair<quint32, QByteArray>>& chunks, int recordSize = 16)
{
    QByteArray text;
    auto line = [&text](quint16 offset, int type, const QByteArray& data) {
        QByteArray raw;
        raw.append(char(data.size())).append(char(offset >> 8)).append(char(offset & 0xFF));
        raw.append(char(type)).append(data);
        quint8 sum = 0;
        for (char c : raw)
            sum = quint8(sum + quint8(c));
        raw.append(char(quint8(0x100 - sum)));
        text += ":" + raw.toHex().toUpper() + "\n";
    };
    quint32 page = 0xFFFFFFFF;
    for (const auto& chunk : chunks) {
        for (int i = 0; i < chunk.second.size(); i += recordSize) {
            const quint32 address = chunk.first + quint32(i);
            if ((address >> 16) != page) {
                page = address >> 16;
                QByteArray p;
                p.append(char(page >> 8)).append(char(page & 0xFF));
                line(0, 4, p);
            }
            line(quint16(address & 0xFFFF), 0, chunk.second.mid(i, recordSize));
        }
    }
    line(0, 1, QByteArray());
    return text;
}

#pragma once

#include <QByteArray>
#include <QPair>
#include <QVector>

// Intel HEX text for the simulated bench: the files a firmware engineer's
// tool chain would hand over, written from images placed at addresses.
namespace simhex {

// Bytes placed at a 32-bit address.
using Chunks = QVector<QPair<quint32, QByteArray>>;

struct Layout
{
    int recordSize = 16;       // data bytes per record
    QByteArray lineEnd = "\n"; // "\r\n" as Windows tools write it
    qint64 startAddress = -1;  // a start linear address record (type 5) when >= 0
};

// One record: ":" count, offset, type, data, checksum, in upper-case hex.
QByteArray record(quint16 offset, int type, const QByteArray& data);

// The chunks as data records, an extended linear address record (type 4)
// wherever the upper 16 address bits change, and the end-of-file record.
QByteArray text(const Chunks& chunks, const Layout& layout = {});

} // namespace simhex

#include "simhexfile.h"

namespace simhex {

QByteArray record(quint16 offset, int type, const QByteArray& data)
{
    QByteArray raw;
    raw.append(char(data.size())).append(char(offset >> 8)).append(char(offset & 0xFF));
    raw.append(char(type)).append(data);
    quint8 sum = 0;
    for (char c : raw)
        sum = quint8(sum + quint8(c));
    raw.append(char(quint8(0x100 - sum)));
    return ":" + raw.toHex().toUpper();
}

QByteArray text(const Chunks& chunks, const Layout& layout)
{
    QByteArray out;
    const auto line = [&](quint16 offset, int type, const QByteArray& data) {
        out += record(offset, type, data) + layout.lineEnd;
    };
    const auto be = [](quint32 value, int bytes) {
        QByteArray b;
        for (int i = bytes - 1; i >= 0; --i)
            b.append(char((value >> (8 * i)) & 0xFF));
        return b;
    };
    quint32 page = 0xFFFFFFFF;
    for (const auto& chunk : chunks) {
        for (int i = 0; i < chunk.second.size(); i += layout.recordSize) {
            const quint32 address = chunk.first + quint32(i);
            if ((address >> 16) != page) {
                page = address >> 16;
                line(0, 4, be(page, 2));
            }
            line(quint16(address & 0xFFFF), 0, chunk.second.mid(i, layout.recordSize));
        }
    }
    if (layout.startAddress >= 0)
        line(0, 5, be(quint32(layout.startAddress), 4));
    line(0, 1, QByteArray());
    return out;
}

} // namespace simhex

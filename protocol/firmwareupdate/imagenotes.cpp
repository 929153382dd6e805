#include "protocol/firmwareupdate/imagenotes.h"

#include "protocol/firmwareupdate/bootloaderframes.h"

namespace firmwareimage {
namespace {

QString address(quint64 a)
{
    return QStringLiteral("0x") + QString::number(a, 16).toUpper().rightJustified(8, '0');
}

// The ranges named at most; the rest are counted.
constexpr int kRangesNamed = 4;

// "0x0800F800..0x0800F807, 0x0800F80C" for the set bits of `bytes`.
QString rangesText(const QBitArray& bytes, int& ranges)
{
    QStringList named;
    ranges = 0;
    for (int i = 0; i < bytes.size();) {
        if (!bytes.testBit(i)) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < bytes.size() && bytes.testBit(end))
            ++end;
        if (++ranges <= kRangesNamed) {
            const quint64 first = hexfile::kDataFirst + quint64(i);
            const quint64 last = hexfile::kDataFirst + quint64(end - 1);
            named << (first == last ? address(first)
                                    : QStringLiteral("%1..%2").arg(address(first), address(last)));
        }
        i = end;
    }
    if (ranges > kRangesNamed)
        named << QStringLiteral("%1 more ranges").arg(ranges - kRangesNamed);
    return named.join(QStringLiteral(", "));
}

} // namespace

QStringList notWritten(const hexfile::Images& images, const Choice& choice)
{
    QStringList lines;
    if (choice.type == kNoImage)
        return lines;
    if (choice.type == kApplicationImage && images.bootloaderSize != 0)
        lines << QStringLiteral("not written: the bootloader image of this file (%1); of a file "
                                "with both images the application image is written")
                     .arg(sizeText(images.bootloaderSize));

    const hexfile::Placement& p = images.placement;
    QBitArray unused = p.dataBytesSet;
    for (const bootloader::InformationItem& item : bootloader::informationItems(choice.type))
        for (int i = item.first; i < item.first + item.size && i < unused.size(); ++i)
            unused.clearBit(i);
    const int count = unused.count(true);
    if (count == 0 && p.bytesBeyondDataImage == 0)
        return lines;
    QStringList parts;
    if (count > 0) {
        int ranges = 0;
        const QString where = rangesText(unused, ranges);
        parts << QStringLiteral("%1 data-region byte%2 that no information item uses (%3)")
                     .arg(count)
                     .arg(count == 1 ? QString() : QStringLiteral("s"))
                     .arg(where);
    }
    if (p.bytesBeyondDataImage > 0)
        parts << QStringLiteral("%1 byte%2 beyond the data image, from %3")
                     .arg(p.bytesBeyondDataImage)
                     .arg(p.bytesBeyondDataImage == 1 ? QString() : QStringLiteral("s"))
                     .arg(address(p.firstBeyondDataImage));
    lines << QStringLiteral("not written: ") + parts.join(QStringLiteral("; "));
    return lines;
}

} // namespace firmwareimage

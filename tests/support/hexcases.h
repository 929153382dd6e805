#pragma once
// HEX files as a download or a mix-up hands them over: whole, with one digit
// changed, in lower case, or no HEX file at all. The loader, the firmware
// dialog and novira-cli flash each run the same table.
#include "protocol/firmwareupdate/hexparser.h"
#include "sim/simhexfile.h"

#include <QByteArray>
#include <QString>
#include <QVector>

struct HexCase
{
    const char* name;
    QByteArray text;
    hexfile::Error error; // None: loads
    QString failure;      // hexfile::failureText() of a refused file
};

inline QVector<HexCase> hexCases()
{
    QByteArray image;
    for (int i = 0; i < 64; ++i)
        image.append(char(i * 5 + 1));
    const QByteArray good = simhex::text({{0x08004000, image}});
    // Line 2 is the first data record: ":10400000" then the data digits.
    QByteArray digit = good;
    const int line2 = good.indexOf('\n') + 1;
    const int at = line2 + 9 + 3; // a digit of the second data byte
    digit[at] = digit.at(at) == '0' ? '1' : '0';
    QByteArray sum = good;
    const int end2 = good.indexOf('\n', line2);
    sum[end2 - 1] = sum.at(end2 - 1) == '0' ? '1' : '0';

    // What the record's checksum should be after the change, and what it says.
    const auto expected = [](const QByteArray& text, int lineStart) {
        const QByteArray rec = QByteArray::fromHex(
            text.mid(lineStart + 1, text.indexOf('\n', lineStart) - lineStart - 3));
        int s = 0;
        for (char c : rec)
            s += quint8(c);
        return (0x100 - (s & 0xFF)) & 0xFF;
    };
    const auto carried = [](const QByteArray& text, int lineEnd) {
        return text.mid(lineEnd - 2, 2).toInt(nullptr, 16);
    };
    const auto hex2 = [](int v) {
        return QStringLiteral("0x%1").arg(QString::number(v, 16).toUpper().rightJustified(2, '0'));
    };
    const auto mismatch = [&](const QByteArray& text) {
        return QStringLiteral("line 2: record checksum %1, expected %2")
            .arg(hex2(carried(text, end2)), hex2(expected(text, line2)));
    };
    return {
        {"good", good, hexfile::Error::None, QString()},
        {"one data digit changed", digit, hexfile::Error::BadChecksum, mismatch(digit)},
        {"checksum byte changed", sum, hexfile::Error::BadChecksum, mismatch(sum)},
        {"lower-case digits", good.toLower(), hexfile::Error::None, QString()},
        {"text", "Release notes\nThe new firmware fixes the dimming curve.\n",
         hexfile::Error::NotHexFile, QStringLiteral("not an Intel HEX file (no record found)")},
        {"empty", QByteArray(), hexfile::Error::NotHexFile,
         QStringLiteral("not an Intel HEX file (no record found)")},
    };
}

#include "protocol/link/framemeaning.h"

namespace framemeaning {

namespace {

QString hex2(int v)
{
    return QStringLiteral("0x") +
           QString::number(v, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// DALI commands sent as a command frame (address byte 0xFF, 2A+1 or a
// group's 0x80 + 2G + 1), by IEC 62386-102.
QString commandName(int code)
{
    if (code >= 0x10 && code <= 0x1F)
        return QStringLiteral("GO TO SCENE %1").arg(code - 0x10);
    if (code >= 0x40 && code <= 0x4F)
        return QStringLiteral("SET SCENE %1").arg(code - 0x40);
    if (code >= 0x50 && code <= 0x5F)
        return QStringLiteral("REMOVE FROM SCENE %1").arg(code - 0x50);
    if (code >= 0x60 && code <= 0x6F)
        return QStringLiteral("ADD TO GROUP %1").arg(code - 0x60);
    if (code >= 0x70 && code <= 0x7F)
        return QStringLiteral("REMOVE FROM GROUP %1").arg(code - 0x70);
    if (code >= 0xB0 && code <= 0xBF)
        return QStringLiteral("QUERY SCENE LEVEL %1").arg(code - 0xB0);
    switch (code) {
    case 0x00:
        return QStringLiteral("OFF");
    case 0x05:
        return QStringLiteral("RECALL MAX LEVEL");
    case 0x06:
        return QStringLiteral("RECALL MIN LEVEL");
    case 0x2A:
        return QStringLiteral("SET MAX LEVEL");
    case 0x2B:
        return QStringLiteral("SET MIN LEVEL");
    case 0x2C:
        return QStringLiteral("SET SYSTEM FAILURE LEVEL");
    case 0x2D:
        return QStringLiteral("SET POWER ON LEVEL");
    case 0x2E:
        return QStringLiteral("SET FADE TIME");
    case 0x2F:
        return QStringLiteral("SET FADE RATE");
    case 0x30:
        return QStringLiteral("SET EXTENDED FADE TIME");
    case 0x80:
        return QStringLiteral("STORE DTR AS SHORT ADDRESS");
    case 0x81:
        return QStringLiteral("ENABLE WRITE MEMORY");
    case 0x90:
        return QStringLiteral("QUERY STATUS");
    case 0x91:
        return QStringLiteral("QUERY CONTROL GEAR PRESENT");
    case 0x96:
        return QStringLiteral("QUERY MISSING SHORT ADDRESS");
    case 0x97:
        return QStringLiteral("QUERY VERSION NUMBER");
    case 0x98:
        return QStringLiteral("QUERY CONTENT DTR0");
    case 0x99:
        return QStringLiteral("QUERY DEVICE TYPE");
    case 0x9A:
        return QStringLiteral("QUERY PHYSICAL MINIMUM");
    case 0xA0:
        return QStringLiteral("QUERY ACTUAL LEVEL");
    case 0xA1:
        return QStringLiteral("QUERY MAX LEVEL");
    case 0xA2:
        return QStringLiteral("QUERY MIN LEVEL");
    case 0xA3:
        return QStringLiteral("QUERY POWER ON LEVEL");
    case 0xA4:
        return QStringLiteral("QUERY SYSTEM FAILURE LEVEL");
    case 0xA5:
        return QStringLiteral("QUERY FADE TIME/FADE RATE");
    case 0xA8:
        return QStringLiteral("QUERY EXTENDED FADE TIME");
    case 0xC0:
        return QStringLiteral("QUERY GROUPS 0-7");
    case 0xC1:
        return QStringLiteral("QUERY GROUPS 8-15");
    case 0xC2:
        return QStringLiteral("QUERY RANDOM ADDRESS H");
    case 0xC3:
        return QStringLiteral("QUERY RANDOM ADDRESS M");
    case 0xC4:
        return QStringLiteral("QUERY RANDOM ADDRESS L");
    case 0xC5:
        return QStringLiteral("READ MEMORY LOCATION");
    default:
        return QStringLiteral("command %1").arg(hex2(code));
    }
}

// Special commands: every driver on the bus hears them.
QString specialName(int address, int data)
{
    switch (address) {
    case 0xA1:
        return QStringLiteral("TERMINATE");
    case 0xA3:
        return QStringLiteral("DTR0 %1").arg(data);
    case 0xA5:
        return QStringLiteral("INITIALISE %1").arg(hex2(data));
    case 0xA7:
        return QStringLiteral("RANDOMISE");
    case 0xA9:
        return QStringLiteral("COMPARE");
    case 0xAB:
        return QStringLiteral("WITHDRAW");
    case 0xB1:
        return QStringLiteral("SEARCHADDRH %1").arg(hex2(data));
    case 0xB3:
        return QStringLiteral("SEARCHADDRM %1").arg(hex2(data));
    case 0xB5:
        return QStringLiteral("SEARCHADDRL %1").arg(hex2(data));
    case 0xB7:
        return QStringLiteral("PROGRAM SHORT ADDRESS %1").arg(hex2(data));
    case 0xB9:
        return QStringLiteral("VERIFY SHORT ADDRESS %1").arg(hex2(data));
    case 0xC3:
        return QStringLiteral("DTR1 %1").arg(data);
    case 0xC7:
        return QStringLiteral("WRITE MEMORY LOCATION %1").arg(hex2(data));
    default:
        return QString();
    }
}

} // namespace

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString toolFrame(const QByteArray& frame)
{
    if (frame.size() != 3)
        return QStringLiteral("%1 bytes").arg(frame.size());
    const int address = quint8(frame[0]);
    const int data = quint8(frame[1]);
    if (address == 0xFE)
        return QStringLiteral("DAPC %1").arg(data);
    if (address == 0xFF)
        return commandName(data);
    if (address < 0x80) {
        const QString to = QStringLiteral(" (address %1)").arg(address >> 1);
        return (address & 1) ? commandName(data) + to : QStringLiteral("DAPC %1").arg(data) + to;
    }
    if (address < 0xA0) { // group G: 0x80 + 2G (DAPC), 0x80 + 2G + 1 (command)
        const QString to = QStringLiteral(" (group %1)").arg((address - 0x80) >> 1);
        return (address & 1) ? commandName(data) + to : QStringLiteral("DAPC %1").arg(data) + to;
    }
    const QString special = specialName(address, data);
    return special.isEmpty() ? QStringLiteral("frame %1").arg(hex(frame)) : special;
}

QString toolReply(const QByteArray& reply)
{
    if (reply.isEmpty())
        return QStringLiteral("nothing");
    const int status = quint8(reply[0]);
    if (status == 1)
        return reply.size() > 1 ? hex2(quint8(reply[1])) : QStringLiteral("ok, no answer");
    return reply.size() > 1
               ? QStringLiteral("status %1, %2").arg(hex2(status), hex2(quint8(reply[1])))
               : QStringLiteral("status %1").arg(hex2(status));
}

bool isBootloaderFrame(const QByteArray& bytes)
{
    return bytes.size() >= 4 && quint8(bytes[0]) == 0xFA && quint8(bytes[1]) == bytes.size();
}

QString bootloaderFrame(const QByteArray& f)
{
    if (!isBootloaderFrame(f))
        return QStringLiteral("%1 bytes").arg(f.size());
    const auto p = [&f](int i) { return quint8(f[3 + i]); };
    switch (quint8(f[2])) {
    case 0x01:
        return QStringLiteral("CMDCheckMode");
    case 0x03:
        if (f.size() == 9)
            return QStringLiteral("CMDDownlaodInfo %1 bytes, sum 0x%2")
                .arg((p(1) << 8) | p(2))
                .arg(QString::number((p(3) << 8) | p(4), 16).toUpper().rightJustified(4, '0'));
        break;
    case 0x04:
        return QStringLiteral("CMDExitBL");
    case 0x05:
        if (f.size() == 9)
            return QStringLiteral("CMDWriteInfo %1 %2").arg(hex2(p(0)), hex(f.mid(4, 4)));
        if (f.size() == 6)
            return QStringLiteral("CMDVersion %1 %2").arg(hex2(p(0)), hex2(p(1)));
        break;
    case 0x06:
        if (f.size() == 5)
            return QStringLiteral("CMDEraseFlash %1")
                .arg(p(0) == 0x05   ? QStringLiteral("application region")
                     : p(0) == 0x04 ? QStringLiteral("bootloader region")
                                    : QStringLiteral("region %1").arg(hex2(p(0))));
        break;
    case 0x07:
        return QStringLiteral("CMDEnterBL");
    default:
        break;
    }
    return QStringLiteral("bootloader command %1").arg(hex2(quint8(f[2])));
}

QString bootloaderReply(const QByteArray& reply)
{
    if (reply.isEmpty())
        return QStringLiteral("nothing");
    return quint8(reply[0]) == 0x01 ? QStringLiteral("ok")
                                    : QStringLiteral("refused (%1)").arg(hex2(quint8(reply[0])));
}

} // namespace framemeaning

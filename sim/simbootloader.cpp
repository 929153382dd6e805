#include "simbootloader.h"

namespace {
constexpr quint8 kStart = 0xFA;
constexpr quint8 kCheckMode = 0x01, kDownloadInfo = 0x03, kExit = 0x04, kWriteInfo = 0x05,
                 kErase = 0x06, kEnter = 0x07;
constexpr quint8 kBlockAck = 0x0B;
constexpr int kRequestBank = 8, kRequestLocation = 8;
constexpr quint8 kBootloaderVersionId = 0x24; // last information item of a bootloader image

quint8 sum8(const QByteArray& b, int count)
{
    quint8 s = 0;
    for (int i = 0; i < count; ++i)
        s = quint8(s + quint8(b[i]));
    return s;
}

QByteArray factoryImage(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}
} // namespace

SimFlashBootloader::SimFlashBootloader(int requestValue)
    : m_requestValue(requestValue), m_application(factoryImage(kApplicationRegionSize, 3)),
      m_bootloader(factoryImage(kBootloaderRegionSize, 11))
{
}

QByteArray SimFlashBootloader::reply(bool ok, quint8 command) const
{
    QByteArray r;
    r.append(char(ok ? 0x01 : 0x00)).append(char(command)).append('\0').append('\0');
    r.append(char(sum8(r, 4)));
    return r.left(m_replyLength);
}

QByteArray& SimFlashBootloader::regionBytes(quint8 region)
{
    return region == kRegionBootloader ? m_bootloader : m_application;
}

QByteArray SimFlashBootloader::handleFrame(const QByteArray& frame)
{
    if (frame.size() < 4 || quint8(frame[0]) != kStart || quint8(frame[1]) != frame.size())
        return QByteArray();
    const quint8 command = quint8(frame[2]);

    switch (m_mode) {
    case Mode::Off:
    case Mode::Dead:
    case Mode::Application:
        return QByteArray(); // the application firmware does not speak this protocol
    case Mode::PowerUp:
        if (command == kEnter && sum8(frame, frame.size() - 1) == quint8(frame.back())) {
            m_mode = Mode::Bootloader;
            return reply(true, command);
        }
        m_mode = Mode::Application;
        return QByteArray();
    case Mode::Bootloader:
        break;
    }

    if (sum8(frame, frame.size() - 1) != quint8(frame.back()))
        return reply(false, command);
    auto failing = m_failCommands.find(command);
    if (failing != m_failCommands.end() && *failing > 0) {
        --*failing;
        return reply(false, command);
    }
    const QByteArray p = frame.mid(3, frame.size() - 4); // the parameters

    switch (command) {
    case kCheckMode:
    case kEnter:
        return reply(true, command);
    case kExit:
        m_mode = Mode::Application;
        return reply(true, command);
    case kErase: {
        if (p.size() != 1)
            return reply(false, command);
        const quint8 region = quint8(p[0]);
        if (region != kRegionApplication && region != kRegionBootloader)
            return reply(false, command);
        QByteArray& bytes = regionBytes(region);
        bytes.fill(char(0xFF));
        m_written[region].clear();
        ++m_eraseCount[region];
        m_region = region;
        m_writePos = 0;
        m_headerIndex = 0;
        m_blocksWritten = 0;
        m_pendingSize = 0;
        if (region == kRegionBootloader)
            m_info.remove(kBootloaderVersionId);
        return reply(true, command);
    }
    case kDownloadInfo: {
        const int index = m_headerIndex++;
        if (m_silentHeaders.contains(index))
            return QByteArray(); // as if the header never arrived
        if (p.size() != 5 || quint8(p[0]) != 0x05 || m_region == 0)
            return reply(false, command);
        const int size = (quint8(p[1]) << 8) | quint8(p[2]);
        if (size < 1 || size > 512)
            return reply(false, command);
        m_pendingSize = size;
        m_pendingSum = quint16((quint8(p[3]) << 8) | quint8(p[4]));
        m_pendingIndex = index;
        return reply(true, command);
    }
    case kWriteInfo:
        if (p.size() != 5 && p.size() != 2)
            return reply(false, command);
        m_info[quint8(p[0])] = p.mid(1);
        return reply(true, command);
    default:
        return reply(false, command);
    }
}

QByteArray SimFlashBootloader::handleBlock(const QByteArray& block)
{
    const int index = m_pendingIndex;
    m_pendingSize = 0;
    m_pendingIndex = -1;
    if (m_silentBlocks.contains(index))
        return QByteArray();
    quint32 sum = 0;
    for (const char b : block)
        sum += quint8(b);
    if (m_failedBlocks.contains(index) || quint16(sum) != m_pendingSum)
        return reply(false, kBlockAck);
    QByteArray& bytes = regionBytes(m_region);
    for (const char b : block) {
        if (m_writePos < bytes.size())
            bytes[m_writePos] = b;
        else
            ++m_overflow;
        ++m_writePos;
    }
    m_written[m_region] += block;
    ++m_blocksWritten;
    return reply(true, kBlockAck);
}

void SimFlashBootloader::memoryWritten(int bank, int location, int value)
{
    if (bank == kRequestBank && location == kRequestLocation && value == m_requestValue) {
        ++m_requestWrites;
        if (m_mode == Mode::Application)
            m_mode = Mode::Bootloader;
    }
}

void SimFlashBootloader::lineIdle()
{
    m_pendingSize = 0;
    m_pendingIndex = -1;
}

void SimFlashBootloader::powerCycle()
{
    m_pendingSize = 0;
    m_pendingIndex = -1;
    // A bootloader region that was erased is only whole again once its last
    // information item has been written.
    const bool bootloaderWhole =
        m_eraseCount.value(kRegionBootloader) == 0 || m_info.contains(kBootloaderVersionId);
    m_mode = bootloaderWhole ? Mode::PowerUp : Mode::Dead;
}

void SimFlashBootloader::switchOff()
{
    m_pendingSize = 0;
    m_pendingIndex = -1;
    m_mode = Mode::Off;
}

QByteArray SimFlashBootloader::flash(quint8 region) const
{
    return region == kRegionBootloader ? m_bootloader : m_application;
}

QByteArray SimFlashBootloader::written(quint8 region) const
{
    return m_written.value(region);
}

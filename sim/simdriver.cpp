#include "simdriver.h"

#include "simbootloader.h"

#include <QDateTime>

namespace {
// DALI commands and tool addresses as the simulated device decodes them.
constexpr quint8 kDtr1 = 0xC3, kDtr0 = 0xA3, kWriteMem = 0xC7, kBroadcast = 0xFF;
constexpr quint8 kEnableWrite = 0x81, kReadMem = 0xC5, kQueryStatus = 0x90, kRecallMax = 0x05;
constexpr quint8 kQueryPresent = 0x91, kQueryDtr0 = 0x98, kQueryMissingShortAddress = 0x96;
constexpr quint8 kQueryVersionNumber = 0x97, kQueryDeviceType = 0x99, kQueryPhysicalMinimum = 0x9A;
constexpr quint8 kOff = 0x00, kStoreDtrAsShortAddress = 0x80, kQueryActualLevel = 0xA0;
constexpr quint8 kQueryRandomH = 0xC2, kQueryRandomM = 0xC3, kQueryRandomL = 0xC4;
// Special commands of the random-address search.
constexpr quint8 kTerminate = 0xA1, kInitialise = 0xA5, kRandomise = 0xA7, kCompare = 0xA9,
                 kWithdraw = 0xAB, kSearchH = 0xB1, kSearchM = 0xB3, kSearchL = 0xB5,
                 kProgram = 0xB7, kVerify = 0xB9;
constexpr quint8 kMaxLevel = 254;
// The standard settings (IEC 62386-102): arc power, configuration commands
// (each taken only as the second frame of the tool's pair) and queries.
constexpr quint8 kRecallMin = 0x06, kGoToScene = 0x10;
constexpr quint8 kSetMaxLevel = 0x2A, kSetMinLevel = 0x2B, kSetSystemFailureLevel = 0x2C,
                 kSetPowerOnLevel = 0x2D, kSetFadeTime = 0x2E, kSetFadeRate = 0x2F,
                 kSetExtendedFadeTime = 0x30, kSetScene = 0x40, kRemoveFromScene = 0x50,
                 kAddToGroup = 0x60, kRemoveFromGroup = 0x70;
constexpr quint8 kQueryMaxLevel = 0xA1, kQueryMinLevel = 0xA2, kQueryPowerOnLevel = 0xA3,
                 kQuerySystemFailureLevel = 0xA4, kQueryFadeTimeRate = 0xA5,
                 kQueryExtendedFadeTime = 0xA8, kQuerySceneLevel = 0xB0, kQueryGroupsLow = 0xC0,
                 kQueryGroupsHigh = 0xC1;
constexpr quint8 kMask = 0xFF;

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

quint8 percentByte(int p)
{
    return quint8((p * 255 + 50) / 100);
}
} // namespace

std::function<bool(const SimFrame&)> SimFault::nth(int n)
{
    auto counter = std::make_shared<int>(0);
    return [counter, n](const SimFrame& f) {
        if (f.kind != SimFrame::Tool)
            return false;
        return (*counter)++ == n;
    };
}

std::function<bool(const SimFrame&)> SimFault::writeTo(int bank, int location)
{
    return [bank, location](const SimFrame& f) {
        return f.kind == SimFrame::Tool && f.bytes.size() == 3 && quint8(f.bytes[0]) == kWriteMem &&
               f.dtr1 == bank && f.dtr0 == location;
    };
}

std::function<bool(const SimFrame&)> SimFault::readOf(int bank, int location)
{
    return [bank, location](const SimFrame& f) {
        const quint8 a = f.bytes.size() == 3 ? quint8(f.bytes[0]) : 0;
        const bool command = a == kBroadcast || (a < 0x80 && (a & 1));
        return f.kind == SimFrame::Tool && command && quint8(f.bytes[1]) == kReadMem &&
               f.dtr1 == bank && f.dtr0 == location;
    };
}

std::function<bool(const SimFrame&)> SimFault::bytesEqual(const QByteArray& frame)
{
    return [frame](const SimFrame& f) { return f.bytes == frame; };
}

std::function<bool(const SimFrame&)> SimFault::any()
{
    return [](const SimFrame&) { return true; };
}

SimDriver::SimDriver()
{
    auto bank = [this](int number, int last) {
        QVector<quint8> b(last + 1, 0);
        b[0] = quint8(last);
        m_banks.insert(number, b);
    };
    bank(0, 26);
    bank(3, 11);
    bank(4, 13);
    bank(5, 23);
    bank(6, 21);
    bank(8, 8);
    bank(201, 6);

    // Output currents: 2000 mA on all three channels.
    for (int k = 1; k <= 3; ++k) {
        m_banks[3][3 * k + 1] = 0x07;
        m_banks[3][3 * k + 2] = 0xD0;
    }
    // NTC trigger point 100 degrees, and 110.
    m_banks[4][11] = 100;
    m_banks[4][13] = 110;
    // Constant lumen output: disabled; hours 0..70 kHours, levels 50..85 %.
    m_banks[5][3] = 0;
    for (int k = 1; k <= 8; ++k) {
        m_banks[5][3 + k] = quint8(10 * (k - 1));
        m_banks[5][11 + k] = percentByte(45 + 5 * k);
    }
    // Smart timer dim: disabled, 2:00/5:00/9:00/12:00/0:00 at 10..50 %, fade 1 s.
    m_banks[6][3] = 3;
    const int counts[] = {20, 50, 90, 120, 0};
    for (int k = 1; k <= 5; ++k) {
        m_banks[6][3 + k] = quint8(counts[k - 1]);
        m_banks[6][9 + k] = percentByte(10 * k);
        m_banks[6][16 + k] = 1;
    }
    m_banks[6][16] = 0;
    // Address mode single, bus power enabled.
    m_banks[8][4] = 0;
    m_banks[201][6] = 1;
    // Some operating time already on the counter.
    setOperatingSeconds(12345678);
    // Bank 0, as every DALI-2 gear has it (read only): the last accessible
    // bank, GTIN, firmware version, identification number, hardware
    // version, the versions of IEC 62386-101/102/103 and the units.
    m_banks[0][0x02] = 201;
    setGtin(kDefaultGtin);
    m_banks[0][0x09] = 1; // firmware 1.2
    m_banks[0][0x0A] = 2;
    setIdentificationNumber(1);
    m_banks[0][0x13] = 1; // hardware 1.0
    m_banks[0][0x14] = 0;
    m_banks[0][0x15] = kVersion20; // 101: 2.0
    m_banks[0][0x16] = kVersion20; // 102: 2.0
    m_banks[0][0x17] = 0xFF;       // 103: not a control device
    m_banks[0][0x18] = 0;          // logical control device units
    m_banks[0][0x19] = 1;          // logical control gear units
    m_banks[0][0x1A] = 0;          // index of this unit
    // Running its application firmware, with a bootloader behind it.
    m_bootloader = std::make_unique<SimFlashBootloader>();
}

SimDriver::~SimDriver() = default;

void SimDriver::setBootloader(std::unique_ptr<SimBootloader> bl)
{
    m_bootloader = std::move(bl);
}

void SimDriver::setGtin(quint64 gtin)
{
    for (int i = 0; i < 6; ++i)
        m_banks[0][0x03 + i] = quint8(gtin >> (8 * (5 - i)));
}

void SimDriver::setIdentificationNumber(quint64 number)
{
    for (int i = 0; i < 8; ++i)
        m_banks[0][0x0B + i] = quint8(number >> (8 * (7 - i)));
}

void SimDriver::removeBank(int bank)
{
    m_banks.remove(bank);
}

bool SimDriver::hasBank(int bank) const
{
    return m_banks.contains(bank);
}

int SimDriver::memory(int bank, int location) const
{
    if (bank == 5 && location >= 20 && location <= 23)
        const_cast<SimDriver*>(this)->refreshOperatingTime();
    const auto it = m_banks.constFind(bank);
    if (it == m_banks.constEnd() || location < 0 || location >= it->size())
        return -1;
    return it->at(location);
}

void SimDriver::setMemory(int bank, int location, int value)
{
    auto it = m_banks.find(bank);
    if (it == m_banks.end() || location < 0 || location >= it->size())
        return;
    (*it)[location] = quint8(value);
    if (bank == 5 && location >= 20 && location <= 23) {
        const auto& b = *it;
        const quint32 secs =
            (quint32(b[20]) << 24) | (quint32(b[21]) << 16) | (quint32(b[22]) << 8) | b[23];
        setOperatingSeconds(secs);
    }
}

void SimDriver::setOperatingSeconds(quint32 seconds)
{
    m_opBaseSeconds = seconds;
    m_opBaseMs = QDateTime::currentMSecsSinceEpoch();
    refreshOperatingTime();
}

void SimDriver::refreshOperatingTime()
{
    const qint64 elapsed = (QDateTime::currentMSecsSinceEpoch() - m_opBaseMs) / 1000;
    const quint32 secs = quint32(m_opBaseSeconds + elapsed);
    auto& b = m_banks[5];
    b[20] = quint8(secs >> 24);
    b[21] = quint8(secs >> 16);
    b[22] = quint8(secs >> 8);
    b[23] = quint8(secs);
}

QByteArray SimDriver::handleToolFrame(const QByteArray& frame)
{
    if (frame.size() != 3)
        return QByteArray();
    const Response r = handleForwardFrame(quint8(frame[0]), quint8(frame[1]));
    return r.answer >= 0 ? bytes({1, r.answer}) : bytes({1});
}

SimDriver::Response SimDriver::handleForwardFrame(int address, int data, bool twice)
{
    switch (address) {
    // Special commands reach every driver on the bus and keep write enable.
    case kDtr1:
        m_dtr1 = data;
        return {true, -1};
    case kDtr0:
        m_dtr0 = data;
        return {true, -1};
    case kWriteMem:
        return writeMemory(data);
    default:
        break;
    }
    if (address >= 0xA0 && address <= 0xBB)
        return special(address, data, twice);
    if (address >= 0xA0 && address <= 0xFB)
        return {}; // another special command: not used here
    // Broadcast (0xFE/0xFF), short address A (2A, 2A+1) or group G (0x80 +
    // 2G, 0x80 + 2G + 1); the low bit tells a command from a direct arc
    // power level.
    const bool broadcast = address >= 0xFE;
    const bool mine = broadcast || (address < 0x80 && (address >> 1) == m_shortAddress) ||
                      (address >= 0x80 && address < 0xA0 && inGroup((address - 0x80) >> 1));
    if (!mine)
        return {}; // not meant for this driver: its state, write enable included, stays
    if ((address & 1) == 0) {
        m_writeEnabled = false;
        setArc(data);
        return {true, -1};
    }
    return command(data, twice);
}

void SimDriver::setPhysicalMinimum(int level)
{
    m_physicalMinimum = level & 0xFF;
    if (m_minLevel < m_physicalMinimum)
        m_minLevel = m_physicalMinimum;
}

void SimDriver::setSceneLevel(int scene, int level)
{
    if (scene >= 0 && scene < m_scenes.size())
        m_scenes[scene] = level & 0xFF;
}

// Arc power: off, "no change", or a level between minimum and maximum.
void SimDriver::setArc(int level)
{
    if (level == kMask)
        return;
    m_arcLevel = level == 0 ? 0 : qBound(m_minLevel, level, m_maxLevel);
}

// A configuration command, as the second frame of its pair: DTR0 is the value.
SimDriver::Response SimDriver::configure(int data)
{
    const int v = m_dtr0;
    if (data >= kSetScene && data < kSetScene + 16) {
        m_scenes[data - kSetScene] = v;
    } else if (data >= kRemoveFromScene && data < kRemoveFromScene + 16) {
        m_scenes[data - kRemoveFromScene] = kMask;
    } else if (data >= kAddToGroup && data < kAddToGroup + 16) {
        m_groups |= quint16(1u << (data - kAddToGroup));
    } else if (data >= kRemoveFromGroup && data < kRemoveFromGroup + 16) {
        m_groups &= quint16(~(1u << (data - kRemoveFromGroup)));
    } else {
        switch (data) {
        case kSetMaxLevel:
            m_maxLevel = qBound(m_minLevel, v, int(kMaxLevel));
            if (m_arcLevel > m_maxLevel && m_arcLevel != kMask)
                m_arcLevel = m_maxLevel;
            break;
        case kSetMinLevel:
            m_minLevel = qBound(m_physicalMinimum, v, m_maxLevel);
            if (m_arcLevel != 0 && m_arcLevel < m_minLevel)
                m_arcLevel = m_minLevel;
            break;
        case kSetSystemFailureLevel:
            m_systemFailureLevel = v;
            break;
        case kSetPowerOnLevel:
            m_powerOnLevel = v;
            break;
        case kSetFadeTime:
            m_fadeTime = qMin(v, 15);
            break;
        case kSetFadeRate:
            m_fadeRate = qBound(1, v, 15);
            break;
        case kSetExtendedFadeTime:
            m_extendedFadeTime = v > 0x4F ? 0 : v;
            break;
        default:
            break;
        }
    }
    return {true, -1};
}

SimDriver::Response SimDriver::writeMemory(int data)
{
    auto it = m_banks.find(m_dtr1);
    // Bank 0 is read only.
    const bool exists = it != m_banks.end() && m_dtr1 != 0 && m_dtr0 < it->size();
    // A bank takes writes while its lock byte holds 0x55; the lock byte itself always.
    const bool unlocked = exists && (m_dtr0 == 2 || (*it)[2] == 0x55);
    if (!exists || !unlocked || !m_writeEnabled)
        return {}; // no backward frame
    if (m_dtr1 == 5 && m_dtr0 >= 20 && m_dtr0 <= 23)
        refreshOperatingTime();
    (*it)[m_dtr0] = quint8(data);
    if (m_dtr1 == 5 && m_dtr0 >= 20 && m_dtr0 <= 23)
        setMemory(5, m_dtr0, data);
    if (m_bootloader)
        m_bootloader->memoryWritten(m_dtr1, m_dtr0, data);
    if (m_stepsDtr0 && m_dtr0 < 0xFF)
        ++m_dtr0;
    return {true, data};
}

quint32 SimDriver::nextRandom()
{
    // xorshift32: a driver's own sequence, the same for the same seed.
    m_rng ^= m_rng << 13;
    m_rng ^= m_rng >> 17;
    m_rng ^= m_rng << 5;
    return m_rng & 0xFFFFFF;
}

// The special commands of the random-address search (IEC 62386-102): every
// driver hears them; most act only in the initialisation state.
SimDriver::Response SimDriver::special(int address, int data, bool twice)
{
    const bool selected = m_initialised && m_random == m_search;
    switch (address) {
    case kTerminate:
        m_initialised = false;
        m_withdrawn = false;
        return {true, -1};
    case kInitialise: {
        if (!twice)
            return {};
        const bool mine = data == 0x00 || (data == 0xFF && m_shortAddress < 0) ||
                          ((data & 0x81) == 0x01 && m_shortAddress == (data >> 1));
        if (!mine)
            return {};
        m_initialised = true;
        m_withdrawn = false;
        return {true, -1};
    }
    case kRandomise:
        if (!twice || !m_initialised)
            return {};
        if (m_chosenDraws != 0) {
            m_random = m_chosenRandom;
            if (m_chosenDraws > 0)
                --m_chosenDraws;
        } else {
            m_random = nextRandom();
        }
        return {true, -1};
    case kCompare:
        if (!m_initialised || m_withdrawn)
            return {};
        return {true, m_random <= m_search ? 0xFF : -1};
    case kWithdraw:
        if (!selected)
            return {};
        m_withdrawn = true;
        return {true, -1};
    case kSearchH:
        if (!m_initialised)
            return {};
        m_search = (m_search & 0x00FFFF) | (quint32(data) << 16);
        return {true, -1};
    case kSearchM:
        if (!m_initialised)
            return {};
        m_search = (m_search & 0xFF00FF) | (quint32(data) << 8);
        return {true, -1};
    case kSearchL:
        if (!m_initialised)
            return {};
        m_search = (m_search & 0xFFFF00) | quint32(data);
        return {true, -1};
    case kProgram:
        if (!selected)
            return {};
        if (data == 0xFF)
            m_shortAddress = -1;
        else if ((data & 0x81) == 0x01)
            m_shortAddress = data >> 1;
        return {true, -1};
    case kVerify:
        if (!m_initialised || (data & 0x81) != 0x01 || m_shortAddress != (data >> 1))
            return {};
        return {true, 0xFF};
    default:
        return {};
    }
}

SimDriver::Response SimDriver::command(int data, bool twice)
{
    // Memory writes stay enabled only across memory commands, QUERY CONTENT
    // DTR0 (and the special commands above); any other command that reaches
    // the driver ends them.
    const bool keeps = data == kEnableWrite || data == kReadMem ||
                       (data == kQueryDtr0 && m_dtr0QueryKeepsWriteEnable);
    if (!keeps)
        m_writeEnabled = false;
    if ((data >= kSetMaxLevel && data <= kSetExtendedFadeTime) ||
        (data >= kSetScene && data < kRemoveFromGroup + 16))
        return twice ? configure(data) : Response{true, -1};
    if (data >= kGoToScene && data < kGoToScene + 16) {
        setArc(m_scenes[data - kGoToScene]); // 255: not in the scene, no change
        return {true, -1};
    }
    if (data >= kQuerySceneLevel && data < kQuerySceneLevel + 16)
        return {true, m_scenes[data - kQuerySceneLevel]};
    switch (data) {
    case kRecallMin:
        m_arcLevel = m_minLevel;
        return {true, -1};
    case kQueryMaxLevel:
        return {true, m_maxLevel};
    case kQueryMinLevel:
        return {true, m_minLevel};
    case kQueryPowerOnLevel:
        return {true, m_powerOnLevel};
    case kQuerySystemFailureLevel:
        return {true, m_systemFailureLevel};
    case kQueryFadeTimeRate:
        return {true, (m_fadeTime << 4) | m_fadeRate};
    case kQueryExtendedFadeTime:
        return {true, m_extendedFadeTime};
    case kQueryGroupsLow:
        return {true, m_groups & 0xFF};
    case kQueryGroupsHigh:
        return {true, m_groups >> 8};
    case kEnableWrite:
        m_writeEnabled = true;
        return {true, -1};
    case kReadMem: {
        const int value = memory(m_dtr1, m_dtr0);
        if (value < 0)
            return {true, -1}; // nothing there: no backward frame
        if (m_stepsDtr0 && m_dtr0 < 0xFF)
            ++m_dtr0;
        return {true, value};
    }
    case kQueryStatus:
        return {true, m_arcLevel > 0 ? 0x04 : 0x00};
    case kQueryPresent:
        return {true, 0xFF};
    case kQueryMissingShortAddress: // only a driver without a short address says yes
        return {true, m_shortAddress < 0 ? 0xFF : -1};
    case kQueryDtr0:
        return {true, m_dtr0};
    case kQueryVersionNumber:
        return {true, kVersion20};
    case kQueryDeviceType:
        return {true, m_deviceType};
    case kQueryPhysicalMinimum:
        return {true, m_physicalMinimum};
    case kRecallMax:
        m_arcLevel = m_maxLevel;
        return {true, -1};
    case kOff:
        m_arcLevel = 0;
        return {true, -1};
    case kQueryActualLevel:
        return {true, m_arcLevel};
    case kQueryRandomH:
        return {true, int((m_random >> 16) & 0xFF)};
    case kQueryRandomM:
        return {true, int((m_random >> 8) & 0xFF)};
    case kQueryRandomL:
        return {true, int(m_random & 0xFF)};
    case kStoreDtrAsShortAddress:
        if (!twice)
            return {true, -1};
        if (m_dtr0 == 0xFF)
            m_shortAddress = -1;
        else if ((m_dtr0 & 0x81) == 0x01)
            m_shortAddress = m_dtr0 >> 1;
        return {true, -1};
    default:
        return {true, -1};
    }
}

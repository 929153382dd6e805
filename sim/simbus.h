#pragma once

#include "simdriver.h"

#include <QByteArray>
#include <QVector>

#include <memory>
#include <optional>

class QString;

// The interface tool with a DALI bus of one or more drivers behind it.
//
// Every forward frame reaches every driver; each decides by the address byte
// whether it is meant (broadcast, its short address, or a special command).
// The tool's reply: status 1 alone when no driver answered, status 1 and the
// answer when one did. When several drivers answer the same frame their
// backward frames collide on the wire and the tool receives no clean byte.
// For a frame sent in mode 3 (the host waits for an answer: memory reads and
// writes, QUERY CONTROL GEAR PRESENT) the tool then replies with the status
// kCollisionStatus alone (a framing error), so a host never takes a collision
// for an answer. In modes 1 and 2 the host asks for no answer and the tool
// reports only that it sent the frame (status 1): the probe, QUERY STATUS to
// broadcast in mode 1, finds the tool on a bus of several drivers as on a bus
// of one.
//
// Bootloader frames go to the bootloader of the driver that last took a
// write to its bootloader request location (bank 8, location 8), or of the
// first driver until one has. A driver waiting in its bootloader does not
// take part in DALI frames.
class SimBus
{
public:
    static constexpr int kCollisionStatus = 0x02;
    // How a tool of the other kind hands over a collision: status 1 and a
    // byte the clash made, whatever the mode (see setGarbledCollisions).
    static constexpr int kGarbleMask = 0x5A;

    explicit SimBus(QVector<std::shared_ptr<SimDriver>> drivers);

    int size() const { return m_drivers.size(); }
    SimDriver& at(int i) const { return *m_drivers.at(i); }
    std::shared_ptr<SimDriver> driver(int i) const { return m_drivers.value(i); }

    // One tool frame (3 bytes); the reply, and which drivers acted (by place).
    QByteArray handleToolFrame(const QByteArray& frame, QVector<int>* acted = nullptr);

    SimBootloader* bootloader() const;

    // A tool that does not detect collisions: several answers at once come
    // back as status 1 and one garbled byte (the answers ANDed, bits bent by
    // kGarbleMask), as if one driver had answered.
    void setGarbledCollisions(bool on) { m_garbled = on; }

private:
    QVector<std::shared_ptr<SimDriver>> m_drivers;
    int m_bootloaderDriver = 0;
    bool m_garbled = false;
    QByteArray m_lastFrame;
};

// Drivers with the given short addresses (-1: none) and settings that tell
// them apart: the i-th has output current 1000 + 100 i mA on every channel,
// NTC trigger point 90 + i (°C) and identification number i + 1 in bank 0,
// the rest as a lone simulated driver.
// Their random addresses and the generators RANDOMISE draws from follow
// from `seed`, so a bus is the same every time.
QVector<std::shared_ptr<SimDriver>> makeSimDrivers(const QVector<int>& shortAddresses,
                                                   quint32 seed = 1);

// "3,12,40" or "-,-,5": short addresses 0..63 separated by commas, "-" for a
// driver without one; nothing when the text is not such a list.
std::optional<QVector<int>> parseShortAddressList(const QString& text);

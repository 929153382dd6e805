#pragma once

#include <QString>

// Which control gear on the DALI bus a command goes to: every one (broadcast,
// the default), the one with a short address 0..63, or every member of a
// group 0..15.
//
// Only the address byte of a forward frame depends on it. A command frame
// (ENABLE WRITE MEMORY, READ MEMORY LOCATION, QUERY STATUS, RECALL MAX LEVEL,
// QUERY CONTROL GEAR PRESENT, the configuration commands and queries)
// carries 0xFF to broadcast, 2A+1 to short address A and 0x80 + 2G + 1 to
// group G; a direct arc power frame 0xFE, 2A and 0x80 + 2G. Special commands
// (DTR0, DTR1, WRITE MEMORY LOCATION) reach every gear whatever the target.
//
// Broadcast and a group may reach several drivers at once: whatever expects
// an answer from one driver asks only a short address (or a broadcast that
// one driver alone answers).
class DaliTarget
{
public:
    static constexpr int kLastShortAddress = 63;
    static constexpr int kLastGroup = 15;

    // Broadcast.
    constexpr DaliTarget() = default;
    // Short address a (0..63); anything else is broadcast.
    static constexpr DaliTarget shortAddress(int a)
    {
        return a >= 0 && a <= kLastShortAddress ? DaliTarget(Kind::Short, a) : DaliTarget();
    }
    // Group g (0..15); anything else is broadcast.
    static constexpr DaliTarget group(int g)
    {
        return g >= 0 && g <= kLastGroup ? DaliTarget(Kind::Group, g) : DaliTarget();
    }
    static constexpr DaliTarget broadcast() { return DaliTarget(); }

    constexpr bool isBroadcast() const { return m_kind == Kind::Broadcast; }
    constexpr bool isShortAddress() const { return m_kind == Kind::Short; }
    constexpr bool isGroup() const { return m_kind == Kind::Group; }
    // The short address, or -1 for broadcast and groups.
    constexpr int address() const { return isShortAddress() ? m_number : -1; }
    // The group, or -1 for broadcast and short addresses.
    constexpr int groupNumber() const { return isGroup() ? m_number : -1; }

    // Address byte of a command frame.
    constexpr int commandByte() const
    {
        return isShortAddress() ? 2 * m_number + 1 : isGroup() ? 0x80 + 2 * m_number + 1 : 0xFF;
    }
    // Address byte of a direct arc power frame.
    constexpr int dapcByte() const
    {
        return isShortAddress() ? 2 * m_number : isGroup() ? 0x80 + 2 * m_number : 0xFE;
    }

    // "broadcast", "address N" or "group N", for messages and logs.
    QString text() const
    {
        return isShortAddress() ? QStringLiteral("address %1").arg(m_number)
               : isGroup()      ? QStringLiteral("group %1").arg(m_number)
                                : QStringLiteral("broadcast");
    }

    constexpr bool operator==(const DaliTarget& o) const
    {
        return m_kind == o.m_kind && m_number == o.m_number;
    }
    constexpr bool operator!=(const DaliTarget& o) const { return !(*this == o); }

private:
    enum class Kind
    {
        Broadcast,
        Short,
        Group
    };
    constexpr DaliTarget(Kind kind, int n) : m_kind(kind), m_number(n) {}
    Kind m_kind = Kind::Broadcast;
    int m_number = -1;
};

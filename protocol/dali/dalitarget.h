#pragma once

#include <QString>

// Which control gear on the DALI bus a command goes to: every one (broadcast,
// the default) or the one with a short address 0..63.
//
// Only the address byte of a forward frame depends on it. A command frame
// (ENABLE WRITE MEMORY, READ MEMORY LOCATION, QUERY STATUS, RECALL MAX LEVEL,
// QUERY CONTROL GEAR PRESENT) carries 0xFF to broadcast and 2A+1 to short
// address A; a direct arc power frame 0xFE and 2A. Special commands (DTR0,
// DTR1, WRITE MEMORY LOCATION) reach every gear whatever the target.
class DaliTarget
{
public:
    static constexpr int kLastShortAddress = 63;

    // Broadcast.
    constexpr DaliTarget() = default;
    // Short address a (0..63); anything else is broadcast.
    static constexpr DaliTarget shortAddress(int a)
    {
        return a >= 0 && a <= kLastShortAddress ? DaliTarget(a) : DaliTarget();
    }
    static constexpr DaliTarget broadcast() { return DaliTarget(); }

    constexpr bool isBroadcast() const { return m_address < 0; }
    // The short address, or -1 for broadcast.
    constexpr int address() const { return m_address; }

    // Address byte of a command frame.
    constexpr int commandByte() const { return isBroadcast() ? 0xFF : 2 * m_address + 1; }
    // Address byte of a direct arc power frame.
    constexpr int dapcByte() const { return isBroadcast() ? 0xFE : 2 * m_address; }

    // "broadcast" or "address N", for messages and logs.
    QString text() const
    {
        return isBroadcast() ? QStringLiteral("broadcast")
                             : QStringLiteral("address %1").arg(m_address);
    }

    constexpr bool operator==(const DaliTarget& o) const { return m_address == o.m_address; }
    constexpr bool operator!=(const DaliTarget& o) const { return m_address != o.m_address; }

private:
    constexpr explicit DaliTarget(int a) : m_address(a) {}
    int m_address = -1;
};

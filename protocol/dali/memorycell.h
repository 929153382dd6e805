#pragma once

#include <QHash>
#include <QMap>

// One byte of the driver's memory, addressed by bank and location.
struct MemoryCell
{
    int bank = 0;
    int location = 0;
};

inline bool operator==(const MemoryCell& a, const MemoryCell& b)
{
    return a.bank == b.bank && a.location == b.location;
}
inline bool operator<(const MemoryCell& a, const MemoryCell& b)
{
    return a.bank != b.bank ? a.bank < b.bank : a.location < b.location;
}
inline uint qHash(const MemoryCell& c, uint seed = 0)
{
    return ::qHash((c.bank << 8) ^ c.location, seed);
}

// One memory write: the value for a cell. RECALL MAX LEVEL and its wait go
// out before it when recallMaxLevelFirst is set (output currents).
struct MemoryWrite
{
    MemoryCell cell;
    int value = 0;
    bool recallMaxLevelFirst = false;
};

// Values read from the driver, by cell.
using MemoryValues = QMap<MemoryCell, int>;

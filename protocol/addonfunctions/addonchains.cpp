#include "addonchains.h"

namespace addon {

namespace {
// The hour/level interleave shared by the read and the write of the lumen curve.
int cloCurveNext(int location)
{
    if (location >= 12 && location <= 18)
        return location - 7; // level point k -> hour point k + 1
    if (location >= 5 && location <= 11)
        return location + 8; // hour point k -> level point k
    return -1;
}
} // namespace

int cloReadNext(int location)
{
    if (location == kCloFlagLocation)
        return 12;
    if (location == 19)
        return kCloCounterLocation;
    if (location >= 20 && location < 23)
        return location + 1;
    return cloCurveNext(location);
}

int cloWriteNext(int location)
{
    if (location == kCloFirstHourLocation)
        return 12;
    return cloCurveNext(location);
}

int stdParaNext(int location)
{
    if (location == kStdShiftLocation)
        return 4;
    if (location >= 4 && location <= 8)
        return location + 6; // time k -> level k
    if (location >= 10 && location <= 13)
        return location - 5; // level k -> time k + 1
    if (location == 14)
        return 17;
    if (location >= 17 && location < 21)
        return location + 1;
    return -1;
}

} // namespace addon

#pragma once

// Location order of the add-on transfer chains. Each function gives the
// location that follows the one just done, or -1 when the chain is over.
namespace addon {

// Constant lumen output, bank 5.
constexpr int kCloBank = 5;
constexpr int kCloFlagLocation = 3;        // enable flag
constexpr int kCloFirstHourLocation = 4;   // hour point k at 3 + k
constexpr int kCloFirstLevelLocation = 12; // level point k at 11 + k
constexpr int kCloCounterLocation = 20;    // operating time, 20..23, most significant first

// Read: 3, 12, 5, 13, 6, ..., 11, 19, 20, 21, 22, 23 (hour point 1 is not read).
int cloReadNext(int location);
// Write: 4, 12, 5, 13, 6, ..., 11, 19.
int cloWriteNext(int location);

// Smart timer dim, bank 6.
constexpr int kStdBank = 6;
constexpr int kStdModeLocation = 3;
constexpr int kStdFirstTimeLocation = 4;   // step time k at 3 + k
constexpr int kStdFirstLevelLocation = 10; // step level k at 9 + k
constexpr int kStdShiftLocation = 16;      // midnight shift
constexpr int kStdFirstFadeLocation = 17;  // fade time k at 16 + k

// Parameter read and write alike: 16, 4, 10, 5, 11, 6, 12, 7, 13, 8, 14, 17, ..., 21.
int stdParaNext(int location);

} // namespace addon

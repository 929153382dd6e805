#pragma once

#include "protocol/dali/driveridentity.h"

#include <QString>

// Which drivers are of this family, as a driver tells of itself: it has an
// identity (memory bank 0: a DALI-2 driver), its device type is 6 (LED
// modules, IEC 62386-207) and its last memory bank is 201 or higher (the
// family's memory map ends with bus power in bank 201; other DALI drivers
// stop at bank 0 or 1). The GTIN does not decide: the family spans several
// products, and a list of their GTINs would go out of date with every new
// one.
namespace driverconfig {

constexpr int kFamilyDeviceType = 6;
constexpr int kFamilyLastBank = 201;

// Why the driver is not of this family ("its device type is 1, not 6 (LED
// modules)"); empty when it is.
QString notOfFamily(const driverops::IdentityRead& r);

} // namespace driverconfig

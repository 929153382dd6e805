#include "protocol/driverconfig/driverfamily.h"

#include "protocol/driverconfig/configmemory.h"

namespace driverconfig {

static_assert(kFamilyLastBank == cells::kBusPower.bank, "the family's map ends with bank 201");

QString notOfFamily(const driverops::IdentityRead& r)
{
    switch (r.outcome) {
    case driverops::IdentityRead::Read:
        break;
    case driverops::IdentityRead::NoBank0:
        return QStringLiteral("it has no identity (no memory bank 0): a driver of another kind");
    default:
        return QStringLiteral("its identity could not be read (%1)")
            .arg(driverops::identityFailureText(r));
    }
    QStringList why;
    if (r.deviceType != kFamilyDeviceType)
        why << (r.deviceType < 0 ? QStringLiteral("it does not answer QUERY DEVICE TYPE")
                                 : QStringLiteral("its device type is %1, not %2 (LED modules)")
                                       .arg(r.deviceType)
                                       .arg(kFamilyDeviceType));
    if (r.bank.lastBank < kFamilyLastBank)
        why << QStringLiteral("its memory banks end at %1 (the family's reach bank %2)")
                   .arg(r.bank.lastBank)
                   .arg(kFamilyLastBank);
    return why.join(QStringLiteral(" and "));
}

} // namespace driverconfig

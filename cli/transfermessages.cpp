#include "transfermessages.h"

namespace cli {

QString transferFailure(const QString& operation, const driverops::TransferResult& r)
{
    if (r.outcome == driverops::TransferResult::Cancelled)
        return QStringLiteral("%1 interrupted after %2 locations; no further location was touched")
            .arg(operation)
            .arg(r.done);
    if (r.recallFailed)
        return QStringLiteral("%1 failed: RECALL MAX LEVEL before bank %2 location %3 could not "
                              "be sent (port failure)")
            .arg(operation)
            .arg(r.failedCell.bank)
            .arg(r.failedCell.location);
    return QStringLiteral("%1 failed at bank %2 location %3: %4")
        .arg(operation)
        .arg(r.failedCell.bank)
        .arg(r.failedCell.location)
        .arg(driverops::statusText(r.status));
}

QString differenceLine(const driverops::Difference& d)
{
    return QStringLiteral("verify: bank %1 location %2: written %3, read back %4")
        .arg(d.cell.bank)
        .arg(d.cell.location)
        .arg(d.written)
        .arg(d.readBack);
}

} // namespace cli

#include "programoutcome.h"

#include <algorithm>

namespace programoutcome {

namespace {
QString at(const MemoryCell& c)
{
    return QStringLiteral("bank %1, location %2").arg(c.bank).arg(c.location);
}

bool ofSetting(const driverconfig::Setting& s, const MemoryCell& cell)
{
    return std::any_of(s.writes.begin(), s.writes.end(),
                       [&](const MemoryWrite& w) { return w.cell == cell; });
}
} // namespace

QString settingOutcome(const driverconfig::Setting& setting, const QVector<MemoryWrite>& sent,
                       const driverops::TransferResult& written,
                       const driverops::VerifyResult* verified)
{
    bool any = false;
    for (int i = 0; i < sent.size(); ++i) {
        if (!ofSetting(setting, sent[i].cell))
            continue;
        any = true;
        if (i < written.done)
            continue;
        if (i == written.done && written.outcome == driverops::TransferResult::Failed)
            return QStringLiteral("failed at %1").arg(at(written.failedCell));
        return QStringLiteral("not written");
    }
    if (!any)
        return QStringLiteral("not written");
    if (!verified)
        return QStringLiteral("written, not verified");
    for (const driverops::Difference& d : verified->differences) {
        if (ofSetting(setting, d.cell))
            return QStringLiteral("differs at %1: written %2, read back %3")
                .arg(at(d.cell))
                .arg(d.written)
                .arg(d.readBack);
    }
    if (!verified->transfer.ok()) {
        if (verified->transfer.outcome == driverops::TransferResult::Failed &&
            ofSetting(setting, verified->transfer.failedCell))
            return QStringLiteral("verify failed at %1").arg(at(verified->transfer.failedCell));
        // Verified only when every location of the setting was read back.
        for (const MemoryWrite& w : setting.writes) {
            if (!verified->transfer.values.contains(w.cell))
                return QStringLiteral("written, not verified");
        }
    }
    return QStringLiteral("written and verified");
}

bool isFailure(const QString& outcome)
{
    return outcome.startsWith(QLatin1String("failed")) ||
           outcome.startsWith(QLatin1String("differs")) ||
           outcome.startsWith(QLatin1String("verify failed"));
}

} // namespace programoutcome

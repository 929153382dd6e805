#include "failurecauses.h"

namespace failurecause {

QString severalDrivers()
{
    return QStringLiteral("several drivers answered at once: press Scan bus, then pick one of "
                          "them in the Driver choice");
}

QString inBootloader(const QString& exitCaption)
{
    return QStringLiteral("the driver waits in its bootloader: open Firmware update and press %1")
        .arg(exitCaption);
}

QString withCauses(const QString& failure, const QStringList& causes)
{
    if (causes.isEmpty())
        return failure;
    QString tail = causes.join(QStringLiteral("; "));
    if (!failure.endsWith(QLatin1Char('.')))
        return failure + QStringLiteral("; ") + tail;
    tail[0] = tail.at(0).toUpper();
    return failure + QLatin1Char(' ') + tail + QLatin1Char('.');
}

} // namespace failurecause

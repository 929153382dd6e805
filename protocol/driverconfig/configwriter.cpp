#include "configwriter.h"

#include "dalidocument.h"

#include "protocol/addonfunctions/addonencoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace driverconfig {

namespace {
// A whole percentage as a whole number, else with its one decimal place.
QJsonValue percentValue(int tenths)
{
    return tenths % 10 == 0 ? QJsonValue(tenths / 10) : QJsonValue(tenths / 10.0);
}
} // namespace

QByteArray writeDocument(const DriverConfig& c, const QJsonObject& identity)
{
    QJsonObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("version"), kVersion);
    if (c.addressMode)
        root.insert(QStringLiteral("addressMode"),
                    *c.addressMode == 0 ? QStringLiteral("single") : QStringLiteral("multiple"));
    if (c.busPower)
        root.insert(QStringLiteral("busPower"),
                    *c.busPower == 0 ? QStringLiteral("disable") : QStringLiteral("enable"));
    if (c.ntcTriggerPoint)
        root.insert(QStringLiteral("ntcTriggerPoint"), *c.ntcTriggerPoint);
    QJsonObject currents;
    for (int k = 0; k < kChannels; ++k) {
        if (c.outputCurrent[k])
            currents.insert(QStringLiteral("ch%1").arg(k + 1), *c.outputCurrent[k]);
    }
    if (!currents.isEmpty())
        root.insert(QStringLiteral("outputCurrent"), currents);
    if (c.constantLumen) {
        QJsonObject clo;
        if (c.constantLumen->enabled)
            clo.insert(QStringLiteral("enabled"), *c.constantLumen->enabled);
        if (c.constantLumen->curve) {
            QJsonArray points;
            for (const LumenPoint& p : *c.constantLumen->curve)
                points.append(
                    QJsonObject{{QStringLiteral("kHours"), p.kHours},
                                {QStringLiteral("percent"), percentValue(p.percentTenths)}});
            clo.insert(QStringLiteral("curve"), points);
        }
        if (c.constantLumen->operatingSeconds)
            clo.insert(QStringLiteral("operatingSeconds"),
                       double(*c.constantLumen->operatingSeconds));
        root.insert(QStringLiteral("constantLumen"), clo);
    }
    if (c.timerDim) {
        QJsonObject td;
        if (c.timerDim->modeCode) {
            const int index = addon::stdModeIndexForCode(*c.timerDim->modeCode);
            if (index >= 0)
                td.insert(QStringLiteral("mode"), timerModeName(index));
            else
                td.insert(QStringLiteral("mode"), *c.timerDim->modeCode);
        }
        if (c.timerDim->midnightShift)
            td.insert(QStringLiteral("midnightShift"), *c.timerDim->midnightShift);
        if (c.timerDim->steps) {
            QJsonArray steps;
            for (const TimerStep& s : *c.timerDim->steps)
                steps.append(
                    QJsonObject{{QStringLiteral("time"), s.time.toString(QStringLiteral("HH:mm"))},
                                {QStringLiteral("percent"), percentValue(s.percentTenths)},
                                {QStringLiteral("fadeSeconds"), s.fadeSeconds}});
            td.insert(QStringLiteral("steps"), steps);
        }
        root.insert(QStringLiteral("timerDim"), td);
    }
    if (c.dali)
        root.insert(QStringLiteral("dali"), daliGroupJson(*c.dali));
    if (!identity.isEmpty())
        root.insert(QStringLiteral("identity"), identity);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace driverconfig

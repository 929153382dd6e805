#include "dalidocument.h"

#include "protocol/dali/fadetables.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace driverconfig {

using namespace dalisettings;

namespace {

const QString kPlace = QStringLiteral("dali");

QString typeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("nothing");
    }
}

QString numberText(double d)
{
    return QString::number(d, 'g', 17);
}

QString place(const QString& key)
{
    return kPlace + QLatin1Char('.') + key;
}

class Reader
{
public:
    explicit Reader(QStringList& errors) : m_errors(errors) {}

    void error(const QString& where, const QString& text)
    {
        m_errors << where + QStringLiteral(": ") + text;
    }

    std::optional<int> whole(const QJsonValue& v, const QString& where, int lo, int hi)
    {
        if (!v.isDouble()) {
            error(where, QStringLiteral("expected a whole number, found %1").arg(typeName(v)));
            return std::nullopt;
        }
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::floor(d)) {
            error(where, QStringLiteral("%1 is not a whole number").arg(numberText(d)));
            return std::nullopt;
        }
        if (d < lo || d > hi) {
            error(where, QStringLiteral("%1 is outside %2..%3").arg(numberText(d)).arg(lo).arg(hi));
            return std::nullopt;
        }
        return int(d);
    }

    // A level 0..254 or "mask".
    std::optional<int> levelOrMask(const QJsonValue& v, const QString& where)
    {
        if (v.isString()) {
            if (v.toString() == QLatin1String("mask"))
                return kMask;
            error(where,
                  QStringLiteral("\"%1\" is not a level 0..254 or \"mask\"").arg(v.toString()));
            return std::nullopt;
        }
        if (!v.isDouble()) {
            error(where,
                  QStringLiteral("expected a level 0..254 or \"mask\", found %1").arg(typeName(v)));
            return std::nullopt;
        }
        return whole(v, where, 0, kHighestLevel);
    }

    // A value of one of the gear's fade tables; its code.
    std::optional<int> tableValue(const QJsonValue& v, const QString& where, bool time)
    {
        if (!v.isDouble()) {
            error(where, QStringLiteral("expected a number, found %1").arg(typeName(v)));
            return std::nullopt;
        }
        const double d = v.toDouble();
        const std::optional<int> code = time ? fade::fadeTimeCode(d) : fade::fadeRateCode(d);
        if (!code)
            error(where,
                  QStringLiteral("%1 is not a %2 of the gear's table (%3); the nearest "
                                 "are %4")
                      .arg(numberText(d),
                           time ? QStringLiteral("fade time") : QStringLiteral("fade rate"),
                           time ? QStringLiteral("seconds") : QStringLiteral("steps a second"),
                           fade::nearestAllowed(d, time ? fade::fadeTimesShown()
                                                        : fade::fadeRatesShown())));
        return code;
    }

    std::optional<int> extendedFade(const QJsonValue& v, const QString& where)
    {
        const QVector<int> allowed = fade::extendedFadeTimesMs();
        const std::optional<int> ms = whole(v, where, 0, allowed.last());
        if (!ms)
            return std::nullopt;
        if (!fade::extendedFadeByte(*ms)) {
            QVector<double> values;
            for (int a : allowed)
                values.append(a);
            error(where, QStringLiteral("%1 ms is not an extended fade time ((1..16) x 100 ms, "
                                        "1 s, 10 s or 1 min, or 0); the nearest are %2")
                             .arg(*ms)
                             .arg(fade::nearestAllowed(*ms, values, 0)));
            return std::nullopt;
        }
        return ms;
    }

    // "3" -> 3 for a number 0..15 written as an object key.
    std::optional<int> numberKey(const QString& key, const QString& where, const QString& what)
    {
        bool ok = false;
        const int n = key.toInt(&ok);
        if (!ok || n < 0 || n > 15 || QString::number(n) != key) {
            error(where, QStringLiteral("not a %1 (0..15)").arg(what));
            return std::nullopt;
        }
        return n;
    }

    void groups(const QJsonValue& v, StandardSettings& s)
    {
        const QString where = place(QStringLiteral("groups"));
        if (v.isArray()) {
            // The whole membership: every group not listed is left.
            std::array<std::optional<bool>, kGroups> member;
            member.fill(false);
            bool good = true;
            const QJsonArray a = v.toArray();
            for (int i = 0; i < a.size(); ++i) {
                const QString at = QStringLiteral("%1[%2]").arg(where).arg(i);
                const std::optional<int> g = whole(a.at(i), at, 0, kGroups - 1);
                if (!g) {
                    good = false;
                    continue;
                }
                if (*member.at(size_t(*g))) {
                    error(at, QStringLiteral("group %1 is listed twice").arg(*g));
                    good = false;
                }
                member.at(size_t(*g)) = true;
            }
            if (good)
                s.groups = member;
            return;
        }
        if (!v.isObject()) {
            error(where, QStringLiteral("expected a list of groups or an object from group to "
                                        "true or false, found %1")
                             .arg(typeName(v)));
            return;
        }
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString at = where + QLatin1Char('.') + it.key();
            const std::optional<int> g = numberKey(it.key(), at, QStringLiteral("group"));
            if (!g)
                continue;
            if (!it.value().isBool()) {
                error(at,
                      QStringLiteral("expected true or false, found %1").arg(typeName(it.value())));
                continue;
            }
            s.groups.at(size_t(*g)) = it.value().toBool();
        }
    }

    void scenes(const QJsonValue& v, StandardSettings& s)
    {
        const QString where = place(QStringLiteral("scenes"));
        if (!v.isObject()) {
            error(where, QStringLiteral("expected an object from scene to level, found %1")
                             .arg(typeName(v)));
            return;
        }
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString at = where + QLatin1Char('.') + it.key();
            const std::optional<int> n = numberKey(it.key(), at, QStringLiteral("scene"));
            if (!n)
                continue;
            if (it.value().isNull()) {
                s.scenes.at(size_t(*n)) = kMask; // out of the scene
                continue;
            }
            if (!it.value().isDouble()) {
                error(at, QStringLiteral("expected a level 0..254 or null, found %1")
                              .arg(typeName(it.value())));
                continue;
            }
            if (const auto level = whole(it.value(), at, 0, kHighestLevel))
                s.scenes.at(size_t(*n)) = *level;
        }
    }

private:
    QStringList& m_errors;
};

} // namespace

std::optional<StandardSettings> readDaliGroup(const QJsonValue& value, QStringList& errors)
{
    Reader r(errors);
    if (!value.isObject()) {
        r.error(kPlace, QStringLiteral("expected an object, found %1").arg(typeName(value)));
        return std::nullopt;
    }
    const int before = errors.size();
    const QJsonObject o = value.toObject();
    static const QStringList known{
        QStringLiteral("maxLevel"),         QStringLiteral("minLevel"),
        QStringLiteral("powerOnLevel"),     QStringLiteral("systemFailureLevel"),
        QStringLiteral("fadeTime"),         QStringLiteral("fadeRate"),
        QStringLiteral("extendedFadeTime"), QStringLiteral("groups"),
        QStringLiteral("scenes"),           QStringLiteral("physicalMinimum"),
        QStringLiteral("actualLevel")};
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!known.contains(it.key()))
            r.error(place(it.key()), QStringLiteral("unknown key"));

    StandardSettings s;
    const auto has = [&o](const char* key) { return o.contains(QLatin1String(key)); };
    const auto at = [&o](const char* key) { return o.value(QLatin1String(key)); };
    if (has("maxLevel"))
        s.maxLevel = r.whole(at("maxLevel"), place(QStringLiteral("maxLevel")), 1, kHighestLevel);
    if (has("minLevel"))
        s.minLevel = r.whole(at("minLevel"), place(QStringLiteral("minLevel")), 1, kHighestLevel);
    if (s.maxLevel && s.minLevel && *s.minLevel > *s.maxLevel)
        r.error(place(QStringLiteral("minLevel")),
                QStringLiteral("%1 is above dali.maxLevel (%2)").arg(*s.minLevel).arg(*s.maxLevel));
    if (has("powerOnLevel"))
        s.powerOnLevel = r.levelOrMask(at("powerOnLevel"), place(QStringLiteral("powerOnLevel")));
    if (has("systemFailureLevel"))
        s.systemFailureLevel =
            r.levelOrMask(at("systemFailureLevel"), place(QStringLiteral("systemFailureLevel")));
    if (has("fadeTime"))
        s.fadeTime = r.tableValue(at("fadeTime"), place(QStringLiteral("fadeTime")), true);
    if (has("fadeRate"))
        s.fadeRate = r.tableValue(at("fadeRate"), place(QStringLiteral("fadeRate")), false);
    if (has("extendedFadeTime"))
        s.extendedFadeTimeMs =
            r.extendedFade(at("extendedFadeTime"), place(QStringLiteral("extendedFadeTime")));
    if (has("groups"))
        r.groups(at("groups"), s);
    if (has("scenes"))
        r.scenes(at("scenes"), s);
    if (has("physicalMinimum"))
        s.physicalMinimum =
            r.whole(at("physicalMinimum"), place(QStringLiteral("physicalMinimum")), 0, 255);
    if (has("actualLevel"))
        s.actualLevel = r.whole(at("actualLevel"), place(QStringLiteral("actualLevel")), 0, 255);
    if (errors.size() > before)
        return std::nullopt;
    // Read only: reported by a read, never written.
    s.physicalMinimum.reset();
    s.actualLevel.reset();
    return s;
}

QJsonObject daliGroupJson(const StandardSettings& s)
{
    QJsonObject o;
    const auto level = [](int v) {
        return v == kMask ? QJsonValue(QStringLiteral("mask")) : QJsonValue(v);
    };
    if (s.maxLevel)
        o.insert(QStringLiteral("maxLevel"), *s.maxLevel);
    if (s.minLevel)
        o.insert(QStringLiteral("minLevel"), *s.minLevel);
    if (s.powerOnLevel)
        o.insert(QStringLiteral("powerOnLevel"), level(*s.powerOnLevel));
    if (s.systemFailureLevel)
        o.insert(QStringLiteral("systemFailureLevel"), level(*s.systemFailureLevel));
    if (s.fadeTime)
        o.insert(QStringLiteral("fadeTime"), fade::shown(fade::fadeTimeSeconds(*s.fadeTime)));
    if (s.fadeRate)
        o.insert(QStringLiteral("fadeRate"), fade::shown(fade::fadeRateSteps(*s.fadeRate)));
    if (s.extendedFadeTimeMs)
        o.insert(QStringLiteral("extendedFadeTime"), *s.extendedFadeTimeMs);
    const bool allGroups = std::all_of(s.groups.begin(), s.groups.end(),
                                       [](const std::optional<bool>& g) { return g.has_value(); });
    if (allGroups) {
        QJsonArray list;
        for (int g = 0; g < kGroups; ++g)
            if (*s.groups.at(size_t(g)))
                list.append(g);
        o.insert(QStringLiteral("groups"), list);
    } else {
        QJsonObject named;
        for (int g = 0; g < kGroups; ++g)
            if (s.groups.at(size_t(g)))
                named.insert(QString::number(g), *s.groups.at(size_t(g)));
        if (!named.isEmpty())
            o.insert(QStringLiteral("groups"), named);
    }
    QJsonObject scenes;
    for (int n = 0; n < kScenes; ++n) {
        if (const std::optional<int> v = s.scenes.at(size_t(n)))
            scenes.insert(QString::number(n), *v == kMask ? QJsonValue() : QJsonValue(*v));
    }
    if (!scenes.isEmpty())
        o.insert(QStringLiteral("scenes"), scenes);
    if (s.physicalMinimum)
        o.insert(QStringLiteral("physicalMinimum"), *s.physicalMinimum);
    if (s.actualLevel)
        o.insert(QStringLiteral("actualLevel"), *s.actualLevel);
    return o;
}

} // namespace driverconfig

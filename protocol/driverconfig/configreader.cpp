#include "configreader.h"

#include "configmemory.h"
#include "dalidocument.h"
#include "jsonrepeatedkeys.h"

#include "protocol/addonfunctions/addonencoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace driverconfig {

namespace {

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

// The number as the document wrote it (the shortest text that reads back the
// same: 70.25, not 70.250000000000000).
QString numberText(double d)
{
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Collects errors while walking the document.
class Reader
{
public:
    QStringList errors;

    void error(const QString& place, const QString& text)
    {
        errors << place + QStringLiteral(": ") + text;
    }

    // Refuses every key of `obj` not in `known`.
    void onlyKnown(const QJsonObject& obj, const QString& prefix, const QStringList& known)
    {
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            if (!known.contains(it.key()))
                error(join(prefix, it.key()), QStringLiteral("unknown key"));
        }
    }

    static QString join(const QString& prefix, const QString& key)
    {
        return prefix.isEmpty() ? key : prefix + QLatin1Char('.') + key;
    }

    bool object(const QJsonValue& v, const QString& place, QJsonObject& out)
    {
        if (!v.isObject()) {
            error(place, QStringLiteral("expected an object, found %1").arg(typeName(v)));
            return false;
        }
        out = v.toObject();
        return true;
    }

    bool array(const QJsonValue& v, const QString& place, QJsonArray& out)
    {
        if (!v.isArray()) {
            error(place, QStringLiteral("expected a list, found %1").arg(typeName(v)));
            return false;
        }
        out = v.toArray();
        return true;
    }

    // A whole number within lo..hi (1000.0 counts as 1000).
    std::optional<qint64> whole(const QJsonValue& v, const QString& place, qint64 lo, qint64 hi)
    {
        if (!v.isDouble()) {
            error(place, QStringLiteral("expected a whole number, found %1").arg(typeName(v)));
            return std::nullopt;
        }
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::floor(d)) {
            error(place, QStringLiteral("%1 is not a whole number").arg(numberText(d)));
            return std::nullopt;
        }
        if (d < double(lo) || d > double(hi)) {
            error(place, QStringLiteral("%1 is outside %2..%3").arg(numberText(d)).arg(lo).arg(hi));
            return std::nullopt;
        }
        return qint64(d);
    }

    // A percentage 0..100 with at most one decimal place, in tenths (70.2 -> 702).
    std::optional<int> percent(const QJsonValue& v, const QString& place)
    {
        if (!v.isDouble()) {
            error(place, QStringLiteral("expected a percentage (a number with at most one "
                                        "decimal place), found %1")
                             .arg(typeName(v)));
            return std::nullopt;
        }
        const double d = v.toDouble();
        const double tenths = d * 10;
        // 70.2 is held as 70.2000000000000028: its tenths lie that close to
        // a whole number, those of 70.25 do not.
        if (!std::isfinite(d) || std::abs(tenths - std::round(tenths)) > 1e-9) {
            error(place, QStringLiteral("%1 has more than one decimal place").arg(numberText(d)));
            return std::nullopt;
        }
        if (d < 0 || d > 100) {
            error(place, QStringLiteral("%1 is outside 0..100").arg(numberText(d)));
            return std::nullopt;
        }
        return int(std::lround(tenths));
    }

    std::optional<int> requiredPercent(const QJsonObject& o, const QString& place)
    {
        const QString key = QStringLiteral("percent");
        if (!o.contains(key)) {
            error(join(place, key), QStringLiteral("missing"));
            return std::nullopt;
        }
        return percent(o.value(key), join(place, key));
    }

    std::optional<bool> boolean(const QJsonValue& v, const QString& place)
    {
        if (!v.isBool()) {
            error(place, QStringLiteral("expected true or false, found %1").arg(typeName(v)));
            return std::nullopt;
        }
        return v.toBool();
    }

    // One of the given names; its index.
    std::optional<int> choice(const QJsonValue& v, const QString& place, const QStringList& names)
    {
        const QString allowed =
            QStringLiteral("\"") + names.join(QStringLiteral("\", \"")) + QStringLiteral("\"");
        if (!v.isString()) {
            error(place, QStringLiteral("expected one of %1, found %2").arg(allowed, typeName(v)));
            return std::nullopt;
        }
        const int i = names.indexOf(v.toString());
        if (i < 0) {
            error(place, QStringLiteral("\"%1\" is not one of %2").arg(v.toString(), allowed));
            return std::nullopt;
        }
        return i;
    }

    std::optional<QTime> clockTime(const QJsonValue& v, const QString& place)
    {
        static const QRegularExpression re(QStringLiteral("^([01][0-9]|2[0-3]):([0-5][0-9])$"));
        if (!v.isString()) {
            error(place, QStringLiteral("expected a time \"HH:MM\", found %1").arg(typeName(v)));
            return std::nullopt;
        }
        const auto m = re.match(v.toString());
        if (!m.hasMatch()) {
            error(
                place,
                QStringLiteral("\"%1\" is not a time \"HH:MM\" (00:00..23:59)").arg(v.toString()));
            return std::nullopt;
        }
        return QTime(m.captured(1).toInt(), m.captured(2).toInt());
    }

    void header(const QJsonObject& root)
    {
        if (!root.contains(QStringLiteral("format"))) {
            error(QStringLiteral("format"),
                  QStringLiteral("missing (\"%1\" expected)").arg(kFormat));
        } else {
            const QJsonValue f = root.value(QStringLiteral("format"));
            if (!f.isString() || f.toString() != kFormat)
                error(QStringLiteral("format"),
                      QStringLiteral("%1 is not \"%2\"")
                          .arg(f.isString() ? QStringLiteral("\"%1\"").arg(f.toString())
                                            : typeName(f),
                               kFormat));
        }
        if (!root.contains(QStringLiteral("version"))) {
            error(QStringLiteral("version"), QStringLiteral("missing (%1 expected)").arg(kVersion));
        } else {
            const QJsonValue v = root.value(QStringLiteral("version"));
            if (!v.isDouble() || v.toDouble() != kVersion)
                error(QStringLiteral("version"),
                      QStringLiteral("%1 is not a supported version (%2)")
                          .arg(v.isDouble() ? numberText(v.toDouble()) : typeName(v))
                          .arg(kVersion));
        }
    }

    void outputCurrent(const QJsonValue& v, DriverConfig& c)
    {
        const QString place = QStringLiteral("outputCurrent");
        QJsonObject o;
        if (!object(v, place, o))
            return;
        onlyKnown(o, place, {QStringLiteral("ch1"), QStringLiteral("ch2"), QStringLiteral("ch3")});
        for (int k = 0; k < kChannels; ++k) {
            const QString key = QStringLiteral("ch%1").arg(k + 1);
            if (o.contains(key)) {
                if (auto mA = whole(o.value(key), join(place, key), 700, 2000))
                    c.outputCurrent[k] = int(*mA);
            }
        }
    }

    void constantLumen(const QJsonValue& v, DriverConfig& c)
    {
        const QString place = QStringLiteral("constantLumen");
        QJsonObject o;
        if (!object(v, place, o))
            return;
        onlyKnown(o, place,
                  {QStringLiteral("enabled"), QStringLiteral("curve"),
                   QStringLiteral("operatingSeconds")});
        ConstantLumen clo;
        if (o.contains(QStringLiteral("enabled")))
            clo.enabled =
                boolean(o.value(QStringLiteral("enabled")), join(place, QStringLiteral("enabled")));
        if (o.contains(QStringLiteral("operatingSeconds")))
            clo.operatingSeconds =
                whole(o.value(QStringLiteral("operatingSeconds")),
                      join(place, QStringLiteral("operatingSeconds")), 0, 0xFFFFFFFFLL);
        if (o.contains(QStringLiteral("curve")))
            clo.curve =
                curve(o.value(QStringLiteral("curve")), join(place, QStringLiteral("curve")));
        c.constantLumen = clo;
    }

    std::optional<QVector<LumenPoint>> curve(const QJsonValue& v, const QString& place)
    {
        QJsonArray a;
        if (!array(v, place, a))
            return std::nullopt;
        bool good = true;
        if (a.size() != kCurvePoints) {
            error(place,
                  QStringLiteral("has %1 points; a curve has %2").arg(a.size()).arg(kCurvePoints));
            good = false;
        }
        QVector<LumenPoint> points;
        int before = -1; // kHours of the point before, -1 when unknown
        for (int i = 0; i < a.size(); ++i) {
            const QString p = QStringLiteral("%1[%2]").arg(place).arg(i);
            QJsonObject o;
            if (!object(a.at(i), p, o)) {
                good = false;
                before = -1;
                continue;
            }
            onlyKnown(o, p, {QStringLiteral("kHours"), QStringLiteral("percent")});
            const auto h = required(o, p, QStringLiteral("kHours"), 0, 255);
            const auto pc = requiredPercent(o, p);
            if (h && before >= 0 && *h < before) {
                error(
                    join(p, QStringLiteral("kHours")),
                    QStringLiteral("%1 is less than the point before it (%2)").arg(*h).arg(before));
                good = false;
            }
            before = h ? int(*h) : -1;
            if (!h || !pc)
                good = false;
            else
                points.append({int(*h), *pc});
        }
        if (!good)
            return std::nullopt;
        return points;
    }

    std::optional<qint64> required(const QJsonObject& o, const QString& place, const QString& key,
                                   qint64 lo, qint64 hi)
    {
        if (!o.contains(key)) {
            error(join(place, key), QStringLiteral("missing"));
            return std::nullopt;
        }
        return whole(o.value(key), join(place, key), lo, hi);
    }

    void timerDim(const QJsonValue& v, DriverConfig& c)
    {
        const QString place = QStringLiteral("timerDim");
        QJsonObject o;
        if (!object(v, place, o))
            return;
        onlyKnown(
            o, place,
            {QStringLiteral("mode"), QStringLiteral("midnightShift"), QStringLiteral("steps")});
        TimerDim td;
        int modeIndex = -1;
        if (o.contains(QStringLiteral("mode"))) {
            QStringList names;
            for (int i = 0; i <= addon::kStdModeRatioRescale; ++i)
                names << timerModeName(i);
            if (auto i = choice(o.value(QStringLiteral("mode")),
                                join(place, QStringLiteral("mode")), names)) {
                modeIndex = *i;
                td.modeCode = addon::stdModeCode(modeIndex);
            }
        }
        if (o.contains(QStringLiteral("midnightShift"))) {
            if (auto m = whole(o.value(QStringLiteral("midnightShift")),
                               join(place, QStringLiteral("midnightShift")), 0, 255))
                td.midnightShift = int(*m);
        }
        if (o.contains(QStringLiteral("steps"))) {
            const QString sp = join(place, QStringLiteral("steps"));
            if (!o.contains(QStringLiteral("mode")))
                error(sp, QStringLiteral("needs timerDim.mode in the same document (step times are "
                                         "counted in the mode's time base)"));
            td.steps = steps(o.value(QStringLiteral("steps")), sp);
        }
        c.timerDim = td;
    }

    std::optional<QVector<TimerStep>> steps(const QJsonValue& v, const QString& place)
    {
        QJsonArray a;
        if (!array(v, place, a))
            return std::nullopt;
        bool good = true;
        if (a.size() != kTimerSteps) {
            error(place,
                  QStringLiteral("has %1 steps; a schedule has %2").arg(a.size()).arg(kTimerSteps));
            good = false;
        }
        QVector<TimerStep> out;
        for (int i = 0; i < a.size(); ++i) {
            const QString p = QStringLiteral("%1[%2]").arg(place).arg(i);
            QJsonObject o;
            if (!object(a.at(i), p, o)) {
                good = false;
                continue;
            }
            onlyKnown(
                o, p,
                {QStringLiteral("time"), QStringLiteral("percent"), QStringLiteral("fadeSeconds")});
            std::optional<QTime> t;
            if (!o.contains(QStringLiteral("time")))
                error(join(p, QStringLiteral("time")), QStringLiteral("missing"));
            else
                t = clockTime(o.value(QStringLiteral("time")), join(p, QStringLiteral("time")));
            const auto pc = requiredPercent(o, p);
            const auto fade = required(o, p, QStringLiteral("fadeSeconds"), 0, 10);
            if (!t || !pc || !fade)
                good = false;
            else
                out.append({*t, *pc, int(*fade)});
        }
        if (!good)
            return std::nullopt;
        return out;
    }
};

} // namespace

ReadResult parseDocument(const QByteArray& json)
{
    ReadResult result;
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError) {
        result.errors << QStringLiteral("(document): not valid JSON at offset %1: %2")
                             .arg(pe.offset)
                             .arg(pe.errorString());
        return result;
    }
    if (!doc.isObject()) {
        result.errors << QStringLiteral("(document): expected an object");
        return result;
    }
    const QJsonObject root = doc.object();
    Reader r;
    // QJsonDocument keeps the last value of a repeated key: the text is asked.
    for (const RepeatedKey& k : repeatedKeys(json))
        r.error(k.place.isEmpty() ? QStringLiteral("(document)") : k.place,
                QStringLiteral("the key \"%1\" appears %2")
                    .arg(k.key, k.count == 2 ? QStringLiteral("twice")
                                             : QStringLiteral("%1 times").arg(k.count)));
    r.header(root);
    r.onlyKnown(root, QString(),
                {QStringLiteral("format"), QStringLiteral("version"), QStringLiteral("addressMode"),
                 QStringLiteral("busPower"), QStringLiteral("ntcTriggerPoint"),
                 QStringLiteral("outputCurrent"), QStringLiteral("constantLumen"),
                 QStringLiteral("timerDim"), QStringLiteral("identity"), QStringLiteral("dali")});
    DriverConfig& c = result.config;
    // The identity of the driver the document was read from: never written.
    QJsonObject identity;
    if (root.contains(QStringLiteral("identity")))
        r.object(root.value(QStringLiteral("identity")), QStringLiteral("identity"), identity);
    if (root.contains(QStringLiteral("addressMode")))
        if (auto i =
                r.choice(root.value(QStringLiteral("addressMode")), QStringLiteral("addressMode"),
                         {QStringLiteral("single"), QStringLiteral("multiple")}))
            c.addressMode = *i;
    if (root.contains(QStringLiteral("busPower")))
        if (auto i = r.choice(root.value(QStringLiteral("busPower")), QStringLiteral("busPower"),
                              {QStringLiteral("disable"), QStringLiteral("enable")}))
            c.busPower = *i;
    if (root.contains(QStringLiteral("ntcTriggerPoint")))
        if (auto t = r.whole(root.value(QStringLiteral("ntcTriggerPoint")),
                             QStringLiteral("ntcTriggerPoint"), 80, 120))
            c.ntcTriggerPoint = int(*t);
    if (root.contains(QStringLiteral("outputCurrent")))
        r.outputCurrent(root.value(QStringLiteral("outputCurrent")), c);
    if (root.contains(QStringLiteral("constantLumen")))
        r.constantLumen(root.value(QStringLiteral("constantLumen")), c);
    if (root.contains(QStringLiteral("timerDim")))
        r.timerDim(root.value(QStringLiteral("timerDim")), c);
    result.errors = r.errors;
    if (root.contains(QStringLiteral("dali")))
        c.dali = readDaliGroup(root.value(QStringLiteral("dali")), result.errors);
    // A document that writes nothing is a mistake (a wrong file, an export
    // cut short), never a job done.
    if (result.ok() && documentWrites(c).isEmpty() && !daliToWrite(c))
        result.errors << QStringLiteral("(document): the document holds no setting");
    if (!result.ok())
        result.config = DriverConfig();
    return result;
}

} // namespace driverconfig

#include "protocol/driverconfig/busreport.h"

#include "protocol/driverconfig/dalidocument.h"
#include "protocol/driverconfig/identityfields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>

namespace driverconfig {

namespace {

const QString kShortAddress = QStringLiteral("short_address");
const QString kShared = QStringLiteral("shared");
const QString kRandom = QStringLiteral("random_address");
const QString kNote = QStringLiteral("note");
const QString kDali = QStringLiteral("dali");
// The dali group's keys, as CSV columns "dali.<key>" (the physical minimum
// is the identity's).
const char* const kDaliKeys[] = {"maxLevel", "minLevel",   "powerOnLevel",     "systemFailureLevel",
                                 "fadeTime", "fadeRate",   "extendedFadeTime", "groups",
                                 "scenes",   "actualLevel"};

// One dali value for a CSV cell: groups "0 3", scenes "0:254 5:100".
QJsonValue daliCell(const QJsonValue& v)
{
    if (v.isArray()) {
        QStringList parts;
        for (const QJsonValue& g : v.toArray())
            parts << QString::number(g.toInt());
        return parts.join(QLatin1Char(' '));
    }
    if (v.isObject()) {
        QStringList parts;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!it.value().isNull())
                parts << it.key() + QLatin1Char(':') + QString::number(it.value().toInt());
        std::sort(parts.begin(), parts.end(), [](const QString& a, const QString& b) {
            return a.section(QLatin1Char(':'), 0, 0).toInt() <
                   b.section(QLatin1Char(':'), 0, 0).toInt();
        });
        return parts.join(QLatin1Char(' '));
    }
    return v;
}

QString unaddressedText(driverops::PresenceReply r)
{
    switch (r) {
    case driverops::PresenceReply::None:
        return QStringLiteral("none");
    case driverops::PresenceReply::Present:
        return QStringLiteral("one");
    case driverops::PresenceReply::Several:
        break;
    }
    return QStringLiteral("several");
}

QJsonObject driverRow(const driverops::SurveyedDriver& d)
{
    QJsonObject row;
    row.insert(kShortAddress, d.address);
    row.insert(kShared, d.shared);
    row.insert(kRandom, d.randomAddress ? QJsonValue(QStringLiteral("%1").arg(*d.randomAddress, 6,
                                                                              16, QLatin1Char('0')))
                                        : QJsonValue(QJsonValue::Null));
    for (const IdentityField& f : identityFields(d.identity))
        row.insert(f.key, f.value);
    row.insert(kDali, d.dali.outcome.ok() ? QJsonValue(daliGroupJson(d.dali.settings))
                                          : QJsonValue(QJsonValue::Null));
    QStringList notes;
    if (d.shared) {
        notes << QStringLiteral("several drivers answer at this address: nothing more was asked "
                                "(their answers would collide); 'novira-cli commission' gives "
                                "each an address of its own");
    } else {
        if (!d.randomAddress)
            notes << QStringLiteral("no clean answer to QUERY RANDOM ADDRESS");
        if (!d.identity.ok())
            notes << driverops::identityFailureText(d.identity,
                                                    DaliTarget::shortAddress(d.address));
        if (!d.dali.outcome.ok())
            notes << QStringLiteral("the standard DALI settings could not be read (%1: %2)")
                         .arg(d.dali.outcome.step, d.dali.outcome.failure);
    }
    row.insert(kNote, notes.isEmpty() ? QJsonValue(QJsonValue::Null)
                                      : QJsonValue(notes.join(QStringLiteral("; "))));
    return row;
}

// A CSV field: quoted when it holds a comma, a quote or a line break.
QString csvField(const QJsonValue& v)
{
    QString text;
    if (v.isBool())
        text = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    else if (v.isDouble())
        text = QString::number(v.toDouble(), 'g',
                               QLocale::FloatingPointShortest); // 44.7, as JSON has it
    else if (v.isString())
        text = v.toString();
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

} // namespace

std::optional<ReportFormat> reportFormatOf(const QString& path)
{
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return ReportFormat::Csv;
    if (path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return ReportFormat::Json;
    return std::nullopt;
}

QStringList reportColumns()
{
    QStringList columns{kShortAddress, kShared, kRandom};
    for (const IdentityField& f : identityFields(driverops::IdentityRead()))
        columns << f.key;
    for (const char* key : kDaliKeys)
        columns << kDali + QLatin1Char('.') + QLatin1String(key);
    columns << kNote;
    return columns;
}

QVector<QJsonObject> reportRows(const driverops::BusSurvey& survey)
{
    QVector<QJsonObject> rows;
    for (const driverops::SurveyedDriver& d : survey.drivers)
        rows.append(driverRow(d));
    if (survey.unaddressed != driverops::PresenceReply::None) {
        QJsonObject row;
        for (const QString& c : reportColumns())
            if (!c.startsWith(kDali + QLatin1Char('.')))
                row.insert(c, QJsonValue::Null);
        row.insert(kDali, QJsonValue::Null);
        row.insert(kShared, survey.unaddressed == driverops::PresenceReply::Several);
        row.insert(kNote, QStringLiteral("drivers without a short address answer: %1 (QUERY "
                                         "MISSING SHORT ADDRESS cannot tell more); 'novira-cli "
                                         "commission' gives them one")
                              .arg(unaddressedText(survey.unaddressed)));
        rows.append(row);
    }
    return rows;
}

QByteArray reportCsv(const driverops::BusSurvey& survey)
{
    const QStringList columns = reportColumns();
    QString text = columns.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const QJsonObject& row : reportRows(survey)) {
        const QJsonObject dali = row.value(kDali).toObject();
        QStringList fields;
        for (const QString& c : columns)
            fields << csvField(c.startsWith(kDali + QLatin1Char('.'))
                                   ? daliCell(dali.value(c.mid(kDali.size() + 1)))
                                   : row.value(c));
        text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

QByteArray reportJson(const driverops::BusSurvey& survey, const QJsonObject& about)
{
    QJsonObject o = about;
    o.insert(QStringLiteral("format"), QStringLiteral("novira-bus-report"));
    o.insert(QStringLiteral("version"), 1);
    QJsonArray drivers;
    for (const driverops::SurveyedDriver& d : survey.drivers)
        drivers.append(driverRow(d));
    o.insert(QStringLiteral("drivers"), drivers);
    o.insert(QStringLiteral("unaddressed"), unaddressedText(survey.unaddressed));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

QByteArray report(ReportFormat format, const driverops::BusSurvey& survey, const QJsonObject& about)
{
    return format == ReportFormat::Csv ? reportCsv(survey) : reportJson(survey, about);
}

} // namespace driverconfig

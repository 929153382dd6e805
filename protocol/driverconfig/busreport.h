#pragma once

#include "protocol/dali/bussurvey.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// The bus report (`novira-cli survey`, the DALI bus window's "Save report…"):
// one row a driver, as CSV with a header row or as one JSON object.
//
// Columns: short_address, shared (several drivers answer there), the random
// address (six hexadecimal digits), the identity's keys as `novira-cli info
// --json` names them, the standard DALI settings as the document's dali
// group names them (dali.maxLevel ... dali.actualLevel; in the CSV the groups
// a driver is a member of as "0 3" and its scenes as "0:254 5:100", in the
// JSON the dali group itself), and a note (why something is missing). Drivers without
// a short address cannot be told apart: QUERY MISSING SHORT ADDRESS says
// whether one or several answer, which the CSV gives as a last row without a
// short address and the JSON as `unaddressed` ("none", "one", "several").
namespace driverconfig {

enum class ReportFormat
{
    Csv,
    Json
};

// The format a file name asks for (.csv, .json, in any case); none for
// another name.
std::optional<ReportFormat> reportFormatOf(const QString& path);

// The columns, in order.
QStringList reportColumns();
// One object per row (column: value, null where not known), the drivers by
// address and, when drivers without a short address answer, their row.
QVector<QJsonObject> reportRows(const driverops::BusSurvey& survey);

QByteArray reportCsv(const driverops::BusSurvey& survey);
// `about` goes into the object too (port, time, tool_version).
QByteArray reportJson(const driverops::BusSurvey& survey, const QJsonObject& about);
QByteArray report(ReportFormat format, const driverops::BusSurvey& survey,
                  const QJsonObject& about);

} // namespace driverconfig

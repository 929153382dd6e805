#pragma once

#include "protocol/dali/driveridentity.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVector>

// The driver's identity as people and files see it: named fields (for
// `novira-cli info`, the document's `identity` group and the Driver
// information window), the unit of a log line, and the names of document
// files.
namespace driverconfig {

struct IdentityField
{
    QString key;         // "identification_number": info, info --json
    QString documentKey; // "identificationNumber": the document's identity group
    QString caption;     // "Identification number": the window
    QJsonValue value;    // null when not known or not implemented
    QString text;        // "1", "not implemented", "unknown", "no answer"
};

// Every field, in order: bank 0's (unknown when it was not read), then the
// three queries'. The GTIN and the identification number are decimal
// strings (64 bits do not fit a JSON number), versions "major.minor".
QVector<IdentityField> identityFields(const driverops::IdentityRead& r);

// The document's identity group (documentKey: value); empty when bank 0 was
// not read.
QJsonObject identityGroup(const driverops::IdentityRead& r);

// The unit of a log line: gtin, identification_number, firmware_version,
// hardware_version; empty when bank 0 was not read.
QJsonObject unitSummary(const driverops::IdentityRead& r);

// The unit in one short text, for a table: "4006584012345-00000001 fw 1.2"
// (the document file's name and the firmware version), or "no identity".
QString unitText(const driverops::IdentityRead& r);

// The GTIN as a decimal number; the identification number likewise, with at
// least eight digits (leading zeros) so that one product's files sort in order.
QString gtinText(quint64 gtin);
QString identificationNumberText(quint64 number);

// The name of a unit's document file, without ".json": "4006584012345-00000001"
// (GTIN, identification number) when bank 0 was read, else "port-" and the
// port's name made safe for a file name ("port-COM5", "port-dev_ttyUSB0"):
// never a bare port name, which Windows keeps for the device (COM5.json).
QString documentFileStem(const driverops::IdentityRead* identity, const QString& port);

} // namespace driverconfig

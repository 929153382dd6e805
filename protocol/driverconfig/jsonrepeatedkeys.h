#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Keys that one object of a JSON text holds more than once. QJsonDocument
// keeps the last of them without a word (a QJsonObject cannot hold a key
// twice, and its parser reports no error for it), so only the text shows them.
namespace driverconfig {

struct RepeatedKey
{
    // Place of the object in dotted form with indexes ("outputCurrent",
    // "constantLumen.curve[3]"); empty for the top level.
    QString place;
    QString key; // as the document means it (escapes resolved)
    int count = 0;
};

// The repeated keys of every object, each once, in the order their objects
// end. Meant for a text QJsonDocument has accepted; any other text gives
// some result without reading past its end.
QVector<RepeatedKey> repeatedKeys(const QByteArray& json);

} // namespace driverconfig

#pragma once

#include "units.h"

#include "uart_drv/dalitarget.h"
#include "uart_drv/memorycell.h"

#include <QVector>

namespace cli {

// The command line's options for running on several units and logging.
QCommandLineOption logOption();
QCommandLineOption outputDirOption();

// The subject of a document command in the log: the SHA-256 of the document
// as parsed and written back compact, keys sorted.
QJsonObject documentSubject(const QByteArray& documentText);

// write, read and dim on every port named (the ports already resolved).
// The log line's `address` key: the DALI short address, or null for broadcast.
QJsonObject withAddress(QJsonObject subject, DaliTarget target);

// write, read and dim on every port named (the ports already resolved), to
// the target on each unit's bus.
int writeOnUnits(Context& ctx, const QStringList& ports, const QVector<MemoryWrite>& writes,
                 bool verify, const QJsonObject& subject, DaliTarget target, UnitLog* log);
int readOnUnits(Context& ctx, const QStringList& ports, const QString& outputDir,
                DaliTarget target, UnitLog* log);
int dimOnUnits(Context& ctx, const QStringList& ports, int level, DaliTarget target,
               UnitLog* log);

// The file a unit's document goes to in --output-dir: named by its port.
QString documentFileName(const QString& port);

} // namespace cli

#pragma once

#include "protocol/driverconfig/driverconfig.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace cli {

// The text of a document file; nothing (with `error` set, for people) when
// it is no readable file: missing, a folder, unreadable.
std::optional<QByteArray> readDocumentFile(const QString& path, QString& error);

// The subject of a document command in the log: {"document_sha256": …}, the
// SHA-256 of the document as parsed and written back compact with its keys
// sorted (so reformatting it changes nothing), or null when there is no
// document or it is no JSON.
// `extra` holds further keys of the subject (the command's options).
QJsonObject documentSubject(const std::optional<QByteArray>& text,
                            const QJsonObject& extra = QJsonObject());

class Command;

// The document FILE of a command that reads or writes a driver with it
// (write, verify): read and checked before anything is sent, and the log's
// subject taken from its text (documentSubject with `extra`). Nothing when
// it cannot be used; then `code` is the exit code and the refusal, with one
// line per error of the document, is logged.
std::optional<driverconfig::DriverConfig> commandDocument(Command& cmd, const QString& path,
                                                          const QJsonObject& extra, int& code);

} // namespace cli

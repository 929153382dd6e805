#pragma once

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
QJsonObject documentSubject(const std::optional<QByteArray>& text);

} // namespace cli

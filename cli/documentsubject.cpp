#include "documentsubject.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace cli {

std::optional<QByteArray> readDocumentFile(const QString& path, QString& error)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        error = QStringLiteral("cannot read %1: it is a folder, not a document").arg(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

QJsonObject documentSubject(const std::optional<QByteArray>& text)
{
    const QString key = QStringLiteral("document_sha256");
    if (!text)
        return QJsonObject{{key, QJsonValue::Null}};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*text, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return QJsonObject{{key, QJsonValue::Null}};
    // QJsonObject keeps its keys sorted, so the compact form is canonical.
    const QByteArray canonical = doc.toJson(QJsonDocument::Compact);
    return QJsonObject{
        {key, QString::fromLatin1(
                  QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex())}};
}

} // namespace cli

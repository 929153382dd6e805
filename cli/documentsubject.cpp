#include "documentsubject.h"

#include "command.h"

#include "protocol/driverconfig/configreader.h"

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

namespace {

QJsonValue documentSha256(const std::optional<QByteArray>& text)
{
    if (!text)
        return QJsonValue::Null;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*text, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return QJsonValue::Null;
    // QJsonObject keeps its keys sorted, so the compact form is canonical.
    const QByteArray canonical = doc.toJson(QJsonDocument::Compact);
    return QString::fromLatin1(
        QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex());
}

} // namespace

QJsonObject documentSubject(const std::optional<QByteArray>& text, const QJsonObject& extra)
{
    QJsonObject subject = extra;
    subject.insert(QStringLiteral("document_sha256"), documentSha256(text));
    return subject;
}

std::optional<driverconfig::DriverConfig> commandDocument(Command& cmd, const QString& path,
                                                          const QJsonObject& extra, int& code)
{
    QString error;
    const std::optional<QByteArray> text = readDocumentFile(path, error);
    if (!text) {
        code = cmd.refuse(kExitUsage, error);
        return std::nullopt;
    }
    cmd.setSubject(documentSubject(text, extra));
    const driverconfig::ReadResult doc = driverconfig::parseDocument(*text);
    if (!doc.ok()) {
        code = cmd.refuse(
            kExitUsage,
            QStringLiteral("%1: %2 error(s); nothing was sent").arg(path).arg(doc.errors.size()),
            doc.errors);
        return std::nullopt;
    }
    return doc.config;
}

} // namespace cli

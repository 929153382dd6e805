#include "unitlog.h"

#include "cli.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cli {

bool UnitLog::open(const QString& path, QString& error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        error = m_file.errorString();
        return false;
    }
    return true;
}

QString UnitLog::timeNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

bool UnitLog::append(QJsonObject line)
{
    if (!line.contains(QStringLiteral("time")))
        line.insert(QStringLiteral("time"), timeNow());
    line.insert(QStringLiteral("host"), QSysInfo::machineHostName());
    line.insert(QStringLiteral("tool_version"), version());
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    QMutexLocker lock(&m_lock);
    if (!m_file.isOpen())
        return false;
    // Unbuffered: one write call for the whole line, then to the disk.
    if (m_file.write(bytes) != bytes.size())
        return false;
    return syncToDisk(m_file.handle());
}

bool UnitLog::syncToDisk(int fd)
{
#ifdef Q_OS_WIN
    return ::_commit(fd) == 0; // FlushFileBuffers on the file's handle
#else
    return ::fsync(fd) == 0;
#endif
}

} // namespace cli

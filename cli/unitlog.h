#pragma once

#include <QFile>
#include <QJsonObject>
#include <QMutex>
#include <QString>

namespace cli {

// The per-unit log: one JSON object a line, appended, never truncated. Each
// line goes out in one write, then is flushed and synced to the disk before
// the next line may start, so a crash loses at most the line being written
// and lines never mix.
class UnitLog
{
public:
    // Opens FILE for appending; false with `error` set when it cannot.
    bool open(const QString& path, QString& error);
    bool isOpen() const { return m_file.isOpen(); }
    // Adds time, host and the program's version, writes the line; false when
    // it could not be written.
    bool append(QJsonObject line);

    // "2026-01-31T12:00:00.123Z"
    static QString timeNow();

private:
    // fsync, or its Windows form (the file's buffers flushed to the disk).
    static bool syncToDisk(int fd);

    QMutex m_lock;
    QFile m_file;
};

} // namespace cli

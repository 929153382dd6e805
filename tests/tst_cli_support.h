#pragma once
// Running novira-cli in the test process, and the files it is given.
#include "cli/cli.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

// The frames of a broadcast identity read location by location (what --log
// adds before a command's work): QUERY CONTROL GEAR PRESENT, bank 0's 25
// locations of three frames, two queries (QUERY VERSION NUMBER only where bank 0
// is missing).
constexpr int kIdentityFrames = 1 + 25 * 3 + 2;

// What one run printed, and its exit code.
struct CliRun
{
    int code = -1;
    QString out;
    QString err;
};

// Runs the command line in this process; errIsTerminal makes stderr count as
// a terminal (the progress line shows).
inline CliRun runCli(const QStringList& args, bool errIsTerminal = false)
{
    CliRun r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = cli::runCli(QStringList{QStringLiteral("novira-cli")} + args, out, err, errIsTerminal);
    out.flush();
    err.flush();
    return r;
}

// Writes content to name in dir; the path, or an empty string when it fails.
inline QString writeFileIn(const QDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return QString();
    return path;
}

// The last line of a JSON-lines log, parsed; empty when there is none.
inline QJsonObject lastLogLine(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

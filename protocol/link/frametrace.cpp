#include "protocol/link/frametrace.h"

#include "protocol/link/framemeaning.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
std::shared_ptr<FrameTrace>& processTraceSlot()
{
    static std::shared_ptr<FrameTrace> trace;
    return trace;
}
QMutex g_processTraceLock;
} // namespace

std::shared_ptr<FrameTrace> FrameTrace::open(const QString& path, QString* error)
{
    std::shared_ptr<FrameTrace> t(new FrameTrace);
    t->m_file.setFileName(path);
    if (!t->m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (error)
            *error = t->m_file.errorString();
        return nullptr;
    }
    return t;
}

void FrameTrace::setProcessTrace(std::shared_ptr<FrameTrace> trace)
{
    QMutexLocker lock(&g_processTraceLock);
    processTraceSlot() = std::move(trace);
}

std::shared_ptr<FrameTrace> FrameTrace::processTrace()
{
    QMutexLocker lock(&g_processTraceLock);
    return processTraceSlot();
}

bool FrameTrace::traceFromEnvironment(QString* error)
{
    const QString path = qEnvironmentVariable("NOVIRA_TRACE");
    if (path.isEmpty())
        return true;
    QString why;
    auto trace = open(path, &why);
    if (!trace) {
        if (error)
            *error = QStringLiteral("NOVIRA_TRACE: cannot append to %1: %2").arg(path, why);
        return false;
    }
    setProcessTrace(trace);
    return true;
}

void FrameTrace::sent(const QString& port, const QByteArray& bytes)
{
    QMutexLocker lock(&m_lock);
    Line& line = m_lines[port];
    QString meaning;
    if (line.pendingBlock > 0 && bytes.size() == line.pendingBlock &&
        !framemeaning::isBootloaderFrame(bytes)) {
        meaning = QStringLiteral("block %1, %2 bytes").arg(line.nextBlock++).arg(bytes.size());
        line.lastKind = Line::Block;
        line.pendingBlock = 0;
    } else if (framemeaning::isBootloaderFrame(bytes)) {
        meaning = framemeaning::bootloaderFrame(bytes);
        line.lastKind = Line::Bootloader;
        const quint8 command = quint8(bytes[2]);
        if (command == 0x06) // erase: the bootloader counts blocks from 0 again
            line.nextBlock = 0;
        line.pendingBlock =
            command == 0x03 && bytes.size() == 9 ? (quint8(bytes[4]) << 8) | quint8(bytes[5]) : 0;
        if (command == 0x03)
            meaning = QStringLiteral("block %1 header: ").arg(line.nextBlock) + meaning;
    } else if (bytes.size() == 3) {
        meaning = framemeaning::toolFrame(bytes);
        line.lastKind = Line::Tool;
        line.pendingBlock = 0;
    } else {
        meaning = QStringLiteral("%1 bytes").arg(bytes.size());
        line.lastKind = Line::None;
    }
    line.lastMeaning = meaning;
    append(port, "sent", bytes, meaning);
}

void FrameTrace::received(const QString& port, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    QMutexLocker lock(&m_lock);
    const Line& line = m_lines[port];
    QString reply;
    switch (line.lastKind) {
    case Line::Tool:
        reply = framemeaning::toolReply(bytes);
        break;
    case Line::Bootloader:
    case Line::Block:
        reply = framemeaning::bootloaderReply(bytes);
        break;
    case Line::None:
        reply = QStringLiteral("%1 bytes").arg(bytes.size());
        break;
    }
    const QString meaning =
        line.lastMeaning.isEmpty() ? reply : line.lastMeaning + QStringLiteral(" → ") + reply;
    append(port, "received", bytes, meaning);
}

void FrameTrace::discarded(const QString& port, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    QMutexLocker lock(&m_lock);
    append(port, "received", bytes,
           QStringLiteral("discarded: came after its wait, or was never asked for"));
}

void FrameTrace::note(const QString& port, const QString& text)
{
    QMutexLocker lock(&m_lock);
    append(port, "note", QByteArray(), text);
}

// Called with m_lock held.
void FrameTrace::append(const QString& port, const char* direction, const QByteArray& bytes,
                        const QString& meaning)
{
    const QJsonObject o{
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("port"), port},
        {QStringLiteral("direction"), QLatin1String(direction)},
        {QStringLiteral("bytes"), framemeaning::hex(bytes)},
        {QStringLiteral("meaning"), meaning}};
    m_file.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
}

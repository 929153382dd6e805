#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>

// A trace of the serial line: every frame sent and every reply received,
// one JSON object a line, appended to a file:
//
//   {"time":"2026-01-31T12:00:00.123Z","port":"/dev/ttyUSB0","direction":"sent",
//    "bytes":"FF 90 01","meaning":"QUERY STATUS"}
//   {"time":"…","port":"/dev/ttyUSB0","direction":"received","bytes":"01 04",
//    "meaning":"QUERY STATUS → 0x04"}
//
// It is what a user sends in when a real interface tool misbehaves. Each
// line is one write to the file and nothing waits for the disk, so tracing
// leaves the frame pace as it is. Bootloader frames are named, and the raw
// block after a block header is told apart by its size and numbered from 0
// since the last erase, as the bootloader counts them.
class FrameTrace
{
public:
    // Opens FILE for appending; null with `error` set when it cannot be.
    static std::shared_ptr<FrameTrace> open(const QString& path, QString* error = nullptr);

    void sent(const QString& port, const QByteArray& bytes);
    void received(const QString& port, const QByteArray& bytes);
    // Bytes thrown away before a frame: a reply that came after its wait, or
    // bytes nobody asked for.
    void discarded(const QString& port, const QByteArray& bytes);
    // What the sequence does about its frames ("retry 1 of 2: write of bank 4
    // location 13 (...)"): a line with direction "note" and no bytes.
    void note(const QString& port, const QString& text);

    // The trace every port object of this process writes to from its
    // creation on (none by default).
    static void setProcessTrace(std::shared_ptr<FrameTrace> trace);
    static std::shared_ptr<FrameTrace> processTrace();
    // The windows' trace: when the environment variable NOVIRA_TRACE names a
    // file, the process trace goes there. False (with `error`) when the file
    // cannot be opened.
    static bool traceFromEnvironment(QString* error = nullptr);

private:
    FrameTrace() = default;
    struct Line
    {
        enum Kind
        {
            None,
            Tool,
            Bootloader,
            Block
        };
        Kind lastKind = None;
        QString lastMeaning;  // of the last frame sent, for its reply
        int pendingBlock = 0; // bytes of the block a header announced
        int nextBlock = 0;    // number of the next block since the last erase
    };
    void append(const QString& port, const char* direction, const QByteArray& bytes,
                const QString& meaning);

    QMutex m_lock;
    QFile m_file;
    QHash<QString, Line> m_lines;
};

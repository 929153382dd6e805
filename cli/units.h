#pragma once

#include "clicontext.h"
#include "unitlog.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QStringList>

#include <functional>

namespace cli {

// Outcomes as the log and the summary name them.
inline const QString kOutcomeOk = QStringLiteral("ok");
inline const QString kOutcomeRefused = QStringLiteral("refused");
inline const QString kOutcomeNoTool = QStringLiteral("no-tool");
inline const QString kOutcomeTransferFailed = QStringLiteral("transfer-failed");
inline const QString kOutcomeVerifyFailed = QStringLiteral("verify-failed");

// How one unit ended.
struct UnitReport
{
    QString port;
    QString outcome = kOutcomeOk;
    int exitCode = kExitOk;
    QJsonValue failedStep = QJsonValue::Null; // {operation, bank, location}
    QJsonArray differences;                   // [{bank, location, written, read}]
    qint64 durationMs = 0;
};

// What a unit's work may tell the operator while it runs, from its own thread.
class UnitOutput
{
public:
    UnitOutput(Context& ctx, bool terminal) : m_ctx(ctx), m_terminal(terminal) {}
    void message(const QString& port, const QString& text);
    // One line per unit and tenth of the way, on a terminal only.
    void progress(const QString& port, const QString& what, int done, int total);

private:
    Context& m_ctx;
    bool m_terminal;
    QMutex m_lock;
    QMap<QString, int> m_lastTenth;
};

// A unit's work on its opened and probed port.
using UnitWork = std::function<void(SerialLink& port, UnitOutput& output, UnitReport& report)>;

// Common options of the commands that may run on several units.
struct UnitOptions
{
    QStringList ports; // as given: names, or "all"
    QString logPath;
};

// True when these --port values name several units (or all of them).
bool severalPorts(const QStringList& values);

// The ports to run on: the named ones, every port where a tool answers for
// "all", or the first such port when none is named. Empty (message written)
// when no port with a tool is found.
QStringList unitPorts(Context& ctx, const QStringList& values);

// The failed step of a location transfer, for the log.
QJsonObject locationStep(const QString& operation, const MemoryCell& cell);
// The failed step of a step with no memory location (a firmware step).
QJsonObject namedStep(const QString& operation);

// Opens the log when asked; false (message written) when it cannot be.
bool openLog(Context& ctx, UnitLog& log, const QString& path);

// Logs one refused line per named port (the command was refused before any
// unit was touched).
void logRefused(UnitLog& log, const QStringList& ports, const QString& command,
                const QJsonObject& subject, int exitCode);

// Runs `work` on every port in parallel, each on its own port object and
// thread; logs one line per unit as it finishes; prints the summary table on
// stderr. Returns 0 when every unit succeeded, else the lowest failed code.
int runUnits(Context& ctx, const QStringList& ports, const QString& command,
             const QJsonObject& subject, UnitLog* log, const UnitWork& work);

} // namespace cli

#pragma once

#include "clicontext.h"
#include "simulatedports.h"
#include "unitlog.h"

#include "protocol/dali/dalitarget.h"
#include "protocol/dali/driveridentity.h"
#include "protocol/dali/driveroperations.h"
#include "protocol/dali/memorycell.h"
#include "protocol/link/seriallink.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMutex>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class FrameTrace;

namespace cli {

// Outcomes as the log and the summary name them.
inline const QString kOutcomeOk = QStringLiteral("ok");
inline const QString kOutcomeRefused = QStringLiteral("refused");
inline const QString kOutcomeNoTool = QStringLiteral("no-tool");
inline const QString kOutcomeTransferFailed = QStringLiteral("transfer-failed");
inline const QString kOutcomeVerifyFailed = QStringLiteral("verify-failed");
inline const QString kOutcomeInterrupted = QStringLiteral("interrupted");
inline const QString kOutcomeIncomplete = QStringLiteral("incomplete");
// verify: the driver holds the document, or does not.
inline const QString kOutcomeVerified = QStringLiteral("verified");
inline const QString kOutcomeDiffers = QStringLiteral("differs");

// How one unit ended.
struct UnitReport
{
    QString port;
    QString outcome = kOutcomeOk;
    int exitCode = kExitOk;
    QJsonValue failedStep = QJsonValue::Null; // {operation, bank, location}
    QJsonArray differences;                   // [{bank, location, written, read}]
    QString reason;                           // the message shown, for a unit that did not succeed
    QJsonObject extra;                        // further keys of the unit's log line
    qint64 durationMs = 0;
    // The driver's identity once read (Command::unitIdentity), and again
    // after the work (Command::UnitIdentityAfter).
    std::optional<driverops::IdentityRead> identity;
    std::optional<driverops::IdentityRead> identityAfter;
    // Locations tried again (commands with --retries; the log's `retries`).
    int retries = 0;

    // The unit did not succeed: outcome, exit code and the message shown.
    void fail(const QString& outcome, int code, const QString& why,
              const QJsonValue& step = QJsonValue::Null);
};

// The failed step of a location transfer, and of a step with no location.
QJsonObject locationStep(const QString& operation, const MemoryCell& cell);
QJsonObject namedStep(const QString& operation);

// What a unit's work tells the operator while it runs, from its own thread.
// One unit reads like a plain command ("novira-cli: text", a progress line
// redrawn in place); with several, each line starts with the unit's port and
// progress comes as one line per unit and tenth of the way. Progress is shown
// on a terminal only.
class UnitOutput
{
public:
    UnitOutput(Context& ctx, bool several) : m_ctx(ctx), m_several(several) {}
    bool several() const { return m_several; }

    void message(const QString& port, const QString& text);
    // A phase of the work ("read", "write", "verify", "flash") and its progress
    // in `items` (locations unless told).
    void startProgress(const QString& port, const QString& what,
                       const QString& items = QStringLiteral("locations"));
    void progress(const QString& port, int done, int total);
    // A running count of items with no known total ("3 drivers found").
    void count(const QString& port, int n);
    void percent(const QString& port, int percent);
    void finishProgress(const QString& port);

private:
    Context& m_ctx;
    bool m_several;
    QMutex m_lock;
    QMap<QString, QString> m_phase;
    QMap<QString, QString> m_items;
    QMap<QString, int> m_lastTenth;
};

// A unit's work on its opened and probed port.
using UnitWork = std::function<void(SerialLink& port, UnitOutput& output, UnitReport& report)>;

// One run of a command over its units, the same path whether one unit or
// eight: the shared options, the log opened before anything else (so that
// every refusal leaves its line), the trace, finding the units, running the
// work on each (several at once, each on its own port and thread), the log
// line of each unit and, for several, the summary table.
class Command
{
public:
    // The wait before the identity is read again after the work (a driver
    // that starts its new firmware).
    static constexpr int kRestartMs = 1000;

    enum Option
    {
        SeveralUnits = 1, // --port may be repeated, or 'all'
        Address = 2,      // --address A
        Log = 4,          // --log FILE
        // With --address A: QUERY CONTROL GEAR PRESENT at A before the work;
        // nobody there ends the unit with exit code 4, "no driver answers at
        // address A", and nothing else is sent.
        PresenceFirst = 8,
        // The command works on one driver: with --log its identity (memory
        // bank 0) is read before the work and logged as `unit`, or null with
        // `unit_reason`.
        UnitIdentity = 16,
        // With --log the identity is read again after a work that succeeded
        // and logged as `unit_after` (flash: the new firmware's version).
        UnitIdentityAfter = 32,
        Group = 64,         // --group G, instead of --address A
        GroupRefused = 128, // --group G is known, and refused: the command needs answers
        Retries = 256       // --retries N: the command transfers memory locations
    };

    Command(Context& ctx, const QString& name, int options);
    ~Command();

    // Adds --port, --sim-fault, --trace and the chosen options to the parser.
    void addOptions(QCommandLineParser& parser) const;

    // After parsing: opens the log and the trace, reads --address (and
    // --group) and serves the simulated ports (--port sim, sim:A,B,...).
    // Returns -1 to go on, or the exit code (a refusal already logged).
    int begin(const QCommandLineParser& parser);
    // Opens the trace (an empty path: none); -1 to go on, else the exit code.
    int beginTrace(const QString& path);

    DaliTarget target() const { return m_target; }
    // --retries (Retries): how many more times a failed location is tried.
    int retries() const { return m_retries; }
    // The control of a unit's location transfers: progress on `out`, Ctrl-C,
    // --retries. Each transfer's retries are added to the report with
    // countRetries().
    driverops::Control control(UnitOutput& out, const QString& port) const;
    static void countRetries(UnitReport& report, const driverops::TransferResult& r)
    {
        report.retries += r.retries;
    }
    // The --port values as given, and whether they name several units.
    QStringList portValues() const { return m_portValues; }
    bool severalUnits() const;
    bool logging() const { return m_log.isOpen(); }

    // Keys every log line of the command carries (the address is added).
    void setSubject(const QJsonObject& subject) { m_subject = subject; }

    // The driver whose identity names the unit (default: the --address
    // target) and how its bank 0 is read (default: location by location).
    void setUnitTarget(DaliTarget target) { m_unitTarget = target; }
    void setUnitAccess(driverops::AccessMode mode) { m_unitAccess = mode; }
    DaliTarget unitTarget() const { return m_unitTarget.value_or(m_target); }
    // The unit's identity: the one read before the work, else read now (and
    // kept in the report for the log line). A driver without bank 0, or a
    // bank 0 that could not be read, is named on stderr when it is read.
    const driverops::IdentityRead& unitIdentity(SerialLink& port, UnitOutput& output,
                                                UnitReport& report);

    // Ends the command before any unit is touched: `details` and the reason
    // on stderr, one log line per named port with the reason, the code.
    // Exit code 3 is logged as no-tool, any other as refused.
    int refuse(int exitCode, const QString& reason, const QStringList& details = {});

    // Finds the units (the named ports, every port where a tool answers for
    // 'all', or the first such port when none is named) and runs the work.
    // Returns 0 when every unit succeeded, else the lowest failed code.
    int run(const UnitWork& work);

    // "write", "write at address 12" or "dim at group 3", for messages.
    QString withTarget(const QString& operation) const;

private:
    struct Unit
    {
        QString name;
        SerialPtr port; // already opened and probed while searching, else null
    };
    bool findUnits(QVector<Unit>& units);
    void runOne(Unit& unit, UnitOutput& output, const UnitWork& work, UnitReport& report);
    void openAndRun(Unit& unit, const SerialPtr& port, UnitOutput& output, const UnitWork& work,
                    UnitReport& report);
    // The steps the options add before and after the work; false when the
    // unit ends before its work.
    bool beforeWork(SerialLink& port, UnitOutput& output, UnitReport& report);
    void afterWork(SerialLink& port, UnitOutput& output, UnitReport& report);
    // Says on stderr when the driver has no identity, unless quiet.
    driverops::IdentityRead readIdentity(SerialLink& port, UnitOutput& output, const QString& name,
                                         bool quiet = false);
    QJsonObject logLine(const UnitReport& r) const;
    void summary(const std::vector<UnitReport>& reports) const;

    Context& m_ctx;
    QString m_name;
    int m_options;
    QCommandLineOption m_portOption;
    QCommandLineOption m_addressOption;
    QCommandLineOption m_groupOption;
    QCommandLineOption m_logOption;
    QCommandLineOption m_traceOption;
    QCommandLineOption m_retriesOption;
    QStringList m_portValues;
    DaliTarget m_target;
    std::optional<DaliTarget> m_unitTarget;
    driverops::AccessMode m_unitAccess = driverops::AccessMode::PerLocation;
    int m_retries = driverops::kDefaultRetries;
    QJsonObject m_subject;
    UnitLog m_log;
    std::shared_ptr<FrameTrace> m_trace;
    std::shared_ptr<FrameTrace> m_previousTrace;
    QCommandLineOption m_simFaultOption;
    SimulatedPorts m_simulated;
};

} // namespace cli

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
#include <vector>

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
// --address all: an address where several drivers answer, left alone.
inline const QString kOutcomeSkipped = QStringLiteral("skipped");

// How one unit ended: a port, or with --address all one driver of its bus.
struct UnitReport
{
    QString port;
    // What the unit's messages start with when several units speak: its
    // port, or on a bus the driver's address ("address 5", with several
    // ports "/dev/ttyUSB0 address 5").
    QString label;
    // The driver worked on: the --address target, or on a bus its own.
    DaliTarget target;
    // The line of a whole bus (--address all): its scan, what was skipped.
    bool wholeBus = false;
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
//
// With --address all the drivers of one bus take their turns one after
// another: their lines start with the driver's label, and progress is drawn
// as for one unit unless several ports run at once.
class UnitOutput
{
public:
    UnitOutput(Context& ctx, bool parallel, bool prefixed)
        : m_ctx(ctx), m_several(parallel), m_prefixed(prefixed || parallel)
    {
    }
    // Whether messages start with the unit's label (they name their unit).
    bool several() const { return m_prefixed; }
    // Whether several units run at once (each its own port and thread).
    bool parallel() const { return m_several; }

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
    bool m_prefixed;
    QMutex m_lock;
    QMap<QString, QString> m_phase;
    QMap<QString, QString> m_items;
    QMap<QString, int> m_lastTenth;
};

// A unit's work on its opened and probed port: report.target is the driver,
// report.label what its messages start with.
using UnitWork = std::function<void(SerialLink& port, UnitOutput& output, UnitReport& report)>;

// What the scan of a bus found, for --address all.
struct BusDrivers
{
    QVector<int> alone;       // addresses where one driver answers
    QVector<int> shared;      // addresses where several answer (skipped)
    bool unaddressed = false; // drivers without a short address answer too
};

// A work on every driver of a bus at once (write --address all): `drivers`
// holds one report per address of bus.alone (target and label set), for the
// work to fill (identity, outcome, time); `busReport` is the bus's line
// (its extra keys).
using BusWork = std::function<void(SerialLink& port, UnitOutput& output, const BusDrivers& bus,
                                   UnitReport& busReport, std::vector<UnitReport>& drivers)>;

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
        Retries = 256,      // --retries N: the command transfers memory locations
        // --address all: the bus is scanned and every driver that answers
        // alone at its address gets the work in turn, addressed, with its
        // own result, log line (its identity read first) and a row of the
        // summary table; an address where several answer is skipped (exit
        // code 7), and so are drivers without a short address.
        AllDrivers = 512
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
    // --address all was given.
    bool allDrivers() const { return m_allDrivers; }
    // With --address all, the work on the whole bus at once instead of the
    // unit work driver by driver.
    void setBusWork(BusWork work) { m_busWork = std::move(work); }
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
    // The unit's identity: the one read before the work, else read now (and
    // kept in the report for the log line) from the unit target, or the
    // report's driver. A driver without bank 0, or a bank 0 that could not
    // be read, is named on stderr when it is read.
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
    QString withTarget(const QString& operation) const { return withTarget(operation, m_target); }
    static QString withTarget(const QString& operation, DaliTarget target);

private:
    struct Unit
    {
        QString name;
        SerialPtr port; // already opened and probed while searching, else null
    };
    // What one unit did: its report and, on a bus, one report per driver.
    struct UnitRun
    {
        UnitReport unit;
        std::vector<UnitReport> drivers;
    };
    bool findUnits(QVector<Unit>& units);
    void runOne(Unit& unit, UnitOutput& output, const UnitWork& work, UnitRun& run);
    void openAndRun(Unit& unit, const SerialPtr& port, UnitOutput& output, const UnitWork& work,
                    UnitRun& run);
    // --address all on the unit's port: the scan, then the drivers.
    void runBus(SerialLink& port, UnitOutput& output, const UnitWork& work, UnitRun& run);
    void logRun(const UnitRun& run, const QString& start, UnitOutput& output);
    DaliTarget identityTarget(const UnitReport& report) const
    {
        return m_unitTarget.value_or(report.target);
    }
    // The steps the options add before and after the work; false when the
    // unit ends before its work.
    bool beforeWork(SerialLink& port, UnitOutput& output, UnitReport& report);
    void afterWork(SerialLink& port, UnitOutput& output, UnitReport& report);
    // Says on stderr when the driver has no identity, unless quiet.
    driverops::IdentityRead readIdentity(SerialLink& port, UnitOutput& output,
                                         const UnitReport& report, bool quiet = false);
    QJsonObject logLine(const UnitReport& r) const;
    void summary(const std::vector<UnitReport>& reports) const;
    void busSummary(const std::vector<UnitRun>& runs, bool several) const;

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
    bool m_allDrivers = false;
    BusWork m_busWork;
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

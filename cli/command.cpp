#include "command.h"

#include "cancellation.h"

#include "protocol/dali/busscan.h"
#include "protocol/dali/driveroperations.h"
#include "protocol/driverconfig/identityfields.h"
#include "protocol/link/countinglink.h"
#include "protocol/link/frametrace.h"

#include <algorithm>
#include <thread>

namespace cli {

void UnitReport::fail(const QString& why, int code, const QString& text, const QJsonValue& step)
{
    outcome = why;
    exitCode = code;
    reason = text;
    failedStep = step;
}

QJsonObject locationStep(const QString& operation, const MemoryCell& cell)
{
    return QJsonObject{{QStringLiteral("operation"), operation},
                       {QStringLiteral("bank"), cell.bank},
                       {QStringLiteral("location"), cell.location}};
}

QJsonObject namedStep(const QString& operation)
{
    return QJsonObject{{QStringLiteral("operation"), operation},
                       {QStringLiteral("bank"), QJsonValue::Null},
                       {QStringLiteral("location"), QJsonValue::Null}};
}

void UnitOutput::message(const QString& port, const QString& text)
{
    QMutexLocker lock(&m_lock);
    if (m_prefixed)
        m_ctx.err << "novira-cli: " << port << ": " << text << '\n' << Qt::flush;
    else
        m_ctx.err << "novira-cli: " << text << '\n' << Qt::flush;
}

void UnitOutput::startProgress(const QString& port, const QString& what, const QString& items)
{
    QMutexLocker lock(&m_lock);
    m_phase.insert(port, what);
    m_items.insert(port, items);
    if (!m_several)
        m_ctx.progress.start(what, items);
}

void UnitOutput::count(const QString& port, int n)
{
    if (!m_ctx.progress.enabled())
        return;
    QMutexLocker lock(&m_lock);
    if (!m_several)
        m_ctx.progress.updateCount(n);
    else
        m_ctx.err << port << ": " << m_phase.value(port) << ' ' << n << ' ' << m_items.value(port)
                  << '\n'
                  << Qt::flush;
}

void UnitOutput::progress(const QString& port, int done, int total)
{
    if (!m_ctx.progress.enabled() || total <= 0)
        return;
    QMutexLocker lock(&m_lock);
    if (!m_several) {
        m_ctx.progress.update(done, total);
        return;
    }
    const QString what = m_phase.value(port);
    const int tenth = done * 10 / total;
    const QString key = port + QLatin1Char(' ') + what;
    if (m_lastTenth.value(key, -1) == tenth)
        return;
    m_lastTenth.insert(key, tenth);
    m_ctx.err << port << ": " << what << ' ' << (done * 100 / total) << "%\n" << Qt::flush;
}

void UnitOutput::percent(const QString& port, int percent)
{
    if (!m_ctx.progress.enabled())
        return;
    if (!m_several) {
        QMutexLocker lock(&m_lock);
        m_ctx.progress.updatePercent(percent);
        return;
    }
    progress(port, percent, 100);
}

void UnitOutput::finishProgress(const QString& port)
{
    QMutexLocker lock(&m_lock);
    m_phase.remove(port);
    m_items.remove(port);
    if (!m_several)
        m_ctx.progress.finish();
}

Command::Command(Context& ctx, const QString& name, int options)
    : m_ctx(ctx), m_name(name), m_options(options),
      m_portOption(QStringLiteral("port"),
                   options & SeveralUnits
                       ? QStringLiteral("Serial port name or device path, or sim (sim:A,B,...) "
                                        "for a simulated tool; repeat it, or 'all', for several "
                                        "units (default: the first port with a tool).")
                       : QStringLiteral("Serial port name or device path, or sim (sim:A,B,...) "
                                        "for a simulated tool (default: the first port with a "
                                        "tool)."),
                   QStringLiteral("NAME")),
      m_addressOption(QStringLiteral("address"),
                      options & AllDrivers
                          ? QStringLiteral("Talk to the driver with DALI short address A (0..63) "
                                           "alone, or with 'all' to every driver the scan finds "
                                           "alone at its address, each in turn (default: "
                                           "broadcast to every driver on the bus).")
                          : QStringLiteral("Talk to the driver with DALI short address A (0..63) "
                                           "alone (default: broadcast to every driver on the "
                                           "bus)."),
                      QStringLiteral("A")),
      m_groupOption(QStringLiteral("group"),
                    options & GroupRefused
                        ? QStringLiteral("Refused: this command needs answers from the driver, "
                                         "and the drivers of a group answer together (their "
                                         "answers collide); give --address A for each driver.")
                        : QStringLiteral("Send to the drivers of DALI group G (0..15) instead "
                                         "(default: broadcast to every driver on the bus)."),
                    QStringLiteral("G")),
      m_logOption(QStringLiteral("log"), QStringLiteral("Append one JSON line per unit to FILE."),
                  QStringLiteral("FILE")),
      m_traceOption(QStringLiteral("trace"),
                    QStringLiteral("Append every frame sent and every reply received to FILE, "
                                   "one JSON line each."),
                    QStringLiteral("FILE")),
      m_retriesOption(QStringLiteral("retries"),
                      QStringLiteral("Try a location whose sequence gets no reply, a failing "
                                     "status or a wrong echo up to N more times (0..%1, "
                                     "default %2) before the command fails; never when several "
                                     "drivers answer a broadcast at once.")
                          .arg(driverops::kMaxRetries)
                          .arg(driverops::kDefaultRetries),
                      QStringLiteral("N"), QString::number(driverops::kDefaultRetries)),
      m_simFaultOption(SimulatedPorts::faultOption())
{
}

Command::~Command()
{
    if (m_trace)
        FrameTrace::setProcessTrace(m_previousTrace);
}

void Command::addOptions(QCommandLineParser& parser) const
{
    parser.addOption(m_portOption);
    if (m_options & Address)
        parser.addOption(m_addressOption);
    if (m_options & (Group | GroupRefused))
        parser.addOption(m_groupOption);
    if (m_options & Log)
        parser.addOption(m_logOption);
    if (m_options & Retries)
        parser.addOption(m_retriesOption);
    parser.addOption(m_traceOption);
    parser.addOption(m_simFaultOption);
}

bool Command::severalUnits() const
{
    return m_portValues.size() > 1 || m_portValues.contains(QStringLiteral("all"));
}

int Command::begin(const QCommandLineParser& parser)
{
    m_portValues = parser.values(m_portOption);
    const bool emptyPort = m_portValues.contains(QString());
    m_portValues.removeAll(QString());
    if ((m_options & Log) && parser.isSet(m_logOption)) {
        QString error;
        if (!m_log.open(parser.value(m_logOption), error)) {
            // Nothing can be logged: say so and stop before anything else.
            m_ctx.message(QStringLiteral("cannot append to the log %1: %2")
                              .arg(parser.value(m_logOption), error));
            return kExitUsage;
        }
    }
    if (emptyPort)
        return refuse(kExitUsage, QStringLiteral("--port takes a port name or device path; an "
                                                 "empty one names no port"));
    if (m_options & Address && parser.isSet(m_addressOption)) {
        const QString value = parser.value(m_addressOption);
        if ((m_options & AllDrivers) && value == QLatin1String("all")) {
            m_allDrivers = true;
        } else {
            bool ok = false;
            const int a = value.toInt(&ok);
            if (!ok || a < 0 || a > DaliTarget::kLastShortAddress)
                return refuse(kExitUsage,
                              m_options & AllDrivers
                                  ? QStringLiteral("--address takes a short address, a whole "
                                                   "number 0..63, or 'all'")
                                  : QStringLiteral("--address takes a short address, a whole "
                                                   "number 0..63"));
            m_target = DaliTarget::shortAddress(a);
        }
    }
    if (m_options & (Group | GroupRefused) && parser.isSet(m_groupOption)) {
        if (m_options & GroupRefused)
            return refuse(kExitUsage,
                          QStringLiteral("%1 needs answers from the driver, and the drivers of a "
                                         "group answer together (their answers collide): give "
                                         "--address A for each driver instead of --group")
                              .arg(m_name));
        if (m_target.isShortAddress())
            return refuse(kExitUsage, QStringLiteral("give --address A or --group G, not both"));
        bool ok = false;
        const int g = parser.value(m_groupOption).toInt(&ok);
        if (!ok || g < 0 || g > DaliTarget::kLastGroup)
            return refuse(kExitUsage,
                          QStringLiteral("--group takes a DALI group, a whole number 0..15"));
        m_target = DaliTarget::group(g);
    }
    if (m_options & Retries) {
        bool ok = false;
        const int n = parser.value(m_retriesOption).toInt(&ok);
        if (!ok || n < 0 || n > driverops::kMaxRetries)
            return refuse(
                kExitUsage,
                QStringLiteral("--retries takes a whole number 0..%1").arg(driverops::kMaxRetries));
        m_retries = n;
    }
    if (!(m_options & SeveralUnits) && m_portValues.size() > 1)
        return refuse(kExitUsage, QStringLiteral("%1 takes one --port").arg(m_name));
    QString simError;
    if (!m_simulated.start(m_portValues, parser.values(m_simFaultOption), simError))
        return refuse(kExitUsage, simError);
    return beginTrace(parser.value(m_traceOption));
}

int Command::beginTrace(const QString& path)
{
    if (path.isEmpty())
        return -1;
    QString error;
    auto trace = FrameTrace::open(path, &error);
    if (!trace)
        return refuse(kExitUsage,
                      QStringLiteral("cannot append to the trace %1: %2").arg(path, error));
    m_trace = trace;
    m_previousTrace = FrameTrace::processTrace();
    FrameTrace::setProcessTrace(m_trace);
    return -1;
}

driverops::Control Command::control(UnitOutput& out, const QString& port) const
{
    driverops::Control control;
    control.progress = [&out, port](int done, int total) { out.progress(port, done, total); };
    control.cancelled = [] { return cancelRequested(); };
    control.retries = m_retries;
    return control;
}

QString Command::withTarget(const QString& operation, DaliTarget target)
{
    return target.isBroadcast() ? operation
                                : QStringLiteral("%1 at %2").arg(operation, target.text());
}

QJsonObject Command::logLine(const UnitReport& r) const
{
    QJsonObject line = m_subject;
    if (m_options & Address)
        line.insert(QStringLiteral("address"), r.wholeBus ? QJsonValue(QStringLiteral("all"))
                                               : r.target.isShortAddress()
                                                   ? QJsonValue(r.target.address())
                                                   : QJsonValue(QJsonValue::Null));
    if (m_options & Group)
        line.insert(QStringLiteral("group"), r.target.isGroup() ? QJsonValue(r.target.groupNumber())
                                                                : QJsonValue(QJsonValue::Null));
    if (m_options & Retries)
        line.insert(QStringLiteral("retries"), r.retries);
    for (auto it = r.extra.begin(); it != r.extra.end(); ++it)
        line.insert(it.key(), it.value());
    line.insert(QStringLiteral("port"),
                r.port.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.port));
    line.insert(QStringLiteral("command"), m_name);
    line.insert(QStringLiteral("outcome"), r.outcome);
    line.insert(QStringLiteral("exit_code"), r.exitCode);
    line.insert(QStringLiteral("failed_step"), r.failedStep);
    line.insert(QStringLiteral("differences"), r.differences);
    line.insert(QStringLiteral("reason"),
                r.reason.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.reason));
    line.insert(QStringLiteral("duration_ms"), r.durationMs);
    // The unit: its identity, or null and why.
    const auto unit = [this, &line, &r](const QString& key,
                                        const std::optional<driverops::IdentityRead>& id,
                                        const QString& notRead) {
        const QJsonObject summary = id ? driverconfig::unitSummary(*id) : QJsonObject();
        line.insert(key, summary.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(summary));
        QJsonValue why = QJsonValue::Null;
        if (id && !id->ok())
            why = driverops::identityFailureText(*id, identityTarget(r));
        else if (!id)
            why = QStringLiteral("not read: %1").arg(r.reason.isEmpty() ? notRead : r.reason);
        line.insert(key + QStringLiteral("_reason"), why);
    };
    if (r.wholeBus)
        return line;
    if (m_options & UnitIdentity)
        unit(QStringLiteral("unit"), r.identity,
             identityTarget(r).isGroup()
                 ? QStringLiteral("the drivers of a group answer together (their answers collide)")
                 : QStringLiteral("the command did not ask for it"));
    if (m_options & UnitIdentityAfter)
        unit(QStringLiteral("unit_after"), r.identityAfter,
             QStringLiteral("the command did not succeed"));
    return line;
}

int Command::refuse(int exitCode, const QString& reason, const QStringList& details)
{
    for (const QString& d : details)
        m_ctx.err << d << '\n';
    m_ctx.err << Qt::flush;
    m_ctx.message(reason);
    if (m_log.isOpen()) {
        QStringList named = m_portValues;
        named.removeAll(QStringLiteral("all"));
        named.removeDuplicates();
        if (named.isEmpty())
            named << QString(); // no port named: one line, port null
        for (const QString& p : named) {
            UnitReport r;
            r.port = p;
            r.target = m_target;
            r.wholeBus = m_allDrivers;
            r.fail(exitCode == kExitNoTool ? kOutcomeNoTool : kOutcomeRefused, exitCode, reason);
            m_log.append(logLine(r));
        }
    }
    return exitCode;
}

namespace {

QString probeText(driverops::ProbeResult r)
{
    switch (r) {
    case driverops::ProbeResult::Tool:
        return QStringLiteral("interface tool");
    case driverops::ProbeResult::Silent:
        return QStringLiteral("no answer");
    case driverops::ProbeResult::OtherDevice:
        return QStringLiteral("another device answers");
    case driverops::ProbeResult::NotSent:
    case driverops::ProbeResult::PortFailure:
        return QStringLiteral("port failure");
    }
    return QString();
}

// Opens and probes a port; the tool's port, or null.
SerialPtr openTool(const QString& name)
{
    auto port = std::make_shared<SerialLink>(name);
    if (port->open() && driverops::probe(*port) == driverops::ProbeResult::Tool)
        return port;
    port->close();
    return nullptr;
}

} // namespace

bool Command::findUnits(QVector<Unit>& units)
{
    if (m_portValues.isEmpty()) {
        const QStringList names = systemPortNames();
        for (const QString& name : names) {
            if (SerialPtr port = openTool(name)) {
                units.append({name, port});
                return true;
            }
        }
        refuse(kExitNoTool, names.isEmpty()
                                ? QStringLiteral("no interface tool found: no serial port is "
                                                 "listed (give a device path with --port)")
                                : QStringLiteral("no interface tool found on %1")
                                      .arg(names.join(QStringLiteral(", "))));
        return false;
    }
    if (m_portValues.contains(QStringLiteral("all"))) {
        for (const QString& name : systemPortNames())
            if (SerialPtr port = openTool(name))
                units.append({name, port});
        if (units.isEmpty()) {
            refuse(kExitNoTool, QStringLiteral("no interface tool found on any port"));
            return false;
        }
        return true;
    }
    QStringList seen;
    for (const QString& v : m_portValues) {
        if (!seen.contains(v)) {
            seen << v;
            units.append({v, nullptr});
        }
    }
    return true;
}

void Command::runOne(Unit& unit, UnitOutput& output, const UnitWork& work, UnitRun& run)
{
    UnitReport& report = run.unit;
    report.port = unit.name;
    report.label = unit.name;
    report.target = m_target;
    report.wholeBus = m_allDrivers;
    // The unit's time is its port's: real milliseconds on a serial port, the
    // line's time on the simulated tool (where waits pass at once).
    const SerialPtr port = unit.port ? unit.port : std::make_shared<SerialLink>(unit.name);
    const qint64 started = port->now();
    openAndRun(unit, port, output, work, run);
    report.durationMs = port->now() - started;
}

void Command::openAndRun(Unit& unit, const SerialPtr& port, UnitOutput& output,
                         const UnitWork& work, UnitRun& run)
{
    UnitReport& report = run.unit;
    if (!unit.port) {
        if (!port->open()) {
            const QString why = port->openFailure();
            report.fail(kOutcomeNoTool, kExitNoTool,
                        output.several()
                            ? QStringLiteral("cannot open the port: %1").arg(why)
                            : QStringLiteral("cannot open port %1: %2").arg(unit.name, why));
            output.message(unit.name, report.reason);
            return;
        }
        const driverops::ProbeResult r = driverops::probe(*port);
        if (r != driverops::ProbeResult::Tool) {
            port->close();
            report.fail(
                kOutcomeNoTool, kExitNoTool,
                output.several()
                    ? QStringLiteral("no interface tool answers (%1)").arg(probeText(r))
                    : QStringLiteral("no interface tool on %1 (%2)").arg(unit.name, probeText(r)));
            output.message(unit.name, report.reason);
            return;
        }
        unit.port = port;
    }
    if (m_allDrivers) {
        runBus(*port, output, work, run);
    } else if (beforeWork(*port, output, report)) {
        work(*port, output, report);
        afterWork(*port, output, report);
    }
    port->close();
    unit.port.reset();
}

void Command::runBus(SerialLink& port, UnitOutput& output, const UnitWork& work, UnitRun& run)
{
    UnitReport& bus = run.unit;
    const QString& name = bus.port;
    driverops::Control control;
    control.progress = [&output, &name](int done, int total) {
        output.progress(name, done, total);
    };
    control.cancelled = [] { return cancelRequested(); };
    output.startProgress(name, QStringLiteral("scan"), QStringLiteral("addresses"));
    CountingLink counting(port);
    const driverops::ScanResult scan = driverops::scanBus(counting, control);
    output.finishProgress(name);
    bus.extra.insert(QStringLiteral("phases"),
                     QJsonArray{QJsonObject{{QStringLiteral("phase"), QStringLiteral("scan")},
                                            {QStringLiteral("frames"), counting.frames()},
                                            {QStringLiteral("ms"), counting.elapsedMs()}}});
    if (!scan.ok()) {
        const bool stopped = scan.outcome == driverops::TransferResult::Cancelled;
        const QString line =
            stopped ? QStringLiteral("scan interrupted after %1 addresses; no driver was worked on")
                          .arg(scan.addressesDone)
                    : QStringLiteral("scan failed at address %1: port failure; no driver was "
                                     "worked on")
                          .arg(scan.addressesDone);
        output.message(name, line);
        bus.fail(stopped ? kOutcomeInterrupted : kOutcomeTransferFailed, kExitTransferFailed, line,
                 namedStep(QStringLiteral("scan")));
        return;
    }
    BusDrivers drivers;
    for (const driverops::GearPresence& g : scan.answered)
        (g.kind == driverops::GearPresence::Several ? drivers.shared : drivers.alone)
            .append(g.address);
    drivers.unaddressed = scan.unaddressed;
    QJsonArray alone, shared;
    for (int a : drivers.alone)
        alone.append(a);
    for (int a : drivers.shared)
        shared.append(a);
    bus.extra.insert(QStringLiteral("addresses"), alone);
    bus.extra.insert(QStringLiteral("skipped"), shared);
    bus.extra.insert(QStringLiteral("unaddressed"), drivers.unaddressed);
    const QString prefix = output.parallel() ? name + QLatin1Char(' ') : QString();
    const auto driverReport = [&](int address) {
        UnitReport r;
        r.port = name;
        r.target = DaliTarget::shortAddress(address);
        r.label = prefix + r.target.text();
        return r;
    };

    // What is left alone, and why; the drivers' work may say more.
    QStringList notes;
    for (int a : drivers.shared)
        notes << QStringLiteral("several drivers answer at address %1: skipped").arg(a);
    if (drivers.unaddressed)
        notes << QStringLiteral("drivers without a short address answer too: left out");
    if (!notes.isEmpty())
        output.message(name, notes.join(QStringLiteral("; ")) +
                                 QStringLiteral(" ('novira-cli commission' gives each driver an "
                                                "address of its own)"));
    if (drivers.alone.isEmpty()) {
        const bool nobody = drivers.shared.isEmpty() && !drivers.unaddressed;
        const QString line = nobody ? QStringLiteral("no driver answers on the bus")
                                    : QStringLiteral("no driver answers alone at a short address");
        output.message(name, line);
        bus.fail(nobody ? kOutcomeTransferFailed : kOutcomeIncomplete,
                 nobody ? kExitTransferFailed : kExitBusConflict, line,
                 namedStep(QStringLiteral("scan")));
    }

    for (int a : drivers.alone)
        run.drivers.push_back(driverReport(a));
    if (m_busWork) {
        if (!run.drivers.empty())
            m_busWork(port, output, drivers, bus, run.drivers);
    } else {
        for (UnitReport& r : run.drivers) {
            const qint64 started = port.now();
            if (cancelRequested()) {
                r.fail(kOutcomeInterrupted, kExitTransferFailed,
                       QStringLiteral("not started: interrupted before it"),
                       namedStep(QStringLiteral("start")));
                continue;
            }
            // The table names each driver: its identity is read whether
            // logging or not, and before the work.
            unitIdentity(port, output, r);
            work(port, output, r);
            afterWork(port, output, r);
            r.durationMs = port.now() - started;
        }
    }
    for (int a : drivers.shared) {
        UnitReport r = driverReport(a);
        r.fail(kOutcomeSkipped, kExitBusConflict,
               QStringLiteral("several drivers answer at address %1: skipped ('novira-cli "
                              "commission' gives each an address of its own)")
                   .arg(a));
        run.drivers.push_back(r);
    }
    std::stable_sort(run.drivers.begin(), run.drivers.end(),
                     [](const UnitReport& x, const UnitReport& y) {
                         return x.target.address() < y.target.address();
                     });
    // The bus's line: the worst of its drivers, and what was left out.
    const UnitReport* worst = nullptr;
    QStringList failed;
    for (const UnitReport& r : run.drivers) {
        if (r.exitCode == kExitOk)
            continue;
        failed << QStringLiteral("%1 (%2)").arg(r.target.text(), r.outcome);
        if (!worst || r.exitCode < worst->exitCode)
            worst = &r;
    }
    if (bus.exitCode != kExitOk || (failed.isEmpty() && !drivers.unaddressed))
        return;
    QStringList why;
    if (!failed.isEmpty())
        why << QStringLiteral("%1 of %2 drivers did not succeed: %3")
                   .arg(failed.size())
                   .arg(run.drivers.size())
                   .arg(failed.join(QStringLiteral(", ")));
    if (drivers.unaddressed)
        why << QStringLiteral("drivers without a short address were left out");
    int code = worst ? worst->exitCode : int(kExitBusConflict);
    if (drivers.unaddressed)
        code = std::min(code, int(kExitBusConflict));
    bus.fail(!worst || worst->outcome == kOutcomeSkipped ? kOutcomeIncomplete : worst->outcome,
             code, why.join(QStringLiteral("; ")));
}

bool Command::beforeWork(SerialLink& port, UnitOutput& output, UnitReport& report)
{
    if ((m_options & PresenceFirst) && !report.target.isBroadcast()) {
        QString why;
        switch (driverops::queryPresence(port, report.target)) {
        case driverops::Presence::One:
        case driverops::Presence::Several:
            break;
        case driverops::Presence::Nobody:
            why = QStringLiteral("no driver answers at address %1").arg(report.target.address());
            break;
        case driverops::Presence::PortFailure:
            why = QStringLiteral("QUERY CONTROL GEAR PRESENT at address %1 failed: port failure")
                      .arg(report.target.address());
            break;
        }
        if (!why.isEmpty()) {
            report.fail(kOutcomeTransferFailed, kExitTransferFailed, why,
                        namedStep(QStringLiteral("presence")));
            output.message(report.label, why);
            return false;
        }
    }
    // A group's drivers cannot tell one identity: their answers collide.
    if ((m_options & UnitIdentity) && logging() && !identityTarget(report).isGroup())
        unitIdentity(port, output, report);
    return true;
}

void Command::afterWork(SerialLink& port, UnitOutput& output, UnitReport& report)
{
    if (!(m_options & UnitIdentityAfter) || !logging() || report.exitCode != kExitOk)
        return;
    // The driver may be starting again (a new firmware): give it a moment.
    port.pause(kRestartMs);
    report.identityAfter = readIdentity(port, output, report, true);
    countRetries(report, report.identityAfter->transfer);
}

const driverops::IdentityRead& Command::unitIdentity(SerialLink& port, UnitOutput& output,
                                                     UnitReport& report)
{
    if (!report.identity) {
        report.identity = readIdentity(port, output, report);
        countRetries(report, report.identity->transfer);
    }
    return *report.identity;
}

driverops::IdentityRead Command::readIdentity(SerialLink& port, UnitOutput& output,
                                              const UnitReport& report, bool quiet)
{
    const QString& name = report.label;
    output.startProgress(name, QStringLiteral("identity"));
    const DaliTarget target = identityTarget(report);
    const driverops::IdentityRead r =
        driverops::readIdentity(port, target, m_unitAccess, control(output, name));
    output.finishProgress(name);
    if (!quiet && (r.outcome == driverops::IdentityRead::NoBank0 ||
                   r.outcome == driverops::IdentityRead::Failed))
        output.message(name, driverops::identityFailureText(r, target));
    return r;
}

void Command::logRun(const UnitRun& run, const QString& start, UnitOutput& output)
{
    if (!m_log.isOpen())
        return;
    std::vector<const UnitReport*> lines;
    for (const UnitReport& r : run.drivers)
        lines.push_back(&r);
    lines.push_back(&run.unit);
    for (const UnitReport* r : lines) {
        QJsonObject line = logLine(*r);
        line.insert(QStringLiteral("time"), start);
        if (!m_log.append(line))
            output.message(r->label, QStringLiteral("the log line could not be written"));
    }
}

int Command::run(const UnitWork& work)
{
    QVector<Unit> units;
    if (!findUnits(units))
        return kExitNoTool;
    const bool several = severalUnits();
    UnitOutput output(m_ctx, several, m_allDrivers);
    std::vector<UnitRun> runs(size_t(units.size()));
    auto runUnit = [&](int i) {
        UnitRun& run = runs[size_t(i)];
        const QString start = UnitLog::timeNow();
        runOne(units[i], output, work, run);
        logRun(run, start, output);
    };
    if (!several) {
        runUnit(0);
    } else {
        std::vector<std::thread> threads;
        threads.reserve(size_t(units.size()));
        for (int i = 0; i < units.size(); ++i)
            threads.emplace_back(runUnit, i);
        for (std::thread& t : threads)
            t.join();
    }
    int worst = kExitOk;
    for (const UnitRun& r : runs)
        if (r.unit.exitCode != kExitOk)
            worst = worst == kExitOk ? r.unit.exitCode : std::min(worst, r.unit.exitCode);
    if (m_allDrivers) {
        busSummary(runs, several);
    } else if (several) {
        std::vector<UnitReport> reports;
        for (const UnitRun& r : runs)
            reports.push_back(r.unit);
        summary(reports);
    }
    return worst;
}

void Command::summary(const std::vector<UnitReport>& reports) const
{
    int width = 4;
    for (const UnitReport& r : reports)
        width = std::max(width, int(r.port.size()));
    m_ctx.err << QStringLiteral("%1  %2  %3  %4\n")
                     .arg(QStringLiteral("unit"), -width)
                     .arg(QStringLiteral("outcome"), -15)
                     .arg(QStringLiteral("exit"), -4)
                     .arg(QStringLiteral("time"));
    for (const UnitReport& r : reports)
        m_ctx.err << QStringLiteral("%1  %2  %3  %4 s\n")
                         .arg(r.port, -width)
                         .arg(r.outcome, -15)
                         .arg(r.exitCode, -4)
                         .arg(double(r.durationMs) / 1000.0, 0, 'f', 1);
    m_ctx.err << Qt::flush;
}

void Command::busSummary(const std::vector<UnitRun>& runs, bool several) const
{
    struct Row
    {
        QString unit, address, identity, outcome, exit, time;
    };
    QVector<Row> rows;
    const auto seconds = [](qint64 ms) {
        return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    };
    for (const UnitRun& run : runs) {
        if (run.drivers.empty()) {
            rows.append({run.unit.port, QStringLiteral("-"), QString(), run.unit.outcome,
                         QString::number(run.unit.exitCode), seconds(run.unit.durationMs)});
            continue;
        }
        for (const UnitReport& r : run.drivers)
            rows.append(
                {r.port, QString::number(r.target.address()),
                 r.outcome == kOutcomeSkipped ? QStringLiteral("several drivers")
                 : r.identity                 ? driverconfig::unitText(*r.identity)
                                              : QStringLiteral("-"),
                 r.outcome, QString::number(r.exitCode),
                 r.outcome == kOutcomeSkipped ? QStringLiteral("-") : seconds(r.durationMs)});
    }
    QVector<int> width{4, 7, 8, 7, 4, 4};
    for (const Row& r : rows) {
        const QString cells[] = {r.unit, r.address, r.identity, r.outcome, r.exit, r.time};
        for (int i = 0; i < 6; ++i)
            width[i] = std::max(width[i], int(cells[i].size()));
    }
    const auto line = [&](const Row& r) {
        QString text;
        if (several)
            text += r.unit.leftJustified(width[0]) + QStringLiteral("  ");
        text += r.address.leftJustified(width[1]) + QStringLiteral("  ") +
                r.identity.leftJustified(width[2]) + QStringLiteral("  ") +
                r.outcome.leftJustified(width[3]) + QStringLiteral("  ") +
                r.exit.leftJustified(width[4]) + QStringLiteral("  ") + r.time;
        m_ctx.err << text << '\n';
    };
    line({QStringLiteral("unit"), QStringLiteral("address"), QStringLiteral("identity"),
          QStringLiteral("outcome"), QStringLiteral("exit"), QStringLiteral("time")});
    for (const Row& r : rows)
        line(r);
    m_ctx.err << Qt::flush;
}

} // namespace cli

/*
 * Runs one piece of work on several serial ports at once and reports on each. unitPorts() turns
 * the requested values into port names, and runUnits() gives each name a thread, in which runOne()
 * opens and probes the port before it calls the work. Each thread fills its own UnitReport, while
 * the output and the log are shared and take a lock for each line. The summary and the exit code
 * are worked out after the threads have been joined.
 */
#include "units.h"

#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <thread>

namespace cli {

void UnitOutput::message(const QString& port, const QString& text)
{
    // The lock is held until the flush, so that lines from several unit threads do not mix in the
    // shared stream.
    QMutexLocker lock(&m_lock);
    m_ctx.err << "novira-cli: " << port << ": " << text << '\n' << Qt::flush;
}

void UnitOutput::progress(const QString& port, const QString& what, int done, int total)
{
    if (!m_terminal || total <= 0)
        return;
    // Integer division makes a line appear only when a new tenth is reached: of 200 locations, 19
    // done is still tenth 0, and 20 gives tenth 1 and prints 10%. The key includes the phase, so a
    // verify after a write starts afresh.
    const int tenth = done * 10 / total;
    QMutexLocker lock(&m_lock);
    const QString key = port + QLatin1Char(' ') + what;
    if (m_lastTenth.value(key, -1) == tenth)
        return;
    m_lastTenth.insert(key, tenth);
    m_ctx.err << port << ": " << what << ' ' << (done * 100 / total) << "%\n" << Qt::flush;
}

bool severalPorts(const QStringList& values)
{
    return values.size() > 1 || values.contains(QStringLiteral("all"));
}

QStringList unitPorts(Context& ctx, const QStringList& values)
{
    if (values.isEmpty()) {
        SerialPtr first = connectTool(ctx, QString());
        if (!first)
            return {};
        // Only the name is passed on. The port is closed because runOne() opens it again by that
        // name.
        first->close();
        return {first->name()};
    }
    // Without 'all', repeats are dropped, because runUnits() starts one thread per entry and two
    // would then share a port. With 'all', other names given are ignored and the system's ports
    // are searched.
    if (!values.contains(QStringLiteral("all"))) {
        QStringList ports;
        for (const QString& v : values)
            if (!ports.contains(v))
                ports << v;
        return ports;
    }
    QStringList found;
    for (const QString& name : systemPortNames()) {
        SerialLink port(name);
        if (port.open() && driverops::probe(port) == driverops::ProbeResult::Tool)
            found << name;
        port.close();
    }
    if (found.isEmpty())
        ctx.message(QStringLiteral("no interface tool found on any port"));
    return found;
}

QJsonObject locationStep(const QString& operation, const MemoryCell& cell)
{
    return QJsonObject{{QStringLiteral("operation"), operation},
                       {QStringLiteral("bank"), cell.bank},
                       {QStringLiteral("location"), cell.location}};
}

QJsonObject namedStep(const QString& operation)
{
    // The keys are those of locationStep(), with null where there is no position.
    return QJsonObject{{QStringLiteral("operation"), operation},
                       {QStringLiteral("bank"), QJsonValue::Null},
                       {QStringLiteral("location"), QJsonValue::Null}};
}

bool openLog(Context& ctx, UnitLog& log, const QString& path)
{
    // No path counts as success but leaves the log closed, which is why the functions that write
    // to it test isOpen() first.
    if (path.isEmpty())
        return true;
    QString error;
    if (log.open(path, error))
        return true;
    ctx.message(QStringLiteral("cannot append to the log %1: %2").arg(path, error));
    return false;
}

namespace {

QJsonObject logLine(const UnitReport& r, const QString& command, const QJsonObject& subject)
{
    // The subject goes in first, so a key of the same name from the report replaces it.
    QJsonObject line = subject;
    line.insert(QStringLiteral("port"), r.port);
    line.insert(QStringLiteral("command"), command);
    line.insert(QStringLiteral("outcome"), r.outcome);
    line.insert(QStringLiteral("exit_code"), r.exitCode);
    line.insert(QStringLiteral("failed_step"), r.failedStep);
    line.insert(QStringLiteral("differences"), r.differences);
    line.insert(QStringLiteral("duration_ms"), r.durationMs);
    return line;
}

void runOne(const QString& name, UnitOutput& output, const UnitWork& work, UnitReport& report)
{
    report.port = name;
    SerialLink port(name);
    if (!port.open()) {
        report.outcome = kOutcomeNoTool;
        report.exitCode = kExitNoTool;
        output.message(name, QStringLiteral("cannot open the port: %1").arg(port.errorString()));
        return;
    }
    if (driverops::probe(port) != driverops::ProbeResult::Tool) {
        port.close();
        report.outcome = kOutcomeNoTool;
        report.exitCode = kExitNoTool;
        output.message(name, QStringLiteral("no interface tool answers"));
        return;
    }
    // The work runs only on an open port where a tool has answered, and it records its own failure
    // in `report`. The port is closed here after it returns.
    work(port, output, report);
    port.close();
}

} // namespace

void logRefused(UnitLog& log, const QStringList& ports, const QString& command,
                const QJsonObject& subject, int exitCode)
{
    if (!log.isOpen())
        return;
    // With no port named, one line with an empty port still records the refusal.
    const QStringList named = ports.isEmpty() ? QStringList{QString()} : ports;
    for (const QString& p : named) {
        UnitReport r;
        r.port = p;
        r.outcome = kOutcomeRefused;
        r.exitCode = exitCode;
        log.append(logLine(r, command, subject));
    }
}

int runUnits(Context& ctx, const QStringList& ports, const QString& command,
             const QJsonObject& subject, UnitLog* log, const UnitWork& work)
{
    UnitOutput output(ctx, ctx.progress.enabled());
    // Sized before the first thread starts and not resized afterwards, so each thread can keep a
    // reference to its own element without a lock.
    std::vector<UnitReport> reports(size_t(ports.size()));
    std::vector<std::thread> threads;
    threads.reserve(size_t(ports.size()));
    for (int i = 0; i < ports.size(); ++i) {
        // `i` is copied because the loop changes it while the threads run. The other captures are
        // references, which stay valid because the threads are joined before this function
        // returns.
        threads.emplace_back([&, i] {
            QElapsedTimer clock;
            clock.start();
            UnitReport& report = reports[size_t(i)];
            const QString start = UnitLog::timeNow();
            runOne(ports.at(i), output, work, report);
            report.durationMs = clock.elapsed();
            if (log && log->isOpen()) {
                QJsonObject line = logLine(report, command, subject);
                line.insert(QStringLiteral("time"), start);
                if (!log->append(line))
                    output.message(report.port,
                                   QStringLiteral("the log line could not be written"));
            }
        });
    }
    // The reports may be read only after these joins, as the threads write to them until they end.
    for (std::thread& t : threads)
        t.join();

    // The summary: one row per unit.
    int width = 4;
    // The column is at least as wide as its heading "unit", and the negative widths below align
    // the text to the left.
    for (const UnitReport& r : reports)
        width = std::max(width, int(r.port.size()));
    ctx.err << QStringLiteral("%1  %2  %3  %4\n")
                   .arg(QStringLiteral("unit"), -width)
                   .arg(QStringLiteral("outcome"), -15)
                   .arg(QStringLiteral("exit"), -4)
                   .arg(QStringLiteral("time"));
    int worst = kExitOk;
    for (const UnitReport& r : reports) {
        ctx.err << QStringLiteral("%1  %2  %3  %4 s\n")
                       .arg(r.port, -width)
                       .arg(r.outcome, -15)
                       .arg(r.exitCode, -4)
                       .arg(double(r.durationMs) / 1000.0, 0, 'f', 1);
        // The lowest code among the failed units is kept: failures 5 and 3 give 5 first, then 3,
        // and a later success changes nothing.
        if (r.exitCode != kExitOk)
            worst = worst == kExitOk ? r.exitCode : std::min(worst, r.exitCode);
    }
    ctx.err << Qt::flush;
    return worst;
}

} // namespace cli

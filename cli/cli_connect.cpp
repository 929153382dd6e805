/*
 * Finds a serial port on which an interface tool answers the probe, and lists what the ports
 * answer. With a port named, connectTool tries that one alone and reports why it fails; with none,
 * it walks systemPortNames() in order and returns the first port whose probe gives Tool. The port
 * is handed back still open, so the caller can send on it at once, while one that fails the probe
 * is closed first. runPorts repeats the open-and-probe step over the whole list, closes what it
 * opened, and turns the findings into lines on ctx.out and an exit code.
 */
#include "clicontext.h"

#include "uart_drv/driveroperations.h"

namespace cli {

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
    case driverops::ProbeResult::PortFailure:
        return QStringLiteral("port failure");
    }
    return QString();
}

} // namespace

SerialPtr connectTool(Context& ctx, const QString& requested)
{
    if (!requested.isEmpty()) {
        auto port = std::make_shared<SerialLink>(requested);
        if (!port->open()) {
            ctx.message(
                QStringLiteral("cannot open port %1: %2").arg(requested, port->errorString()));
            return nullptr;
        }
        // A successful open only shows that the port can be used; the probe decides whether the
        // device behind it is an interface tool.
        const driverops::ProbeResult r = driverops::probe(*port);
        if (r != driverops::ProbeResult::Tool) {
            ctx.message(
                QStringLiteral("no interface tool on %1 (%2)").arg(requested, probeText(r)));
            port->close();
            return nullptr;
        }
        return port;
    }
    const QStringList names = systemPortNames();
    // A search passes over ports that cannot be opened or fail the probe without a message; only
    // when the list is used up does one message name them all.
    for (const QString& name : names) {
        auto port = std::make_shared<SerialLink>(name);
        if (!port->open())
            continue;
        if (driverops::probe(*port) == driverops::ProbeResult::Tool)
            return port;
        port->close();
    }
    ctx.message(names.isEmpty()
                    ? QStringLiteral("no interface tool found: no serial port is listed "
                                     "(give a device path with --port)")
                    : QStringLiteral("no interface tool found on %1")
                          .arg(names.join(QStringLiteral(", "))));
    return nullptr;
}

int runPorts(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lists the serial ports, one a line: the name, a tab and 'tool' where an "
                       "interface tool answers the probe, else what was found ('no answer', "
                       "'another device answers', 'cannot open', 'port failure'). Exit code 3 "
                       "when no port has a tool."));
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("ports"));
    if (parsed >= 0)
        return parsed;
    if (!parser.positionalArguments().isEmpty()) {
        ctx.message(QStringLiteral("ports takes no arguments"));
        return kExitUsage;
    }
    bool anyTool = false;
    for (const QString& name : systemPortNames()) {
        SerialLink port(name);
        QString state;
        if (!port.open()) {
            state = QStringLiteral("cannot open");
        } else {
            const driverops::ProbeResult r = driverops::probe(port);
            // Once true the flag stays true, so a silent port listed after a tool does not change
            // the exit code.
            anyTool = anyTool || r == driverops::ProbeResult::Tool;
            state = r == driverops::ProbeResult::Tool ? QStringLiteral("tool") : probeText(r);
            port.close();
        }
        ctx.out << name << '\t' << state << '\n' << Qt::flush;
    }
    return anyTool ? kExitOk : kExitNoTool;
}

} // namespace cli

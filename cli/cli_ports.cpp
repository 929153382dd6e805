// novira-cli ports: the serial ports, and where an interface tool answers.
#include "command.h"

#include "protocol/dali/driveroperations.h"

namespace cli {

// Unlike the commands that work through cmd.run, this one opens and probes the ports itself, one
// after the other, because it must also report those without a tool.
int runPorts(Context& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lists the serial ports, one a line: the name, a tab and 'tool' where an "
                       "interface tool answers the probe, else what was found ('no answer', "
                       "'another device answers', 'port failure', or why it cannot be opened). "
                       "Exit code 3 when no port has a tool."));
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Append every frame sent and every reply received to FILE, one JSON line "
                       "each."),
        QStringLiteral("FILE"));
    parser.addOption(traceOption);
    const int parsed = parseCommand(ctx, parser, args, QStringLiteral("ports"));
    if (parsed >= 0)
        return parsed;
    // The flags are 0 and addOptions is not called, so the parser knows no port, address or log
    // option; the Command serves here to start the trace.
    Command cmd(ctx, QStringLiteral("ports"), 0);
    if (!parser.positionalArguments().isEmpty()) {
        ctx.message(QStringLiteral("ports takes no arguments"));
        return kExitUsage;
    }
    // The trace has to be started before the first port is opened, or the first probes would be
    // missing from it. Without --trace the value is an empty string; a negative result means go
    // on.
    if (const int code = cmd.beginTrace(parser.value(traceOption)); code >= 0)
        return code;
    const QStringList names = systemPortNames();
    // An empty list gets its own explanation but the same exit code as a list in which no port has
    // a tool.
    if (names.isEmpty()) {
        ctx.message(QStringLiteral("no serial port is listed (a port that is not listed, such as "
                                   "a pseudo-terminal, can still be given by its path with "
                                   "--port)"));
        return kExitNoTool;
    }
    bool anyTool = false;
    for (const QString& name : names) {
        SerialLink port(name);
        QString state;
        if (!port.open()) {
            state = QStringLiteral("cannot open: ") + port.openFailure();
        } else {
            // Only Tool sets anyTool. A frame that was not sent and a failing port share one text,
            // as neither says anything about the device behind the port.
            switch (driverops::probe(port)) {
            case driverops::ProbeResult::Tool:
                state = QStringLiteral("tool");
                anyTool = true;
                break;
            case driverops::ProbeResult::Silent:
                state = QStringLiteral("no answer");
                break;
            case driverops::ProbeResult::OtherDevice:
                state = QStringLiteral("another device answers");
                break;
            case driverops::ProbeResult::NotSent:
            case driverops::ProbeResult::PortFailure:
                state = QStringLiteral("port failure");
                break;
            }
            port.close();
        }
        // The flush shows each line as soon as its port is done; a silent port would otherwise
        // hold back the findings before it.
        ctx.out << name << '\t' << state << '\n' << Qt::flush;
    }
    return anyTool ? kExitOk : kExitNoTool;
}

} // namespace cli

#pragma once

#include "cli.h"
#include "progressline.h"
#include "uart_drv/driveroperations.h"
#include "uart_drv/seriallink.h"

#include <QCommandLineParser>

namespace cli {

// What every command gets: the streams and the progress line.
struct Context
{
    QTextStream& out;
    QTextStream& err;
    ProgressLine progress;

    // Progress on the progress line; Ctrl-C stops before the next location.
    driverops::Control transferControl();

    // One message line for people, prefixed with the program name.
    void message(const QString& text) { err << "novira-cli: " << text << '\n' << Qt::flush; }
};

// The text appended to every help: the exit codes.
QString exitCodeHelp();

// Parses a command's arguments (args[0] is "novira-cli <command>"). Returns
// -1 to go on, or the exit code when parsing ended the command (help shown,
// or bad usage reported).
int parseCommand(Context& ctx, QCommandLineParser& parser, const QStringList& args,
                 const QString& command);

// Opens and probes the named port, or the first listed port where an
// interface tool answers. Null with the message written when there is none.
SerialPtr connectTool(Context& ctx, const QString& requested);

// The --address option of the commands that talk to a driver, and its
// value: -1 to go on (target set, broadcast when the option is absent), or
// the exit code of a bad value.
QCommandLineOption addressOption();
int parseTarget(Context& ctx, const QCommandLineParser& parser, const QCommandLineOption& option,
                DaliTarget& target);
// "read" or "read at address 12", for messages.
QString withTarget(const QString& operation, DaliTarget target);

int runPorts(Context& ctx, const QStringList& args);
int runScan(Context& ctx, const QStringList& args);
int runRead(Context& ctx, const QStringList& args);
int runWrite(Context& ctx, const QStringList& args);
int runDim(Context& ctx, const QStringList& args);
int runFlash(Context& ctx, const QStringList& args);

} // namespace cli

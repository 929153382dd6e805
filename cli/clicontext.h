#pragma once

#include "cli.h"
#include "progressline.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace cli {

// What every command gets: the streams and the progress line.
struct Context
{
    QTextStream& out;
    QTextStream& err;
    ProgressLine progress;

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

int runPorts(Context& ctx, const QStringList& args);
int runScan(Context& ctx, const QStringList& args);
int runRead(Context& ctx, const QStringList& args);
int runInfo(Context& ctx, const QStringList& args);
int runWrite(Context& ctx, const QStringList& args);
int runVerify(Context& ctx, const QStringList& args);
int runDim(Context& ctx, const QStringList& args);
int runScene(Context& ctx, const QStringList& args);
int runFlash(Context& ctx, const QStringList& args);
int runCommission(Context& ctx, const QStringList& args);
int runIdentify(Context& ctx, const QStringList& args);
int runAddress(Context& ctx, const QStringList& args);
int runSurvey(Context& ctx, const QStringList& args);

// A short address given on the command line (0..63); -1 when it is not one.
int parseShortAddress(const QString& text);

} // namespace cli

#include "cli.h"

#include "cancellation.h"
#include "clicontext.h"

#include <QRegularExpression>

namespace cli {

namespace {

QString generalHelp()
{
    return QStringLiteral(
               "Usage: novira-cli <command> [options]\n"
               "Reads, writes and verifies the configuration of a DALI LED driver through the\n"
               "serial interface tool, as a JSON document.\n"
               "\n"
               "Commands:\n"
               "  ports                 list the serial ports; mark those where a tool answers\n"
               "  read                  read the driver's configuration document\n"
               "  info                  the driver's identity: GTIN, identification number,\n"
               "                        firmware and hardware versions (memory bank 0)\n"
               "  write FILE            write the settings FILE holds, then verify them\n"
               "  verify FILE           compare the driver with FILE byte for byte; write nothing\n"
               "  dim LEVEL             send one direct dimming level (0..254)\n"
               "  scene S               send GO TO SCENE S (0..15)\n"
               "  scan                  list the DALI short addresses where a driver answers\n"
               "  flash FILE.hex        update the driver's firmware from a HEX file\n"
               "  commission            give short addresses to the drivers that have none\n"
               "                        (--readdress: number the whole bus again from 0)\n"
               "  identify A            flash the lamp of the driver at short address A\n"
               "  address A B|none      give the driver at A the short address B, or none\n"
               "  survey                the bus report: every driver's short and random address,\n"
               "                        identity, and shared addresses (CSV or JSON)\n"
               "\n"
               "read, info, write, verify, dim, scene and flash talk to every driver on the bus\n"
               "(broadcast) unless --address A names one driver by its DALI short address\n"
               "(0..63); read, info, write, verify and flash then first ask whether a driver\n"
               "answers there. dim and scene also take --group G, the drivers of DALI group G\n"
               "(0..15). With --address all, read, info, write, verify and flash scan the bus\n"
               "and work on every driver that answers alone at its address, in turn (write:\n"
               "every driver at once, then each read back), with a summary table.\n"
               "\n"
               "read, write and verify take --burst: bank by bank, one frame per location, for\n"
               "drivers that move DTR0 on with each memory access (a burst write is always\n"
               "verified).\n"
               "write --changed-only writes only the locations (and DALI settings) that differ.\n"
               "The document's dali group holds the driver's standard DALI settings: levels,\n"
               "fade time and rate, groups and scenes (read reports them all).\n"
               "\n"
               "Several units: give --port several times, or --port all (every port where a\n"
               "tool answers); read, write, verify, dim, scene, flash, commission, identify and\n"
               "address then run on every unit at once (each unit is a bus of its own) and\n"
               "end with a summary table on stderr. --log FILE appends one JSON line per unit,\n"
               "also for a command that was refused. --trace FILE appends every frame sent and\n"
               "every reply received, one JSON line each. With --log, a command on one driver\n"
               "reads its identity first and logs it as 'unit'.\n"
               "\n"
               "Rehearsals on any computer: --port sim runs the command on a simulated tool and\n"
               "driver in this process (--port sim:A,B,...: drivers at those short addresses,\n"
               "'-' for one without); --sim-fault RULE makes the simulated tool misbehave.\n"
               "\n"
               "Options:\n"
               "  -h, --help            this help; 'novira-cli <command> --help' for a command\n"
               "  -v, --version         the version\n"
               "\n") +
           exitCodeHelp();
}

} // namespace

QString version()
{
    return QStringLiteral(NOVIRA_VERSION);
}

QString exitCodeHelp()
{
    return QStringLiteral(
        "Exit codes:\n"
        "  0  done (and verified)\n"
        "  2  bad usage or an invalid document, or a dali.minLevel below the driver's\n"
        "     physical minimum (or a level the driver would clamp); nothing was sent\n"
        "  3  no interface tool found, or the port cannot be opened\n"
        "  4  a transfer failed (the message names the operation, bank and "
        "location), or was interrupted; no driver answers at --address A (all: on the "
        "bus);\n"
        "     info: the driver has no identity (memory bank 0)\n"
        "  5  verification found a difference (one line per location; verify: one "
        "line per setting), or the bus does not show a new address afterwards\n"
        "  6  flash: the image was refused (malformed, not writable, or a "
        "bootloader without --allow-bootloader); nothing was sent\n"
        "  7  commission: drivers were left without a short address (every "
        "address 0..63 is taken);\n"
        "     address: a driver answers at the new address already;\n"
        "     --address all: a shared address was skipped, or drivers without a short "
        "address left out;\n"
        "     write --address all: a driver is not of this family (nothing written)\n"
        "On several units (or drivers, with --address all): 0 when every one "
        "succeeded, else the lowest exit code among the failed ones.\n");
}

int parseCommand(Context& ctx, QCommandLineParser& parser, const QStringList& args,
                 const QString& command)
{
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    parser.addOption(help);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(args)) {
        ctx.err << "novira-cli " << command << ": " << parser.errorText() << '\n'
                << "Try 'novira-cli " << command << " --help'.\n"
                << Qt::flush;
        return kExitUsage;
    }
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        static const QRegularExpression usage(QStringLiteral("^Usage: \\S+"));
        text.replace(usage, QStringLiteral("Usage: novira-cli ") + command);
        ctx.out << text << '\n' << exitCodeHelp() << Qt::flush;
        return kExitOk;
    }
    return -1;
}

int runCli(const QStringList& args, QTextStream& out, QTextStream& err, bool errIsTerminal)
{
    resetCancel();
    Context ctx{out, err, ProgressLine(err, errIsTerminal)};
    if (args.size() < 2) {
        err << generalHelp() << Qt::flush;
        return kExitUsage;
    }
    const QString command = args.at(1);
    if (command == QLatin1String("-h") || command == QLatin1String("--help") ||
        command == QLatin1String("help")) {
        out << generalHelp() << Qt::flush;
        return kExitOk;
    }
    if (command == QLatin1String("-v") || command == QLatin1String("--version")) {
        out << "novira-cli " << version() << '\n' << Qt::flush;
        return kExitOk;
    }
    // The command's own parser sees "novira-cli <command>" as its program.
    QStringList rest = args.mid(2);
    rest.prepend(QStringLiteral("novira-cli"));
    if (command == QLatin1String("ports"))
        return runPorts(ctx, rest);
    if (command == QLatin1String("read"))
        return runRead(ctx, rest);
    if (command == QLatin1String("info"))
        return runInfo(ctx, rest);
    if (command == QLatin1String("write"))
        return runWrite(ctx, rest);
    if (command == QLatin1String("verify"))
        return runVerify(ctx, rest);
    if (command == QLatin1String("dim"))
        return runDim(ctx, rest);
    if (command == QLatin1String("scene"))
        return runScene(ctx, rest);
    if (command == QLatin1String("scan"))
        return runScan(ctx, rest);
    if (command == QLatin1String("flash"))
        return runFlash(ctx, rest);
    if (command == QLatin1String("commission"))
        return runCommission(ctx, rest);
    if (command == QLatin1String("identify"))
        return runIdentify(ctx, rest);
    if (command == QLatin1String("address"))
        return runAddress(ctx, rest);
    if (command == QLatin1String("survey"))
        return runSurvey(ctx, rest);
    err << "novira-cli: unknown command '" << command << "'\n"
        << "Try 'novira-cli --help'.\n"
        << Qt::flush;
    return kExitUsage;
}

} // namespace cli

#pragma once

#include <QStringList>
#include <QTextStream>

// The command line front end: novira-cli ports | read | info | write | verify | dim |
// scene | scan | flash | commission | identify | address.
namespace cli {

// Exit codes, as documented in --help and the README.
enum ExitCode
{
    kExitOk = 0,             // done (and verified)
    kExitUsage = 2,          // bad usage or an invalid document; nothing sent
    kExitNoTool = 3,         // no interface tool found, or the port cannot be opened
    kExitTransferFailed = 4, // a transfer failed
    kExitVerifyFailed = 5,   // verification found a difference (verify: the driver differs)
    kExitImageRefused = 6,   // flash: the image was refused; nothing sent
    kExitBusConflict = 7     // commission, address: the bus left no room for the change
};

// Runs one command line (args[0] is the program). Data goes to `out`,
// messages for people to `err`; the progress line is drawn on `err` only
// when it is a terminal.
int runCli(const QStringList& args, QTextStream& out, QTextStream& err, bool errIsTerminal = false);

QString version();

} // namespace cli

// novira-cli: reads, writes and verifies a driver configuration from the
// command line.
#include "cli/cli.h"

#include <QCoreApplication>

#include "cli/cancellation.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
// The first Ctrl-C lets the running location finish and stops the transfer;
// a second one ends the process at once.
void onInterrupt(int)
{
    cli::requestCancel();
}

void catchInterrupts()
{
    struct sigaction sa = {};
    sa.sa_handler = onInterrupt;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("novira-cli"));
    QCoreApplication::setApplicationVersion(cli::version());
    catchInterrupts();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int code = cli::runCli(app.arguments(), out, err, ::isatty(STDERR_FILENO) == 1);
    out.flush();
    err.flush();
    return code;
}

// novira-cli: reads, writes and verifies a driver configuration from the
// command line.
#include "cli/cli.h"

#include <QCoreApplication>

#include "cli/cancellation.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {
// The first Ctrl-C lets the running location finish and stops the transfer;
// a second one ends the process at once.
#ifdef Q_OS_WIN
// Ctrl-C, Ctrl-Break and a closed console window come to a thread of their
// own; returning FALSE hands the second one to the default handler, which
// ends the process.
std::atomic<int> g_interrupts{0};

BOOL WINAPI onInterrupt(DWORD)
{
    if (g_interrupts.fetch_add(1) > 0)
        return FALSE;
    cli::requestCancel();
    return TRUE;
}

void catchInterrupts()
{
    SetConsoleCtrlHandler(onInterrupt, TRUE);
}

// stdout carries documents: byte for byte what --output writes (LF line
// ends), not the C runtime's text mode with CR LF.
void dataOutputAsIs()
{
    _setmode(_fileno(stdout), _O_BINARY);
}

bool stderrIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}
#else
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

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

void dataOutputAsIs() {}
#endif
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("novira-cli"));
    QCoreApplication::setApplicationVersion(cli::version());
    catchInterrupts();
    dataOutputAsIs();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int code = cli::runCli(app.arguments(), out, err, stderrIsTerminal());
    out.flush();
    err.flush();
    return code;
}

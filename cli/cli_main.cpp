// novira-cli: reads, writes and verifies a driver configuration from the
// command line.
#include "cli/cli.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("novira-cli"));
    QCoreApplication::setApplicationVersion(cli::version());
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int code = cli::runCli(app.arguments(), out, err, ::isatty(STDERR_FILENO) == 1);
    out.flush();
    err.flush();
    return code;
}

#include "protocol/link/frametrace.h"
#include "windows/main/mainwindow.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    // NOVIRA_TRACE=FILE: every frame and reply of the session, for a report.
    QString traceError;
    if (!FrameTrace::traceFromEnvironment(&traceError))
        std::fprintf(stderr, "novira-tool: %s\n", qPrintable(traceError));

    MainWindow window;
    window.show();
    app.exec();
    return 0;
}

/*
 * Sets high-DPI scaling before the QApplication exists, as Qt requires, then shows the main window
 * and runs the event loop.
 */
#include "main/mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);

    MainWindow window;
    window.show();
    app.exec();
    return 0;
}

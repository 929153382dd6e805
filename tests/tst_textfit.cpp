// Every text of the windows shows whole: at each scale factor and in a
// 24-hour and a 12-hour English locale. The scale factor can only be chosen
// before the application object exists, so each row runs the windows in a
// child process of this executable, which prints the texts that do not fit.
#include "protocol/driverconfig/configreader.h"
#include "support/fulldocument.h"
#include "windows/addonfunctions/windowextrafunctions.h"
#include "windows/dalisettings/dalisettingsdialog.h"
#include "windows/driverdocument/programdriverdialog.h"
#include "windows/firmwareupdate/windowfirmwareupdate.h"
#include "windows/kit/resources.h"
#include "windows/kit/statusline.h"
#include "windows/main/busdialog.h"
#include "windows/main/failurecauses.h"
#include "windows/main/mainwindow.h"
#include "windows/style/windowstyle.h"
#include "windowsupport/textfit.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <iostream>
#include <memory>

namespace {

const char* const kChildFlag = "--fit-child";

// Captions the buttons take while their operations run.
QHash<QString, QStringList> workingCaptions()
{
    QHash<QString, QStringList> captions;
    for (const char* name : {"btnAddressModeRead", "btnDALIPowerRead", "btnCurrentPrgrammingRead",
                             "btnOTPRead", "btnReadCLO", "btnReadSTDMode", "btnReadSTD"})
        captions[QLatin1String(name)] << QStringLiteral("Reading");
    for (const char* name :
         {"btnAddressModeWrite", "btnDALIPowerWrite", "btnCurrentPrgrammingWrite", "btnOTPWrite",
          "btnWriteCLO", "btnWriteSTDMode", "btnWriteSTD"})
        captions[QLatin1String(name)] << QStringLiteral("Writing");
    captions[QStringLiteral("btnChooseFile")] << QStringLiteral("Reading");
    captions[QStringLiteral("btnFirmwareUpdate")] << QStringLiteral("Updating")
                                                  << QStringLiteral("Erasing flash")
                                                  << QStringLiteral("Writing information");
    return captions;
}

// The longest message each window shows in its status line: the last line
// of a failed readdressing (the DALI bus window shows it, and the main
// window too), a feature's failure with both of its causes, and the Program
// driver window's longest outcome.
QStringList longestMessages(const QString& window)
{
    const QString readdressed =
        "Readdress all failed: the bus answers unreliably: 3 drivers in a row answered the "
        "search but not at the address they were given; 12 drivers got an address before; 3 "
        "drivers did not confirm the address sent (scan, then address new drivers again); 2 "
        "drivers left without one (every address is taken). Scan bus: 12 found";
    if (window == QLatin1String("main"))
        return {readdressed, failurecause::withCauses(
                                 QStringLiteral("Write address mode failed."),
                                 {failurecause::severalDrivers(),
                                  failurecause::inBootloader(QStringLiteral("Exit mpdate mode"))})};
    if (window == QLatin1String("bus"))
        return {readdressed,
                "Program all: 58 of 64 drivers programmed (12 written again by address); not "
                "programmed: addresses 3, 17, 22, 40, 51, 63 (see the table); left out: shared "
                "addresses and drivers without one (each driver was written by its address; "
                "\"Address new drivers\" gives them addresses of their own)"};
    if (window == QLatin1String("program"))
        return {"Programming failed at bank 6, location 20: tool status 2, no clean answer "
                "(several drivers may have answered at once). Several drivers answered at once: "
                "scan the bus and choose one driver; the 43 locations written before it were "
                "read back, 0 different. This driver does not move DTR0 on with each memory "
                "access: it was read, and is programmed, location by location."};
    return {};
}

// The status lines of a window, by name.
QHash<QString, QLabel*> statusLines(QWidget* window)
{
    QHash<QString, QLabel*> lines;
    for (const char* name : {"labelStatus", "labelBusProgress", "labelProgramStatus"})
        if (auto* l = window->findChild<QLabel*>(QLatin1String(name)))
            lines.insert(QLatin1String(name), l);
    return lines;
}

void showMessage(QLabel* line, const QString& text)
{
    if (auto* status = qobject_cast<StatusLine*>(line))
        status->setText(text);
    else
        line->setText(text);
}

void settle(QWidget* window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        qWarning("the window was not exposed");
    QCoreApplication::processEvents();
}

// Child: builds the three windows as the application does, narrows the widget
// named by --narrow (if any) to 10 pixels, prints one misfit a line, each
// prefixed by its window, and saves each window's picture when --grab names a
// folder.
int runChild(int argc, char** argv)
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    QString narrow, grabDir;
    const QStringList args = app.arguments();
    const bool messages = args.contains(QLatin1String("--messages"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--narrow"))
            narrow = args[i + 1];
        if (args[i] == QLatin1String("--grab"))
            grabDir = args[i + 1];
        // Windows takes its locale from the user's settings, not from LC_ALL.
        if (args[i] == QLatin1String("--locale"))
            QLocale::setDefault(QLocale(args[i + 1]));
    }
    QTemporaryDir work; // the main window loads its profile from here
    QDir::setCurrent(work.path());
    initResources();

    std::cout << "time format: " << qPrintable(QLocale().timeFormat(QLocale::ShortFormat))
              << std::endl;
    MainWindow main([] { return QStringList(); });
    WindowExtraFunctions addon(std::make_shared<SerialLink>());
    WindowFirmwareUpdate firmware(std::make_shared<SerialLink>());
    BusDialog bus([](ThreadDriverTransfer::Job) { return nullptr; });
    ProgramDriverDialog program(std::make_shared<SerialLink>(),
                                driverconfig::parseDocument(kFullDocument).config,
                                QStringLiteral("full.json"));
    program.setAttribute(Qt::WA_DeleteOnClose, false);
    DaliSettingsDialog dali([](ThreadDriverTransfer::Job) { return nullptr; });
    const QList<QPair<const char*, QWidget*>> windows{{"main", &main},         {"addon", &addon},
                                                      {"firmware", &firmware}, {"bus", &bus},
                                                      {"program", &program},   {"dali", &dali}};
    const QHash<QString, QStringList> captions = workingCaptions();
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    const QString tag = QLocale().name();
    for (const auto& entry : windows) {
        QWidget* window = entry.second;
        QWidget* narrowed = narrow.isEmpty() ? nullptr : window->findChild<QWidget*>(narrow);
        if (narrowed)
            narrowed->setFixedWidth(10);
        settle(window);
        if (messages) {
            // Each status line with the window's longest message keeps its
            // place and size.
            const QHash<QString, QLabel*> lines = statusLines(window);
            for (QLabel* line : lines) {
                const QRect before = line->geometry();
                for (const QString& text : longestMessages(QLatin1String(entry.first))) {
                    showMessage(line, text);
                    QCoreApplication::processEvents();
                    if (line->geometry() != before && qobject_cast<StatusLine*>(line))
                        std::cout << entry.first << ": " << qPrintable(line->objectName())
                                  << " moved from " << before.width() << "x" << before.height()
                                  << " to " << line->width() << "x" << line->height() << std::endl;
                }
            }
        }
        // Widgets on the add-on dialog's pages are looked at with their page shown.
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        for (int page = 0; page < (tabs ? tabs->count() : 1); ++page) {
            if (tabs) {
                tabs->setCurrentIndex(page);
                QCoreApplication::processEvents();
            }
            for (const QString& misfit : textMisfits(window, captions))
                std::cout << entry.first << ": " << qPrintable(misfit) << std::endl;
            if (!grabDir.isEmpty())
                window->grab().save(QStringLiteral("%1/%2%3_%4_x%5.png")
                                        .arg(grabDir, QLatin1String(entry.first),
                                             tabs ? QString::number(page) : QString(), tag, scale));
        }
        window->hide();
    }
    return 0;
}

struct ChildResult
{
    bool ran = false;
    QString timeFormat;
    QStringList misfits;
};

ChildResult runWindows(const QString& scale, const QString& locale, const QString& narrow = {},
                       bool messages = false)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_FONT_DPI")); // the application's own font resolution
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), locale + QStringLiteral(".UTF-8"));
    env.insert(QStringLiteral("LANG"), locale + QStringLiteral(".UTF-8"));
    QStringList args{QLatin1String(kChildFlag), QStringLiteral("--locale"), locale};
    if (!narrow.isEmpty())
        args << QStringLiteral("--narrow") << narrow;
    if (messages)
        args << QStringLiteral("--messages");
    // NOVIRA_FIT_SHOTS=<folder> keeps a picture of every window (and page)
    // of every row there, to look at by eye.
    const QString shots = qEnvironmentVariable("NOVIRA_FIT_SHOTS");
    if (!shots.isEmpty())
        args << QStringLiteral("--grab") << shots;
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), args);
    ChildResult result;
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        qWarning("%s", child.readAllStandardError().constData());
        return result;
    }
    result.ran = true;
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("time format: ")))
            result.timeFormat = line.mid(13);
        else
            result.misfits << line;
    }
    return result;
}

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT
private slots:
    void everyTextFits_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("twelveHour");
        for (const char* scale : {"1", "1.25", "1.5", "2"}) {
            QTest::addRow("x%s, 24-hour", scale) << scale << "en_GB" << false;
            QTest::addRow("x%s, 12-hour", scale) << scale << "en_US" << true;
        }
    }
    void everyTextFits()
    {
        QFETCH(QString, scale);
        QFETCH(QString, locale);
        QFETCH(bool, twelveHour);
        const ChildResult r = runWindows(scale, locale);
        QVERIFY(r.ran);
        // The row really runs in the clock it names.
        QCOMPARE(r.timeFormat.contains(QLatin1String("AP"), Qt::CaseInsensitive), twelveHour);
        QVERIFY2(r.misfits.isEmpty(), qPrintable(r.misfits.join('\n')));
    }

    // The status line of each window holds the longest message the window
    // shows: it keeps its place and size, cuts the text with the whole of it
    // in its tool tip, and every button keeps its whole caption.
    void longestMessages_data()
    {
        QTest::addColumn<QString>("scale");
        for (const char* scale : {"1", "1.5", "2"})
            QTest::addRow("x%s", scale) << scale;
    }
    void longestMessages()
    {
        QFETCH(QString, scale);
        const ChildResult r = runWindows(scale, QStringLiteral("en_GB"), {}, true);
        QVERIFY(r.ran);
        QVERIFY2(r.misfits.isEmpty(), qPrintable(r.misfits.join('\n')));
    }

    // The check finds a cut text: a widget narrowed far below its text is
    // reported, by name and with its text, and nothing else is.
    void tooNarrowWidgetIsFound_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("label") << "label_7"
                               << "main: label_7 \"DALI Programming Tool\"";
        QTest::newRow("button") << "btnEnterBL"
                                << "firmware: btnEnterBL \"Enter update mode\"";
        QTest::newRow("time box") << "timeEditSTDTime1"
                                  << "addon: timeEditSTDTime1 \"";
        QTest::newRow("combo box") << "ComBoxSTDMode"
                                   << "addon: ComBoxSTDMode \"Disable\"";
    }
    void tooNarrowWidgetIsFound()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const ChildResult r = runWindows(QStringLiteral("1"), QStringLiteral("en_GB"), name);
        QVERIFY(r.ran);
        QVERIFY(!r.misfits.isEmpty());
        for (const QString& misfit : r.misfits)
            QVERIFY2(misfit.startsWith(expected.section(' ', 0, 1)), qPrintable(misfit));
        QVERIFY2(r.misfits.first().startsWith(expected), qPrintable(r.misfits.first()));
    }

    // The same check in this process, on bare widgets.
    void narrowLabelAndButton()
    {
        QWidget window;
        auto* group = new QGroupBox(QStringLiteral("Integrated DALI bus power"), &window);
        group->setObjectName(QStringLiteral("group"));
        group->setStyleSheet(sheetFor(group, WindowKind::MainWindow)); // as the forms do
        group->setGeometry(0, 80, 60, 40);
        auto* label = new QLabel(QStringLiteral("DALI Programming Tool"), &window);
        label->setObjectName(QStringLiteral("label"));
        auto* button = new QPushButton(QStringLiteral("Write"), &window);
        button->setObjectName(QStringLiteral("button"));
        button->move(0, 40);
        // Exactly as wide as its text: fits.
        const int advance = label->fontMetrics().horizontalAdvance(label->text());
        label->resize(advance, 40);
        button->adjustSize();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Only the group box's title is cut at first.
        QCOMPARE(textMisfits(&window).size(), 1);
        group->resize(300, 40);
        QVERIFY2(textMisfits(&window).isEmpty(), qPrintable(textMisfits(&window).join('\n')));
        // A caption the button takes while it works is checked too.
        QCOMPARE(textMisfits(&window, {{"button", {"Writing information, a long caption"}}}).size(),
                 1);
        // One pixel less: cut; and the box narrow again.
        label->resize(advance - 1, 40);
        group->resize(60, 40);
        QStringList misfits = textMisfits(&window);
        misfits.sort();
        QCOMPARE(misfits.size(), 2);
        QVERIFY2(misfits[0].startsWith("group \"Integrated DALI bus power\""),
                 qPrintable(misfits[0]));
        QVERIFY2(misfits[1].startsWith("label \"DALI Programming Tool\""), qPrintable(misfits[1]));
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestTextFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_textfit.moc"

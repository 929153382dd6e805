// The look of the windows: faces, frames, lamp, title, logo, arrows and the
// image bundle, checked on grabbed pixels of real widgets.
#include "windows/addonfunctions/windowextrafunctions.h"
#include "windows/firmwareupdate/windowfirmwareupdate.h"
#include "windows/kit/resources.h"
#include "windows/main/mainwindow.h"
#include "windows/style/windowstyle.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

const QRgb kFrame = qRgb(0x32, 0x41, 0x4B);
const QRgb kFocusFrame = qRgb(0x14, 0x64, 0xA0);
const QRgb kFace = qRgb(0x55, 0xAA, 0xFF);
const QRgb kFaceDisabled = qRgb(0xE4, 0xE6, 0xE5);
const QRgb kDarkFace = qRgb(0x19, 0x23, 0x2D);
const QRgb kTitle = qRgb(4, 160, 232);

// The widget as it shows in its window, parent background included.
QImage grabOf(QWidget* w)
{
    QWidget* window = w->window();
    const QRect area(w->mapTo(window, QPoint(0, 0)), w->size());
    return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// Where the up arrow of a spin box is drawn: inside its up button, clear of
// the button's frame lines and of the box's rounded corner.
QRect upArrowArea(QSpinBox* spin)
{
    QStyleOptionSpinBox opt;
    opt.initFrom(spin);
    opt.rect = spin->rect();
    opt.frame = spin->hasFrame();
    opt.buttonSymbols = spin->buttonSymbols();
    opt.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp |
                      QStyle::SC_SpinBoxDown;
    opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return spin->style()
        ->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, spin)
        .adjusted(2, 2, -2, -2);
}

// The colour that covers most of the image: the face of a button or box.
QRgb dominantColour(const QImage& img)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++counts[img.pixel(x, y) & 0xFFFFFF];
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best | 0xFF000000;
}

int countColour(const QImage& img, QRgb colour, int tolerance = 0)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qAbs(qRed(p) - qRed(colour)) <= tolerance &&
                qAbs(qGreen(p) - qGreen(colour)) <= tolerance &&
                qAbs(qBlue(p) - qBlue(colour)) <= tolerance)
                ++n;
        }
    }
    return n;
}

// The fully opaque colour an image is drawn in (its ink).
QRgb inkOf(const QString& path)
{
    const QImage img = QImage(path).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) == 255)
                return img.pixel(x, y) | 0xFF000000;
    return 0;
}

QString rgbText(QRgb c)
{
    return QColor(c).name();
}

// The two dialogs, on a port object that is not open.
std::unique_ptr<QDialog> addonDialog()
{
    return std::make_unique<WindowExtraFunctions>(std::make_shared<SerialLink>());
}

std::unique_ptr<QDialog> firmwareDialog()
{
    return std::make_unique<WindowFirmwareUpdate>(std::make_shared<SerialLink>());
}

} // namespace

class TestStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void bundleImages_data();
    void bundleImages();
    void bundleHoldsOnlyImagesInUse();
    void referencesOutsideBundleYieldNoImage();

    void pushButtonFace_data();
    void pushButtonFace();
    void connectionLamp();
    void titleAndLogo();
    void frames_data();
    void frames();
    void lineEditDisabledFace_data();
    void lineEditDisabledFace();
    void pushButtonMinimumWidth();
    void groupBoxTitleAtTopLeft();
    void arialResolvesToMetricCompatibleFace();
    void spinBoxAtMaximumShowsDisabledUpArrow();
    void hoveredSpinButtonShowsPlainArrow();
    void sheetsAndImagesLoadSilently();

private:
    // Shows the window, waits until it is on screen and clears the focus so
    // that no focus frame shows unless a test asks for it.
    void showSettled(QWidget* window);
    QWidget* windowFor(const QString& which);
    template <class T> T* find(const QString& which, const QString& name)
    {
        T* w = windowFor(which)->findChild<T*>(name);
        if (!w)
            qFatal("no widget %s in %s", qPrintable(name), qPrintable(which));
        return w;
    }

    QTemporaryDir m_workDir;
    QString m_startDir;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<QDialog> m_addon;
    std::unique_ptr<QDialog> m_firmware;
};

void TestStyle::initTestCase()
{
    // The main window loads its profile from the working directory.
    QVERIFY(m_workDir.isValid());
    m_startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    initResources();
}

void TestStyle::cleanupTestCase()
{
    QDir::setCurrent(m_startDir);
}

void TestStyle::init()
{
    m_main = std::make_unique<MainWindow>([] { return QStringList(); });
    applyWindowStyle(m_main.get());
    m_addon = addonDialog();
    applyWindowStyle(m_addon.get());
    m_firmware = firmwareDialog();
    applyWindowStyle(m_firmware.get());
}

void TestStyle::cleanup()
{
    m_firmware.reset();
    m_addon.reset();
    m_main.reset();
}

void TestStyle::showSettled(QWidget* window)
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    if (QWidget* f = QApplication::focusWidget())
        f->clearFocus();
}

QWidget* TestStyle::windowFor(const QString& which)
{
    if (which == QLatin1String("main"))
        return m_main.get();
    if (which == QLatin1String("addon"))
        return m_addon.get();
    return m_firmware.get();
}

void TestStyle::bundleImages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("icon") << ":/rc/icon.png" << QSize(493, 511);
    QTest::newRow("save") << ":/rc/saveIcon_50.png" << QSize(50, 50);
    QTest::newRow("load") << ":/rc/down_50.png" << QSize(50, 50);
    QTest::newRow("read driver") << ":/rc/readDriver_50.png" << QSize(50, 50);
    QTest::newRow("program driver") << ":/rc/programDriver_50.png" << QSize(50, 50);
    QTest::newRow("scan bus") << ":/rc/scanBus_50.png" << QSize(50, 50);
    QTest::newRow("driver information") << ":/rc/driverInfo_50.png" << QSize(50, 50);
    QTest::newRow("DALI settings") << ":/rc/daliSettings_50.png" << QSize(50, 50);
    QTest::newRow("logo") << ":/rc/zorbiLogo_150.png" << QSize(150, 47);
    for (const char* name : {"arrow_up", "arrow_up_disabled", "arrow_down", "arrow_down_disabled",
                             "toolbar_move_horizontal", "toolbar_move_vertical",
                             "toolbar_separator_horizontal", "toolbar_separator_vertical"})
        QTest::newRow(name) << QStringLiteral(":/rc/%1.png").arg(QLatin1String(name))
                            << QSize(32, 32);
}

void TestStyle::bundleImages()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QImage img(path);
    QVERIFY2(!img.isNull(), qPrintable(path));
    QCOMPARE(img.size(), size);
    // Drawn, not blank: some pixels are opaque, and not all pixels are alike.
    QVERIFY(inkOf(path) != 0);
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < argb.height() && colours.size() < 2; ++y)
        for (int x = 0; x < argb.width() && colours.size() < 2; ++x)
            colours.insert(argb.pixel(x, y));
    QCOMPARE(colours.size(), 2);
}

void TestStyle::bundleHoldsOnlyImagesInUse()
{
    QStringList files = QDir(QStringLiteral(":/rc")).entryList(QDir::Files);
    files.sort();
    const QStringList expected = {"arrow_down.png",
                                  "arrow_down_disabled.png",
                                  "arrow_up.png",
                                  "arrow_up_disabled.png",
                                  "daliSettings_50.png",
                                  "down_50.png",
                                  "driverInfo_50.png",
                                  "icon.png",
                                  "programDriver_50.png",
                                  "readDriver_50.png",
                                  "saveIcon_50.png",
                                  "scanBus_50.png",
                                  "toolbar_move_horizontal.png",
                                  "toolbar_move_vertical.png",
                                  "toolbar_separator_horizontal.png",
                                  "toolbar_separator_vertical.png",
                                  "zorbiLogo_150.png"};
    QCOMPARE(files, expected);
    // Under the root prefix.
    QVERIFY(QDir(QStringLiteral(":/")).entryList(QDir::Dirs).contains(QStringLiteral("rc")));
}

void TestStyle::referencesOutsideBundleYieldNoImage()
{
    QVERIFY(QImage(QStringLiteral(":/newPrefix/time.png")).isNull());
    QVERIFY(QImage(QStringLiteral(":/qss_icons/rc/arrow_right.png")).isNull());
    // The two dialog buttons show their captions only.
    for (const char* name : {"btnExtraFunc", "btnOption"}) {
        auto* b = find<QPushButton>("main", name);
        QVERIFY2(b->icon().pixmap(16, 16).isNull(), name);
        QVERIFY(!b->text().isEmpty());
    }
}

void TestStyle::pushButtonFace_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QRgb>("face");
    QTest::newRow("main Write enabled") << "main"
                                        << "btnAddressModeWrite" << true << kFace;
    QTest::newRow("main Write disabled") << "main"
                                         << "btnAddressModeWrite" << false << kFaceDisabled;
    QTest::newRow("main Dimming enabled") << "main"
                                          << "btnDimming" << true << kFace;
    QTest::newRow("main Dimming disabled") << "main"
                                           << "btnDimming" << false << kFaceDisabled;
    QTest::newRow("main Add-on disabled") << "main"
                                          << "btnExtraFunc" << false << kFaceDisabled;
    QTest::newRow("add-on enabled") << "addon"
                                    << "btnReadCLO" << true << kFace;
    QTest::newRow("add-on disabled") << "addon"
                                     << "btnReadCLO" << false << kFaceDisabled;
    QTest::newRow("firmware enabled") << "firmware"
                                      << "btnChooseFile" << true << kFace;
    QTest::newRow("firmware disabled") << "firmware"
                                       << "btnChooseFile" << false << kFaceDisabled;
}

void TestStyle::pushButtonFace()
{
    QFETCH(QString, window);
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    QFETCH(QRgb, face);
    auto* button = find<QPushButton>(window, name);
    showSettled(windowFor(window));
    button->setEnabled(enabled);
    QCOMPARE(rgbText(dominantColour(grabOf(button))), rgbText(face));
}

void TestStyle::connectionLamp()
{
    auto* lamp = find<QPushButton>("main", "btnState");
    showSettled(m_main.get());
    // No port listed: Disconnected, the lamp is red.
    QVERIFY(!lamp->isEnabled());
    QImage img = grabOf(lamp);
    QCOMPARE(img.size(), QSize(20, 20));
    QCOMPARE(rgbText(img.pixel(10, 10)), rgbText(qRgb(255, 0, 0)));
    // A round lamp: the corners show the window behind it.
    QVERIFY(img.pixel(0, 0) != img.pixel(10, 10));

    m_main->InitializeUI(true);
    img = grabOf(lamp);
    QCOMPARE(rgbText(img.pixel(10, 10)), rgbText(qRgb(0, 255, 0)));
    QCOMPARE(rgbText(dominantColour(img)), rgbText(qRgb(0, 255, 0)));

    m_main->InitializeUI(false);
    QCOMPARE(rgbText(grabOf(lamp).pixel(10, 10)), rgbText(qRgb(255, 0, 0)));
}

void TestStyle::titleAndLogo()
{
    showSettled(m_main.get());
    auto* title = find<QLabel>("main", "label_7");
    // Bold 22 pt strokes are solid in the title colour.
    QVERIFY2(countColour(grabOf(title), kTitle) > 100,
             qPrintable(QString::number(countColour(grabOf(title), kTitle))));
    QCOMPARE(title->size(), QSize(341, 40));

    // Both logo labels show the logo stretched: its dark letters and its
    // blue mark.
    showSettled(m_firmware.get());
    for (QLabel* logo : {find<QLabel>("main", "label_9"), find<QLabel>("firmware", "label_3")}) {
        const QImage img = grabOf(logo);
        QVERIFY2(countColour(img, kFrame, 24) > 10, qPrintable(logo->objectName()));
        QVERIFY2(countColour(img, qRgb(0x10, 0x80, 0xC8), 60) > 10, qPrintable(logo->objectName()));
        QVERIFY(logo->text().isEmpty());
    }
    QCOMPARE(find<QLabel>("firmware", "label_3")->size(), QSize(100, 30));
    // No application-wide sheet.
    QVERIFY(qApp->styleSheet().isEmpty());
}

void TestStyle::frames_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    const char* rows[][2] = {
        {"main", "GrpBoxCurrentProgramming_2"},
        {"main", "GrpBoxLampOTP_3"},
        {"main", "btnOTPRead"},
        {"main", "btnOption"},
        {"main", "spinDimminglevel"},
        {"main", "lineEditCurrent"},
        {"main", "lineEditHighOTP"},
        {"main", "ComBoxChannel"},
        {"addon", "groupBoxCLOSetting"},
        {"addon", "spinBoxCLOHour1"},
        {"addon", "timeEditSTDTime1"},
        {"addon", "lineEditSTDMidnightShift"},
        {"firmware", "lineEditFileAddr"},
        {"firmware", "progressBar"},
    };
    for (const auto& r : rows)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(r[0], r[1]))) << r[0] << r[1];
}

// Every styled box has its 1 px slate frame, and the focus frame when it
// holds the focus.
void TestStyle::frames()
{
    QFETCH(QString, window);
    QFETCH(QString, name);
    auto* w = find<QWidget>(window, name);
    // A widget on the add-on dialog's second tab shows only with that tab.
    if (auto* tabs = windowFor(window)->findChild<QTabWidget*>(QStringLiteral("tabWidget")))
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(w))
                tabs->setCurrentIndex(i);
    showSettled(windowFor(window));
    QImage img = grabOf(w);
    // Right and bottom edges: straight runs of the frame.
    QCOMPARE(rgbText(img.pixel(img.width() - 1, img.height() / 2)), rgbText(kFrame));
    QCOMPARE(rgbText(img.pixel(img.width() / 2, img.height() - 1)), rgbText(kFrame));

    if (qobject_cast<QPushButton*>(w) || qobject_cast<QLineEdit*>(w)) {
        w->setEnabled(true);
        windowFor(window)->activateWindow();
        w->setFocus();
        QTRY_VERIFY(w->hasFocus());
        img = grabOf(w);
        QCOMPARE(rgbText(img.pixel(img.width() - 1, img.height() / 2)), rgbText(kFocusFrame));
    }
}

void TestStyle::lineEditDisabledFace_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dark");
    QTest::newRow("main current") << "main"
                                  << "lineEditCurrent" << true;
    QTest::newRow("main trigger point") << "main"
                                        << "lineEditHighOTP" << true;
    QTest::newRow("add-on shift") << "addon"
                                  << "lineEditSTDMidnightShift" << false;
    QTest::newRow("firmware path") << "firmware"
                                   << "lineEditFileAddr" << false;
}

// The main window's two line edits take the set with the dark disabled face;
// the dialogs' line edits keep the platform's.
void TestStyle::lineEditDisabledFace()
{
    QFETCH(QString, window);
    QFETCH(QString, name);
    QFETCH(bool, dark);
    auto* edit = find<QLineEdit>(window, name);
    showSettled(windowFor(window));
    const QRgb enabledFace = dominantColour(grabOf(edit));
    QVERIFY(enabledFace != kDarkFace);
    edit->setEnabled(false);
    const QRgb disabledFace = dominantColour(grabOf(edit));
    QCOMPARE(disabledFace == kDarkFace, dark);
}

void TestStyle::pushButtonMinimumWidth()
{
    // Same caption and font; only the minimum width of the set differs.
    auto* addon = find<QPushButton>("addon", "btnReadCLO");
    auto* firmware = find<QPushButton>("firmware", "btnChooseFile");
    showSettled(m_addon.get());
    showSettled(m_firmware.get());
    // Contents at least 70 or 80 px, plus 3 px padding and 1 px frame each side.
    QCOMPARE(addon->sizeHint().width(), 78);
    QCOMPARE(firmware->sizeHint().width(), 88);
}

void TestStyle::groupBoxTitleAtTopLeft()
{
    // The form asks for centred titles; the sheet puts them at the top left.
    auto* box = find<QGroupBox>("main", "GrpBoxLampOTP_3");
    QCOMPARE(box->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    showSettled(m_main.get());
    const QImage img = grabOf(box);
    const QRgb bg = img.pixel(img.width() - 2, 1);
    int firstInk = -1;
    for (int x = 0; x < img.width() && firstInk < 0; ++x)
        for (int y = 0; y < 16 && firstInk < 0; ++y)
            if (qGray(img.pixel(x, y)) < qGray(bg) - 100)
                firstInk = x;
    QVERIFY2(firstInk >= 0 && firstInk < 16, qPrintable(QString::number(firstInk)));
}

void TestStyle::arialResolvesToMetricCompatibleFace()
{
    // Arial or a face with Arial's metrics, so the fixed sizes of the forms hold.
    const QString family = QFontInfo(find<QLabel>("main", "label_7")->font()).family();
    QVERIFY2(family == QLatin1String("Arial") || family == QLatin1String("Liberation Sans") ||
                 family == QLatin1String("Arimo"),
             qPrintable(family));
}

void TestStyle::spinBoxAtMaximumShowsDisabledUpArrow()
{
    auto* spin = find<QSpinBox>("main", "spinDimminglevel");
    showSettled(m_main.get());
    spin->setValue(spin->maximum());
    QVERIFY(spin->isEnabled());
    const QRect area = upArrowArea(spin);
    QVERIFY2(area.width() >= 8 && area.height() >= 8,
             qPrintable(QStringLiteral("%1x%2").arg(area.width()).arg(area.height())));
    const QImage up = grabOf(spin).copy(area);
    const QRgb grey = inkOf(QStringLiteral(":/rc/arrow_up_disabled.png"));
    const QRgb blue = inkOf(QStringLiteral(":/rc/arrow_up.png"));
    QVERIFY(grey != blue);
    QVERIFY2(countColour(up, grey, 10) >= 3,
             qPrintable(QString::number(countColour(up, grey, 10))));
    QCOMPARE(countColour(up, blue, 10), 0);
}

void TestStyle::hoveredSpinButtonShowsPlainArrow()
{
    auto* spin = find<QSpinBox>("main", "spinDimminglevel");
    showSettled(m_main.get());
    spin->setValue(100);
    const QRect area = upArrowArea(spin);
    auto up = [spin, area] { return grabOf(spin).copy(area); };
    const QRgb grey = inkOf(QStringLiteral(":/rc/arrow_up_disabled.png"));
    const QRgb blue = inkOf(QStringLiteral(":/rc/arrow_up.png"));
    QVERIFY(countColour(up(), grey, 10) >= 3);
    QCOMPARE(countColour(up(), blue, 10), 0);

    QTest::mouseMove(spin, area.center());
    QTRY_VERIFY(countColour(up(), blue, 10) >= 3);
    QCOMPARE(countColour(up(), grey, 10), 0);
    // Leave the pointer where no later test looks.
    QTest::mouseMove(m_main.get(), QPoint(m_main->width() - 2, m_main->height() - 2));
}

namespace {
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    g_messages << msg;
    g_previousHandler(type, context, msg);
}
} // namespace

// Every sheet parses, and the images it names load or (outside the bundle)
// yield nothing, without a word on the console.
void TestStyle::sheetsAndImagesLoadSilently()
{
    g_messages.clear();
    g_previousHandler = qInstallMessageHandler(recordMessage);
    {
        MainWindow window([] { return QStringList(); });
        applyWindowStyle(&window);
        auto addon = addonDialog();
        applyWindowStyle(addon.get());
        auto firmware = firmwareDialog();
        applyWindowStyle(firmware.get());
        for (QWidget* w : {static_cast<QWidget*>(&window), static_cast<QWidget*>(addon.get()),
                           static_cast<QWidget*>(firmware.get())}) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QVERIFY(!w->grab().isNull());
        }
        // The tool bar squeezed so that its extension button shows.
        auto* toolBar = window.findChild<QToolBar*>(QStringLiteral("toolBar"));
        QVERIFY(toolBar);
        toolBar->setMaximumWidth(40);
        QTRY_VERIFY(
            toolBar->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button")) &&
            toolBar->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"))->isVisible());
        QVERIFY(!window.grab().isNull());
    }
    qInstallMessageHandler(g_previousHandler);
    // The offscreen platform's own note about size hints is not ours.
    const QStringList ours =
        g_messages.filter(QRegularExpression(QStringLiteral("^(?!.*propagateSizeHints)")));
    QVERIFY2(ours.isEmpty(), qPrintable(ours.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestStyle)
#include "tst_style.moc"

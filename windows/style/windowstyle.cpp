/*
 * Chooses a style sheet for each widget of a window and sets it there. The window's object name
 * gives its kind and the widget's class picks the sheet; for some buttons, line edits and labels
 * the kind and the widget's own object name decide further. A null string means "leave this widget
 * alone" all the way through. Renaming an object in a form can therefore change its look without
 * any error.
 */
#include "windowstyle.h"

#include "windows/kit/resources.h"
#include "windows/style/stylesheets.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>

using namespace stylesheets;

namespace {

// Push buttons of the add-on dialog are narrower than those of the others.
int buttonMinWidth(WindowKind kind)
{
    return kind == WindowKind::AddonDialog ? 70 : 80;
}

QString pushButtonSheet(const QPushButton* button, WindowKind kind)
{
    const QString name = button->objectName();
    if (kind == WindowKind::MainWindow) {
        if (name == QLatin1String("btnState"))
            return connectionLamp();
        if (name == QLatin1String("btnExtraFunc") || name == QLatin1String("btnOption"))
            return pushButton(ButtonFace::Platform, buttonMinWidth(kind));
    }
    return pushButton(ButtonFace::Standard, buttonMinWidth(kind));
}

QString labelSheet(const QLabel* label, WindowKind kind)
{
    const QString name = label->objectName();
    if (kind == WindowKind::MainWindow) {
        if (name == QLatin1String("label_7"))
            return titleLabel();
        if (name == QLatin1String("label_9"))
            return logoLabel();
    }
    if (kind == WindowKind::FirmwareDialog && name == QLatin1String("label_3"))
        return logoLabel();
    return QString();
}

// A line edit or button that is part of a composite widget (the editor of a
// spin box, the editor of an editable combo box) is styled with it.
bool insideComposite(const QWidget* widget, const QWidget* window)
{
    // The walk starts at the parent, so a spin box does not count as inside itself, while the line
    // edit within it does. Without this test that inner editor would get a second frame inside the
    // box's own.
    for (const QWidget* p = widget->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p))
            return true;
    }
    return false;
}

} // namespace

WindowKind windowKindOf(const QWidget* window)
{
    const QString name = window ? window->objectName() : QString();
    if (name == QLatin1String("MainWindow"))
        return WindowKind::MainWindow;
    if (name == QLatin1String("Form"))
        return WindowKind::AddonDialog;
    if (name == QLatin1String("dlgFirmwareupdate"))
        return WindowKind::FirmwareDialog;
    return WindowKind::Other;
}

QString sheetFor(const QWidget* widget, WindowKind kind)
{
    // qobject_cast also accepts subclasses, so a QTimeEdit takes the spin box sheet. A null widget
    // fails every cast and yields the null string.
    if (auto* button = qobject_cast<const QPushButton*>(widget))
        return pushButtonSheet(button, kind);
    if (qobject_cast<const QGroupBox*>(widget))
        return groupBox();
    if (qobject_cast<const QAbstractSpinBox*>(widget))
        return spinBox();
    if (qobject_cast<const QComboBox*>(widget))
        return comboBox();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        const QString name = edit->objectName();
        const bool mainSet =
            kind == WindowKind::MainWindow &&
            (name == QLatin1String("lineEditCurrent") || name == QLatin1String("lineEditHighOTP"));
        return lineEdit(mainSet ? LineEditSet::MainWindow : LineEditSet::Dialog);
    }
    if (qobject_cast<const QProgressBar*>(widget))
        return progressBar();
    if (qobject_cast<const QToolBar*>(widget))
        return toolBar();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return labelSheet(label, kind);
    return QString();
}

void applyWindowStyle(QWidget* window)
{
    if (!window)
        return;
    // The sheets refer to the bundle's images.
    initResources();
    const WindowKind kind = windowKindOf(window);
    const auto widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // findChildren goes down through all levels, into child dialogs too; their widgets report
        // the dialog as window() and are skipped. The window passed in must itself be top-level,
        // or no widget passes this test.
        if (w->window() != window || insideComposite(w, window))
            continue;
        const QString sheet = sheetFor(w, kind);
        // setStyleSheet replaces a widget's earlier sheet, so a null result must not be set: it
        // would wipe a sheet the widget already has.
        if (!sheet.isNull())
            w->setStyleSheet(sheet);
    }
}

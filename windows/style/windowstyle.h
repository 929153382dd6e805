#pragma once

#include <QString>

class QWidget;

// The three windows of the tool, told apart by the object name their forms
// give them.
enum class WindowKind
{
    MainWindow,     // "MainWindow"
    AddonDialog,    // "Form"
    FirmwareDialog, // "dlgFirmwareupdate"
    Other
};

WindowKind windowKindOf(const QWidget* window);

// The style sheet that a widget of a window of this kind takes, or a null
// string when it keeps the platform's look.
QString sheetFor(const QWidget* widget, WindowKind kind);

// Gives every widget of the window its sheet: group boxes, push buttons
// (standard, platform face, connection lamp), spin and time boxes, line
// edits, combo boxes, progress bars, the tool bar, and the title and logo
// labels. Call it once, right after the form is set up. Widgets inside a
// spin box or combo box, and widgets of other windows (dialogs parented to
// this one), are left alone.
void applyWindowStyle(QWidget* window);

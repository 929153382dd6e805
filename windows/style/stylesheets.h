#pragma once

#include <QString>

// The style sheets of the tool's windows, one per widget kind. Each sheet is
// given to the widgets of its kind one by one (see windowstyle.h); there is
// no application-wide sheet, so everything without a sheet keeps the
// platform's look.
//
// Colours: #32414B frames, #148CD2 hover frames, #1464A0 focus frames and
// selections, #19232D dark faces, rgb(85, 170, 255) button faces.
namespace stylesheets {

// Which set of push-button rules a button takes.
enum class ButtonFace
{
    Standard, // light-blue face
    Platform  // the platform's own face in the normal state, all else as Standard
};

// Which set of line-edit rules a line edit takes.
enum class LineEditSet
{
    Dialog,    // frame, focus, selection
    MainWindow // as Dialog, plus a dark face when disabled and a hover frame
};

QString groupBox();
// minWidthPx: minimum width of the button's contents.
QString pushButton(ButtonFace face, int minWidthPx);
// The main window's connection lamp: green while enabled, red while disabled.
QString connectionLamp();
// Spin boxes and time boxes (any QAbstractSpinBox).
QString spinBox();
QString lineEdit(LineEditSet set);
QString comboBox();
QString progressBar();
// Given to the main window's tool bar.
QString toolBar();
// The main window's title label.
QString titleLabel();
// A label that shows the maker's logo stretched over its whole area.
QString logoLabel();

} // namespace stylesheets

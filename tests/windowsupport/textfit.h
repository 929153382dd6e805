#pragma once

#include <QHash>
#include <QStringList>

class QWidget;

// Finds every text of a window that its widget cannot show whole: labels,
// push buttons, tool buttons that show their text, line edits (also those
// inside spin and time boxes), combo boxes with each of their items, spin
// boxes at both ends of their range, time boxes at every hour, tabs and
// group-box titles. A status line (StatusLine) may cut its text when its tool
// tip holds the whole of it. A text fits when its width and height in the
// widget's own font lie within the widget's content rectangle, the area that
// is left after frame, padding and margins.
//
// `captions` adds texts that a push button takes while it works ("Reading",
// "Writing", ...), keyed by its object name. The window must be shown and
// laid out. Only widgets visible in the window are looked at. Each misfit is
// one line: "<object name> \"<text>\" <text w>x<h> in <content w>x<h>".
QStringList textMisfits(QWidget* window, const QHash<QString, QStringList>& captions = {});

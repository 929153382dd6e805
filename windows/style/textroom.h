#pragma once

#include <QStringList>

class QLabel;
class QPushButton;
class QTimeEdit;

// Room for a widget's own text. Each function raises the widget's minimum
// size, and its maximum where that would cut, just enough for its texts to
// show whole in its font and style sheet at the current locale; a widget whose
// form size already holds its texts keeps that size. Call them after the
// window's style sheets have been applied.

// The caption and the captions the button takes while it works.
void growToText(QPushButton* button, const QStringList& workingCaptions = {});
// Every time of day in the box's display format.
void growToText(QTimeEdit* box);
void growToText(QLabel* label);

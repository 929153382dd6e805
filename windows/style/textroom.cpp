/*
 * Measures the space a widget's texts need and raises its size limits to fit. Each growToText adds
 * the largest text size to the "chrome", the frame, padding and sub-controls around the text, and
 * hands the sum to raise(). Polishing comes first, since the font and style sheet decide both
 * parts.
 */
#include "textroom.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <QTimeEdit>

namespace {

// A rectangle large enough that frame, padding and sub-controls fit in it.
const QRect kProbe(0, 0, 400, 200);

// QLineEdit keeps this many pixels clear on each side of its text.
constexpr int kLineEditSideMargin = 2;

QSize textSize(const QFontMetrics& fm, const QString& text)
{
    // The whole advance, so that no glyph runs into the padding; the ink of
    // the glyphs in height.
    return {fm.horizontalAdvance(text), fm.tightBoundingRect(text).height()};
}

void raise(QWidget* w, const QSize& need)
{
    // Width and height are compared separately: a widget fixed at 80x20 that needs 96x18 ends up
    // fixed at 96x20.
    const QSize min = w->minimumSize().expandedTo(need);
    w->setMaximumSize(w->maximumSize().expandedTo(min));
    w->setMinimumSize(min);
}

} // namespace

void growToText(QPushButton* button, const QStringList& workingCaptions)
{
    button->ensurePolished();
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.rect = kProbe;
    opt.text = button->text();
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
    // If the 400x200 probe leaves contents of 380x188, the chrome is 20x12, whatever the button's
    // present size.
    const QSize chrome = kProbe.size() - contents.size();
    QSize text;
    for (const QString& caption : QStringList(button->text()) + workingCaptions)
        text = text.expandedTo(textSize(button->fontMetrics(), caption));
    raise(button, text + chrome);
}

void growToText(QTimeEdit* box)
{
    box->ensurePolished();
    QStyleOptionSpinBox opt;
    opt.initFrom(box);
    opt.rect = kProbe;
    opt.frame = box->hasFrame();
    opt.buttonSymbols = box->buttonSymbols();
    opt.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp |
                      QStyle::SC_SpinBoxDown;
    const QRect field =
        box->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, box);
    const QSize chrome = kProbe.size() - field.size() + QSize(2 * kLineEditSideMargin, 0);
    QSize text;
    // Trying all 24 hours covers one- and two-digit hours and any AM/PM text; the minutes stay at
    // 58.
    for (int h = 0; h < 24; ++h)
        text = text.expandedTo(textSize(
            box->fontMetrics(), box->locale().toString(QTime(h, 58), box->displayFormat())));
    raise(box, text + chrome);
}

void growToText(QLabel* label)
{
    label->ensurePolished();
    // An indent of -1, QLabel's default, counts as 0, so it can't shrink the result.
    const int inset = 2 * (qMax(label->margin(), 0) + qMax(label->indent(), 0));
    const QSize chrome = label->size() - label->contentsRect().size() + QSize(inset, 0);
    raise(label, textSize(label->fontMetrics(), label->text()) + chrome);
}

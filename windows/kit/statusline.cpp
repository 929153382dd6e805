#include "statusline.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

StatusLine::StatusLine(QWidget* parent) : StatusLine(QString(), parent) {}

StatusLine::StatusLine(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // As wide as the layout leaves it, one row high: the text never asks for room.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setText(text);
}

void StatusLine::setText(const QString& text)
{
    m_note.clear();
    QLabel::setText(text);
    updateTip();
}

void StatusLine::setNote(const QString& note)
{
    m_note = note;
    updateTip();
}

QRect StatusLine::textArea() const
{
    const int m = qMax(margin(), 0);
    return contentsRect().adjusted(m, m, -m, -m);
}

bool StatusLine::elided() const
{
    return fontMetrics().horizontalAdvance(text()) > textArea().width();
}

QSize StatusLine::sizeHint() const
{
    return {fontMetrics().averageCharWidth() * 12, minimumSizeHint().height()};
}

QSize StatusLine::minimumSizeHint() const
{
    const QMargins cm = contentsMargins();
    const int chrome = 2 * frameWidth() + 2 * qMax(margin(), 0);
    return {chrome + cm.left() + cm.right(),
            fontMetrics().height() + chrome + cm.top() + cm.bottom()};
}

bool StatusLine::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ToolTip:
        updateTip(); // also after a text set through QLabel itself
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        updateGeometry();
        updateTip();
        break;
    default:
        break;
    }
    return QLabel::event(e);
}

void StatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = textArea();
    QString shown = text();
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    shown = fontMetrics().elidedText(shown, Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area,
                          int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                          isEnabled(), shown, foregroundRole());
}

void StatusLine::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    updateTip();
}

void StatusLine::updateTip()
{
    QStringList lines;
    if (elided())
        lines << text();
    if (!m_note.isEmpty())
        lines << m_note;
    setToolTip(lines.join(QLatin1Char('\n')));
}

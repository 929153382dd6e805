#pragma once

#include <QLabel>

// A status line of one row whose size never follows its text, so no message
// moves or narrows the widgets beside it. A text wider than the line is cut
// with "…"; the whole text is then in the tool tip. A note (the path of a
// file just saved, say) may stand in the tool tip below the text; a new text
// drops it.
//
// text() is always the whole text. setText hides QLabel's: call it on a
// StatusLine (connections name &StatusLine::setText).
class StatusLine : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);
    explicit StatusLine(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setNote(const QString& note);
    QString note() const { return m_note; }
    // Whether the text is cut at the line's present width.
    bool elided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QRect textArea() const;
    void updateTip();

    QString m_note;
};

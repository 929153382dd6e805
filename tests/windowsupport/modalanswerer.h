#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Answers every modal message box that opens while it lives: records its
// title and text and presses `button` (OK by default). A test never leaves a
// box hanging.
class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit ModalAnswerer(QMessageBox::StandardButton button = QMessageBox::Ok,
                           QObject* parent = nullptr);
    // Answer the next boxes with these buttons, in order; then with the default.
    void queue(QMessageBox::StandardButton button) { m_queue << button; }

    QStringList titles;
    QStringList texts;
    QStringList details;  // the informative text below each box's text
    QStringList defaults; // the text of each box's default button (empty: none)

private:
    void poll();
    QTimer m_timer;
    QMessageBox::StandardButton m_button;
    QList<QMessageBox::StandardButton> m_queue;
};

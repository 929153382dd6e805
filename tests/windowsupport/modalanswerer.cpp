#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

ModalAnswerer::ModalAnswerer(QMessageBox::StandardButton button, QObject* parent)
    : QObject(parent), m_button(button)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start(10);
}

void ModalAnswerer::poll()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible() || box->property("answered").toBool())
            continue;
        box->setProperty("answered", true);
        titles << box->windowTitle();
        texts << box->text();
        details << box->informativeText();
        defaults << (box->defaultButton() ? box->defaultButton()->text() : QString());
        const auto which = m_queue.isEmpty() ? m_button : m_queue.takeFirst();
        QAbstractButton* b = box->button(which);
        if (!b)
            b = box->buttons().value(0);
        if (b)
            QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
    }
}

#include "testsupport.h"

#include "protocol/uart_drv/timing.h"

#include <QAbstractButton>
#include <QApplication>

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
        const auto which = m_queue.isEmpty() ? m_button : m_queue.takeFirst();
        QAbstractButton* b = box->button(which);
        if (!b)
            b = box->buttons().value(0);
        if (b)
            QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
    }
}

SimLink::SimLink() : SimLink(QVector<std::shared_ptr<SimDriver>>{std::make_shared<SimDriver>()}) {}

SimLink::SimLink(QVector<std::shared_ptr<SimDriver>> drivers) : server(std::move(drivers))
{
    started = server.start();
    if (started) {
        port = std::make_shared<SerialLink>(server.portName());
        port->open();
    }
}

SimLink::~SimLink()
{
    if (port)
        port->close();
    server.stop();
}

QList<QByteArray> SimLink::toolFrames() const
{
    return ::toolFrames(server);
}

QList<QByteArray> toolFrames(const SimPtyServer& server)
{
    QList<QByteArray> out;
    for (const SimFrame& f : server.frameLog())
        if (f.kind == SimFrame::Tool)
            out << f.bytes;
    return out;
}

TimingScale::TimingScale(double factor) : m_previous(timing::scale())
{
    timing::setScale(factor);
}

TimingScale::~TimingScale()
{
    timing::setScale(m_previous);
}

QByteArray frame3(int a, int b, int c)
{
    QByteArray f;
    f.append(char(a)).append(char(b)).append(char(c));
    return f;
}

QList<QByteArray> writeSequenceFrames(int bank, int location, int data)
{
    return {frame3(0xC3, bank, 1), frame3(0xA3, 0x02, 1), frame3(0xFF, 0x81, 2),
            frame3(0xFF, 0x81, 1), frame3(0xC7, 0x55, 3), frame3(0xA3, location, 1),
            frame3(0xFF, 0x81, 2), frame3(0xFF, 0x81, 1), frame3(0xC7, data, 3)};
}

QList<QByteArray> addressedWriteFrames(int a, int bank, int location, int data)
{
    QList<QByteArray> f = writeSequenceFrames(bank, location, data);
    for (QByteArray& b : f)
        if (quint8(b[0]) == 0xFF)
            b[0] = char(2 * a + 1);
    f << frame3(2 * a + 1, 0x90, 1); // clears the driver's write enable
    return f;
}

QList<QByteArray> readSequenceFrames(int bank, int location)
{
    return {frame3(0xC3, bank, 1), frame3(0xA3, location, 1), frame3(0xFF, 0xC5, 3)};
}

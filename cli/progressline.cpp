/*
 * Redraws one terminal line per phase: start() sets the labels and the clock, the update methods
 * build the text for draw(), and finish() blanks it.
 */
#include "progressline.h"

namespace cli {

void ProgressLine::start(const QString& operation, const QString& items)
{
    m_operation = operation;
    m_items = items;
    m_timer.start();
}

void ProgressLine::update(int done, int total)
{
    if (!m_enabled)
        return;
    draw(QStringLiteral("%1: %2/%3 %4").arg(m_operation).arg(done).arg(total).arg(m_items), done,
         total);
}

void ProgressLine::updateCount(int count)
{
    if (!m_enabled)
        return;
    draw(QStringLiteral("%1: %2 %3").arg(m_operation).arg(count).arg(m_items), 0, 0);
}

void ProgressLine::updatePercent(int percent)
{
    if (!m_enabled)
        return;
    draw(QStringLiteral("%1: %2 %").arg(m_operation).arg(percent), percent, 100);
}

void ProgressLine::draw(QString text, int done, int total)
{
    // The rate so far gives the time left, rounded up to seconds: 20 of 80 after 5000 ms leaves
    // 15000 ms, shown as 15 s. A count passes 0, 0 and skips this.
    if (done > 0 && done < total) {
        const qint64 left = m_timer.elapsed() * (total - done) / done;
        text += QStringLiteral(", %1 s left").arg((left + 999) / 1000);
    }
    const int width = text.size();
    // The spaces cover the tail of a longer previous text, since '\r' erases nothing.
    if (width < m_width)
        text += QString(m_width - width, QLatin1Char(' '));
    m_width = width;
    m_stream << '\r' << text << Qt::flush;
}

void ProgressLine::finish()
{
    if (!m_enabled || m_width == 0)
        return;
    m_stream << '\r' << QString(m_width, QLatin1Char(' ')) << '\r' << Qt::flush;
    m_width = 0;
}

} // namespace cli

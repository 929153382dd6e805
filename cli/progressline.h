#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>

namespace cli {

// One line on a terminal, redrawn in place: operation, items done/total
// (locations unless told), time left; or a running count when the total is
// not known. Draws nothing when the stream is not a terminal.
class ProgressLine
{
public:
    ProgressLine(QTextStream& stream, bool enabled) : m_stream(stream), m_enabled(enabled) {}

    void start(const QString& operation, const QString& items = QStringLiteral("locations"));
    void update(int done, int total);
    // "operation: 3 drivers found" (items as given to start()).
    void updateCount(int count);
    // The same for a phase measured in percent (a firmware download).
    void updatePercent(int percent);
    bool enabled() const { return m_enabled; }
    // Clears the line.
    void finish();

private:
    void draw(QString text, int done, int total);
    QTextStream& m_stream;
    bool m_enabled;
    QString m_operation;
    QString m_items;
    QElapsedTimer m_timer;
    int m_width = 0;
};

} // namespace cli

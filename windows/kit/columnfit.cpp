#include "columnfit.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>
#include <numeric>

ColumnFit::ColumnFit(QTableWidget* table) : QObject(table), m_table(table)
{
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    table->setTextElideMode(Qt::ElideRight);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->viewport()->installEventFilter(this);
}

bool ColumnFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fit();
    return QObject::eventFilter(watched, event);
}

void ColumnFit::fit()
{
    if (m_fitting)
        return;
    m_fitting = true;
    QHeaderView* header = m_table->horizontalHeader();
    const int n = m_table->columnCount();
    const int room = m_table->viewport()->width();
    QVector<int> want(n), least(n);
    for (int c = 0; c < n; ++c) {
        least[c] = std::max(0, header->sectionSizeHint(c));
        want[c] = least[c];
        // Every row, also those scrolled out of view.
        for (int row = 0; row < m_table->rowCount(); ++row)
            want[c] = std::max(want[c], cellWidth(row, c));
    }
    QVector<int> width = want;
    const int total = std::accumulate(want.begin(), want.end(), 0);
    if (total > room) {
        // The widest columns share what the narrower ones leave, equally:
        // raise a common cap until the room is used.
        QVector<int> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return want[a] < want[b]; });
        int left = room;
        for (int i = 0; i < n; ++i) {
            const int c = order[i];
            const int share = left / (n - i);
            width[c] = std::max(least[c], std::min(want[c], share));
            left -= width[c];
        }
    } else if (n > 0) {
        width[n - 1] += room - total; // the last column takes what is left
    }
    for (int c = 0; c < n; ++c)
        header->resizeSection(c, width[c]);
    updateTips();
    m_fitting = false;
}

int ColumnFit::cellWidth(int row, int column) const
{
    return m_table->sizeHintForIndex(m_table->model()->index(row, column)).width() +
           (m_table->showGrid() ? 1 : 0);
}

void ColumnFit::updateTips()
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        for (int c = 0; c < m_table->columnCount(); ++c) {
            QTableWidgetItem* item = m_table->item(row, c);
            if (!item)
                continue;
            const bool cut = !item->text().isEmpty() && cellWidth(row, c) > m_table->columnWidth(c);
            QStringList lines;
            if (cut)
                lines << item->text();
            const QString detail = item->data(kDetailRole).toString();
            if (!detail.isEmpty())
                lines << detail;
            item->setToolTip(lines.join(QLatin1Char('\n')));
        }
    }
}

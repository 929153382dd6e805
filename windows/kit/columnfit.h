#pragma once

#include <QObject>

class QTableWidget;

// Keeps every column of a table inside its viewport: each column as wide as
// its contents while they all fit, and when they do not, the widest ones cut
// to an equal share of what is left (never below their header text). A cell
// cut short shows "…" and its whole text in its tool tip, followed by the
// detail the table keeps for it under kDetailRole, if any. The columns follow
// the viewport's size; call fit() after the contents change.
class ColumnFit : public QObject
{
    Q_OBJECT
public:
    // A cell's own tool tip (kept below its whole text when it is cut).
    static constexpr int kDetailRole = 0x0100 + 31; // Qt::UserRole + 31

    explicit ColumnFit(QTableWidget* table);
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int cellWidth(int row, int column) const; // what the cell needs to show whole
    void updateTips();

    QTableWidget* m_table;
    bool m_fitting = false;
};

#pragma once
// One side of a sheet comparison: a banner for a sheet of one side only and a QTableView over the
// sheet's cells. The model answers for the cells the view asks about (the visible ones), so a
// sheet whose one stray cell sits at XFD1048576 costs no more than a small one. Changed cells
// take their texts from the diff and are painted in the modified colours.

#include "office/workbook_diff.h"

#include <QAbstractTableModel>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

namespace pelidorn {

struct AppPalette;

// A label whose text (and, when given, background) colours come from the theme and follow a
// theme change.
class ThemedLabel : public QLabel {
public:
    using Colour = std::function<QColor(const AppPalette &)>;
    ThemedLabel(const QString &text, Colour text_, Colour background, QWidget *parent);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColours();
    Colour m_text, m_background;
    bool m_applying = false;
};

class SheetGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Extra roles: ChangedRole (bool) tells a changed cell.
    enum Role { ChangedRole = Qt::UserRole + 1 };

    // The diff and the sheet must outlive the model (the workbook view keeps them).
    SheetGridModel(bool isLeft, const SheetDiff *diff, const WorkbookSheet *sheet, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The text shown at (row, column) and whether the cell is changed.
    QString cellText(int row, int column, bool *changed = nullptr) const;

private:
    bool m_isLeft;
    const SheetDiff *m_diff;
    const WorkbookSheet *m_sheet;
};

// Paints a cell: its background, right and bottom borders, and its text left-aligned on at most
// two lines, cut with an ellipsis.
class SheetCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class SheetGrid : public QWidget {
    Q_OBJECT
public:
    SheetGrid(bool isLeft, const SheetDiff *diff, const WorkbookSheet *sheet, QWidget *parent = nullptr);
    QTableView *table() const { return m_table; }
    SheetGridModel *model() const { return m_model; }
    // The banner's text, empty without a banner.
    QString bannerText() const;

private:
    QTableView *m_table;
    SheetGridModel *m_model;
    ThemedLabel *m_banner = nullptr;
};

// The two grids of one sheet side by side with their vertical scrolling kept together; for a
// sheet without cells, the banner and "Empty sheet".
class SheetComparisonView : public QWidget {
    Q_OBJECT
public:
    SheetComparisonView(const SheetDiff *diff, const WorkbookSheet *left, const WorkbookSheet *right,
                        QWidget *parent = nullptr);
    SheetGrid *grid(bool left) const { return left ? m_left : m_right; }

private:
    void follow(QTableView *from, QTableView *to);

    SheetGrid *m_left = nullptr;
    SheetGrid *m_right = nullptr;
    bool m_syncingScroll = false;
};

} // namespace pelidorn

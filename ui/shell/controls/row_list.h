#pragma once
// The lists of the window (bookmarks, recent comparisons, saved hosts, ignore profiles) as views
// over a model: the owner's delegate paints each row in the program's look and may place small
// icon buttons at its end. The keyboard comes with the view: the arrows move between rows, Enter
// runs the row's action and Delete its removal; a click on a row runs the row's action, a click on
// one of its buttons that button's. Rows read to assistive technology through the model's
// accessible text.

#include "ui/shell/controls/hover_controls.h"

#include <QListView>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace pelidorn {

// One button drawn inside a row.
struct RowButton {
    int id = 0;     // the owner's action
    char32_t icon = 0;
    QString tooltip; // empty: none
    std::optional<QColor> colour;
    QRect rect; // in the view's viewport
};

class RowListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    RowListDelegate(const IconButtonLook &buttonLook, QObject *parent = nullptr);
    // The height of a row.
    virtual int rowHeight(const QModelIndex &index) const = 0;
    // The buttons of a row placed inside its rectangle; none by default.
    virtual QVector<RowButton> buttons(const QModelIndex &index, const QRect &row) const;
    // Paints the row's own look; the delegate draws the buttons and the focus mark over it.
    virtual void paintRow(QPainter &painter, const QRect &row, const QModelIndex &index, bool hovered,
                          const AppPalette &palette) const = 0;
    const IconButtonLook &buttonLook() const { return m_look; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    IconButtonLook m_look;
};

class RowListView : public QListView {
    Q_OBJECT
public:
    explicit RowListView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    void setRowDelegate(RowListDelegate *delegate);
    RowListDelegate *rowDelegate() const { return m_delegate; }
    // Whether the view sets its own height from its rows (the default); a view that fills the
    // place its layout gives it scrolls when its rows need more.
    void setFitsRows(bool fits);
    // The view grows with its rows up to this height (of the rows alone), then scrolls; none: it
    // is always as tall as its rows.
    void setRowsHeightLimit(std::optional<int> limit);
    // A click on a row (outside its buttons) runs the row's action, with the hand cursor over
    // rows; otherwise only the buttons react to the pointer.
    void setRowsClickable(bool clickable);
    // Space between the frame and the rows.
    void setRowMargins(const QMargins &margins);
    // The row under the pointer, and the button there (-1: none).
    int hoveredRow() const { return m_hoverRow; }
    int hoveredButton() const { return m_hoverButton; }
    // Where a row's button sits in the viewport (an empty rectangle when the row has no such button).
    QRect buttonRect(int row, int id) const;
    // Further keys on the current row (F2 to rename, …); true when taken.
    std::function<bool(int row, const QKeyEvent &event)> onKey;

Q_SIGNALS:
    // A click on a clickable row outside its buttons, or Enter on the current row.
    void rowActivated(int row);
    void buttonClicked(int row, int id);
    // Delete on the current row.
    void removeRequested(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The row and button at a viewport point.
    std::pair<int, int> hitAt(const QPoint &pos) const;
    void setHover(int row, int button);
    void fitHeight();

    RowListDelegate *m_delegate = nullptr;
    std::optional<int> m_heightLimit;
    bool m_rowsClickable = false;
    bool m_fitsRows = true;
    int m_hoverRow = -1;
    int m_hoverButton = -1;
    std::pair<int, int> m_pressed{-1, -1};
    int m_rowBeforeReset = -1;
};

} // namespace pelidorn

#pragma once
// The bookmarks of both sides of a text comparison in one modal list: rename, jump to, remove
// and clear them. The dialog holds no bookmarks of its own; every change goes to the store
// through the callbacks, and the owner passes the store's new lists back with setBookmarks.

#include "engine/diff_types.h"
#include "engine/edited_documents.h"

#include <QAbstractListModel>
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QVBoxLayout;
class QLabel;
class QScrollArea;

namespace pelidorn {

struct BookmarksDialogActions {
    std::function<void(int line, bool isLeft, const std::optional<QString> &label)> onRename;
    std::function<void(int line, bool isLeft)> onRemove;
    // One side, or both (none).
    std::function<void(std::optional<bool> isLeft)> onClear;
    // A change-row index; the owner closes the dialog and shows the row.
    std::function<void(int row)> onJump;
};

// What an entry shows: its label when set and not empty, else "Line {n}: " and the line text
// trimmed and cut to 48 characters followed by "…".
QString bookmarkEntryText(const Bookmark &b);
// The first row showing the bookmark's line on its side, row 0 when none does.
int bookmarkJumpRow(const DiffRows &rows, const Bookmark &b, bool isLeft);

class RowListView;

// The rows of the dialog's list: a header row before each side's entries (only for a side that has
// bookmarks), then one row a bookmark.
class BookmarksListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Row {
        bool isLeft = true;
        int index = -1; // in the side's list; -1 for the side's header row
    };
    void setBookmarks(const QList<Bookmark> &left, const QList<Bookmark> &right);
    const Row &rowAt(int row) const { return m_rows[row]; }
    int rowOf(int index, bool isLeft) const;
    const Bookmark &bookmark(const Row &row) const { return (row.isLeft ? m_left : m_right)[row.index]; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<Bookmark> m_left, m_right;
    QVector<Row> m_rows;
};

class BookmarksDialog : public QDialog {
    Q_OBJECT
public:
    BookmarksDialog(std::shared_ptr<const DiffRows> rows, QList<Bookmark> left, QList<Bookmark> right,
                    BookmarksDialogActions actions, QWidget *parent = nullptr);
    void setBookmarks(QList<Bookmark> left, QList<Bookmark> right);
    void setRows(std::shared_ptr<const DiffRows> rows) { m_rows = std::move(rows); }

    // For tests: the title, the shown entry texts of a side, and the entry's actions.
    QString titleText() const;
    QStringList entryTexts(bool isLeft) const;
    void startRename(int index, bool isLeft);
    QLineEdit *renameField() const { return m_field; }
    void submitRename();
    void jump(int index, bool isLeft);
    void remove(int index, bool isLeft);
    void clear(std::optional<bool> isLeft);
    std::optional<std::pair<int, bool>> editing() const { return m_editing; }
    RowListView *list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    // The row being renamed: the title field and its buttons, over the list row.
    QWidget *editedRow(const Bookmark &b, int index, bool isLeft);
    QWidget *sectionHeader(bool isLeft);

    std::shared_ptr<const DiffRows> m_rows;
    QList<Bookmark> m_left, m_right;
    BookmarksDialogActions m_actions;
    std::optional<std::pair<int, bool>> m_editing;
    QLineEdit *m_field = nullptr;
    QLabel *m_title = nullptr;
    BookmarksListModel m_model;
    RowListView *m_list = nullptr;
    // What the body shows when there is no bookmark.
    QScrollArea *m_none = nullptr;
};

} // namespace pelidorn

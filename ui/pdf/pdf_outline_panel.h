#pragma once
// The bookmarks of one document as a collapsible tree beside its pages: a tree view over a model of the
// outline entries. Top-level entries start expanded, deeper ones collapsed; choosing an entry with a page
// hands that page to the view.

#include "pdf/pdf_outline.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QWidget>

#include <functional>

class QTreeView;
class QLabel;

namespace pelidorn {

class PdfOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { PageRole = Qt::UserRole + 1 };
    explicit PdfOutlineModel(std::vector<PdfOutlineEntry> entries, QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override { return 1; }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const PdfOutlineEntry *entry(const QModelIndex &index) const;
    // Titles with a page in the first colour, without one in the second.
    void setColours(QColor withPage, QColor withoutPage) {
        m_withPage = withPage;
        m_withoutPage = withoutPage;
    }

private:
    const std::vector<PdfOutlineEntry> &childrenOf(const PdfOutlineEntry *entry) const;
    std::vector<PdfOutlineEntry> m_entries;
    QColor m_withPage, m_withoutPage;
    QHash<const PdfOutlineEntry *, std::pair<const PdfOutlineEntry *, int>> m_parents; // entry -> (parent, row)
};

class PdfOutlinePanel : public QWidget {
    Q_OBJECT
public:
    PdfOutlinePanel(const std::vector<PdfOutlineEntry> &entries, std::function<void(int)> onPage,
                    QWidget *parent = nullptr);
    QTreeView *tree() const { return m_tree; }
    PdfOutlineModel *model() const { return m_model; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PdfOutlineModel *m_model;
    QTreeView *m_tree = nullptr;
    std::function<void(int)> m_onPage;
};

} // namespace pelidorn

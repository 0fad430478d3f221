#pragma once
// A computed workbook comparison: the sheet tab bar and, under it, the chosen sheet's two grids.
// Each sheet's page is made when its tab is first chosen. The view shows the workbooks the
// comparison read (handed over with the diff), so nothing is read twice.

#include "office/workbook_diff.h"

#include <QWidget>

#include <memory>

class QLabel;
class QStackedWidget;

namespace pelidorn {

class SheetComparisonView;
class SheetTabBar;

class WorkbookView : public QWidget {
    Q_OBJECT
public:
    // The left or right workbook may be none (its grids then show the diff's texts only).
    WorkbookView(std::shared_ptr<const WorkbookDiff> diff, std::shared_ptr<const Workbook> left,
                 std::shared_ptr<const Workbook> right, QWidget *parent = nullptr);
    ~WorkbookView() override;

    SheetTabBar *tabBar() const { return m_tabs; }
    // The page of a sheet, made on first request.
    SheetComparisonView *page(int sheetIndex);
    int currentSheet() const;
    void showSheet(int sheetIndex);

private:
    std::shared_ptr<const WorkbookDiff> m_diff;
    std::shared_ptr<const Workbook> m_left, m_right;
    SheetTabBar *m_tabs = nullptr;
    QStackedWidget *m_pages = nullptr;
    std::vector<SheetComparisonView *> m_made;
};

} // namespace pelidorn

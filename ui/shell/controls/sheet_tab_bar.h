#pragma once
// The tab bar of a workbook comparison: one tab per sheet of both workbooks, each with a marker
// that tells whether the sheet differs (a sheet icon for a sheet of one side only, a dot for a
// changed sheet, nothing for an equal one). A QTabBar, so arrow keys, focus, scroll buttons and
// accessibility work as for any tab bar; only the painting follows the palette.

#include <QTabBar>

namespace pelidorn {

struct SheetTab {
    enum class Marker { none, changed, oneSided };
    QString name;
    Marker marker = Marker::none;
};

SheetTab::Marker sheetTabMarker(bool onlyInLeft, bool onlyInRight, bool hasChanges);

class SheetTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit SheetTabBar(QWidget *parent = nullptr);
    void setSheets(const QList<SheetTab> &sheets);
    const QList<SheetTab> &sheets() const { return m_sheets; }

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent *event) override;

private:
    QList<SheetTab> m_sheets;
};

} // namespace pelidorn

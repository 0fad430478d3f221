#pragma once
// The size and date columns of the folder and archive tree rows: a fixed-width cell with its text
// right-aligned in the file-content font, and the thin separator between such columns.

#include <QString>
#include <QWidget>

namespace pelidorn {

class ColumnValueCell : public QWidget {
    Q_OBJECT
public:
    ColumnValueCell(const QString &text, bool highlighted, qreal width, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    void setValue(const QString &text, bool highlighted);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_highlighted = false;
    int m_width = 0;
};

class ColumnSeparator : public QWidget {
    Q_OBJECT
public:
    explicit ColumnSeparator(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {6, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pelidorn

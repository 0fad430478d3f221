#pragma once
// The brand marks and the welcome page's decorations, all painted: the triangle logo, the
// two-tone word, the dot grid and the corner brackets.

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace pelidorn {

void paintLogo(QPainter &p, const QRectF &box);
void paintDotGrid(QPainter &p, const QSizeF &size, const QColor &colour);
void paintCornerBracket(QPainter &p, const QPointF &topLeft, const QColor &colour, bool isTop, bool isLeft);

class AppLogo : public QWidget {
public:
    AppLogo(int size, QWidget *parent = nullptr);
protected:
    void paintEvent(QPaintEvent *) override;
};

// The logo in a small tinted box, as the toolbar shows it.
class LogoBadge : public QWidget {
public:
    explicit LogoBadge(QWidget *parent = nullptr);
protected:
    void paintEvent(QPaintEvent *) override;
};

class Wordmark : public QWidget {
public:
    Wordmark(qreal fontSize, qreal letterSpacing, int firstWeight, int secondWeight, QWidget *parent = nullptr);
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent *) override;
private:
    QFont font(int weight) const;
    qreal m_size, m_spacing;
    int m_w1, m_w2;
};

} // namespace pelidorn

#pragma once
// The brand marks and the welcome page's decorations, all drawn by painters: the logo (a rounded
// triangle in a three-colour gradient), the two-tone product word, a dot grid and corner brackets.

#include <QColor>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace pelidorn {

// Draws the logo into a width by height area at the size of its shorter side, centred along the
// longer one; nothing for an empty area.
void paintLogo(QPainter &painter, const QSizeF &size);
// Dots of radius 1 on a 28 px grid from (0, 0), including the far edges at exact multiples. With
// an area, only the dots that reach into it are drawn (a partial repaint, such as a hover change
// over the grid, then costs what it covers).
void paintDotGrid(QPainter &painter, const QSizeF &size, const QColor &colour, const QRectF &area = QRectF());
// The two lines of one corner bracket in a 20 by 20 box, stroke 1.5 with square caps.
void paintCornerBracket(QPainter &painter, const QColor &colour, bool isTop, bool isLeft);

class AppLogo : public QWidget {
    Q_OBJECT
public:
    explicit AppLogo(int size, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
};

// The logo of size 15 in a tinted accent box with 7 px beside it and 3 px above and below.
class LogoBadge : public QWidget {
    Q_OBJECT
public:
    explicit LogoBadge(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {15 + 14, 15 + 6}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "PELI" in the accent and "DORN" in the secondary text colour, in one row of minimal width.
class Wordmark : public QWidget {
    Q_OBJECT
public:
    Wordmark(qreal fontSize, qreal letterSpacing, int firstWeight, int secondWeight, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QFont firstFont() const;
    QFont secondFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    qreal m_spacing;
    int m_firstWeight;
    int m_secondWeight;
};

} // namespace pelidorn

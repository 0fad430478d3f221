/*
 * Turns a three-quarter arc by timer: setVisible() starts and stops the ticks, and each tick
 * advances m_angle and repaints.
 */
#include "ui/shell/controls/busy_ring.h"

#include "ui/shell/controls/app_palette.h"

#include <QPainter>

namespace pelidorn {

BusyRing::BusyRing(QWidget *parent) : QWidget(parent) {
    setFixedSize(10, 10);
    m_timer.setInterval(50);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve ticks of 50 ms make one turn, 600 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusyRing::setVisible(bool visible) {
    QWidget::setVisible(visible);
    if (visible)
        m_timer.start();
    else
        m_timer.stop();
}

void BusyRing::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(accentColor(), 1.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree counter-clockwise, so the negated start turns the ring
    // clockwise.
    p.drawArc(QRectF(1, 1, 8, 8), -m_angle * 16, 270 * 16);
}

} // namespace pelidorn

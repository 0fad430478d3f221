/*
 * Turns enter, leave and mouse events into hover and press state, and emits clicked() when a left
 * press is followed by a release within the bounds; other buttons go on to QWidget.
 */
#include "ui/shell/window/hover_widget.h"

#include <QMouseEvent>

namespace pelidorn {

HoverWidget::HoverWidget(QWidget *parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void HoverWidget::enterEvent(QEvent *event) {
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void HoverWidget::leaveEvent(QEvent *event) {
    m_hovered = false;
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void HoverWidget::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HoverWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        event->accept();
        // The press flag is already cleared, so a handler that opens a dialog finds the widget at
        // rest.
        if (rect().contains(event->pos()))
            Q_EMIT clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace pelidorn

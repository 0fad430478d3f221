#pragma once
// A painted control that remembers whether the pointer is over it and reports a click (a press
// and release inside it with the left button). The controls of the toolbar, the tab strip and the
// welcome page derive from it and paint themselves from the palette.

#include <QWidget>

namespace pelidorn {

class HoverWidget : public QWidget {
    Q_OBJECT
public:
    explicit HoverWidget(QWidget *parent = nullptr);
    bool isHovered() const { return m_hovered; }

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace pelidorn

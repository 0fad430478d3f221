#pragma once
// The small turning ring a view header shows beside its statistics while its numbers are still
// being computed; it turns only while shown.

#include <QTimer>
#include <QWidget>

namespace pelidorn {

class BusyRing : public QWidget {
public:
    explicit BusyRing(QWidget *parent);
    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace pelidorn

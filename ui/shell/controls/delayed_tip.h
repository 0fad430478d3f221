#pragma once
// A tooltip that shows after its own wait. The toolkit has one wait for the whole application;
// the program's controls each wait as long as their look asks (400 to 600 ms).

#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

class QWidget;

namespace pelidorn {

class DelayedTip : public QObject {
public:
    explicit DelayedTip(QWidget *owner, int delayMs = 600);
    void setDelayMs(int ms) { m_timer.setInterval(ms); }
    int delayMs() const { return m_timer.interval(); }
    // The text under the pointer at a position of the owner changed (empty: none). A new text
    // hides the tip on screen and waits again; the same text only moves where it will show.
    void track(const QString &text, QPoint pos);
    void hide();
    const QString &pending() const { return m_text; }

private:
    QWidget *m_owner;
    QTimer m_timer;
    QString m_text;
    QPoint m_pos;
};

} // namespace pelidorn

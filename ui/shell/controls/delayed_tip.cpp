/*
 * Holds one pending text and a single-shot timer: track() restarts the wait for a new text, and
 * the timeout shows it at the latest position.
 */
#include "ui/shell/controls/delayed_tip.h"

#include <QToolTip>
#include <QWidget>

namespace pelidorn {

DelayedTip::DelayedTip(QWidget *owner, int delayMs) : QObject(owner), m_owner(owner) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_text.isEmpty() && m_owner->isVisible())
            QToolTip::showText(m_owner->mapToGlobal(m_pos), m_text, m_owner);
    });
}

void DelayedTip::track(const QString &text, QPoint pos) {
    m_pos = pos;
    if (text == m_text)
        return;
    m_text = text;
    QToolTip::hideText();
    if (text.isEmpty())
        m_timer.stop();
    else
        m_timer.start();
}

void DelayedTip::hide() {
    m_timer.stop();
    // Without this, track() would take the same text on the next visit for unchanged and never
    // start the wait.
    m_text.clear();
    QToolTip::hideText();
}

} // namespace pelidorn

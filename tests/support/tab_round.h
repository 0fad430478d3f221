#pragma once
// Where Tab goes on a screen: the controls it should stop at, and the ones it does stop at when
// pressed again and again from a starting control.

#include <QApplication>
#include <QList>
#include <QTest>
#include <QWidget>

namespace pelidorn::testing {

// The controls under root that Tab should reach: shown, enabled, taking the focus by Tab, and not
// handing it on to another widget.
inline QList<QWidget *> tabStopsUnder(QWidget *root) {
    QList<QWidget *> stops;
    for (QWidget *w : root->findChildren<QWidget *>())
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled() && !w->focusProxy())
            stops << w;
    return stops;
}

// The widgets that hold the focus, in order, as Tab is pressed from start: until the focus comes
// back to start, or after limit presses. A widget that keeps the focus over several presses (a
// view whose panes Tab walks through) is listed once for them.
inline QList<QWidget *> tabRound(QWidget *start, int limit = 200) {
    start->setFocus(Qt::TabFocusReason);
    QList<QWidget *> seen;
    for (int i = 0; i < limit; ++i) {
        QWidget *now = QApplication::focusWidget();
        if (!now || (now == seen.value(0) && seen.size() > 1))
            break;
        if (seen.isEmpty() || seen.last() != now)
            seen << now;
        QTest::keyClick(now, Qt::Key_Tab);
    }
    return seen;
}

} // namespace pelidorn::testing

/*
 * Logs each focus change of the application as a line built from the control's accessible
 * interface. One shared connection follows the check changes of the focused button and is replaced
 * whenever the focus moves.
 */
#include "ui/shell/focus_trace.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QPointer>

namespace pelidorn {

namespace {
Q_LOGGING_CATEGORY(lcFocus, "pelidorn.focus", QtWarningMsg)
} // namespace

QString describeForFocusTrace(QWidget *widget) {
    if (!widget)
        return QStringLiteral("none");
    QString role = QStringLiteral("?"), name;
    bool checked = false;
    // Without an interface the role stays "?" and the name empty.
    if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(widget)) {
        role = QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(a->role()));
        name = a->text(QAccessible::Name);
        checked = a->state().checked;
    }
    // A finished line reads, for example: CheckBox "Wrap" [checked] in "Settings".
    QString line = role + QStringLiteral(" \"") + name + QLatin1Char('"');
    if (checked)
        line += QStringLiteral(" [checked]");
    return line + QStringLiteral(" in \"") + widget->window()->windowTitle() + QLatin1Char('"');
}

void installFocusTrace() {
    // The category is tested only here, so enabling it later installs nothing.
    if (!lcFocus().isDebugEnabled() || !qApp)
        return;
    // The button that holds the focus, whose check changes are traced while it holds it.
    static QMetaObject::Connection toggled;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget *, QWidget *now) {
        // Drops the previous button first, or buttons that lost the focus would go on reporting.
        QObject::disconnect(toggled);
        qCDebug(lcFocus).noquote() << "focus:" << describeForFocusTrace(now);
        if (auto *button = qobject_cast<QAbstractButton *>(now)) {
            QPointer<QAbstractButton> b(button);
            toggled = QObject::connect(button, &QAbstractButton::toggled, qApp, [b] {
                if (b)
                    qCDebug(lcFocus).noquote() << "toggled:" << describeForFocusTrace(b);
            });
        }
    });
}

} // namespace pelidorn

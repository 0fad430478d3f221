/*
 * Gives assistive technology an interface for QScrollBar objects. The installed factory makes one
 * for each matching widget, and the interface holds no state of its own: names, values and range
 * are read from the bar at each call, so nothing has to be kept in step.
 */
#include "ui/shell/controls/scroll_bar_accessible.h"

#include "l10n/app_localizations.h"

#include <QAccessibleWidget>
#include <QScrollBar>

namespace pelidorn {

namespace {

class ScrollBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ScrollBarAccessible(QScrollBar *bar) : QAccessibleWidget(bar, QAccessible::ScrollBar) {}

    QString text(QAccessible::Text kind) const override {
        // A name set on the bar wins, as this branch needs an empty one.
        if (kind == QAccessible::Name && bar()->accessibleName().isEmpty())
            return bar()->orientation() == Qt::Vertical ? appLocalizationsOf().verticalScrollBar()
                                                        : appLocalizationsOf().horizontalScrollBar();
        if (kind == QAccessible::Value)
            return QString::number(bar()->value());
        return QAccessibleWidget::text(kind);
    }

    // The value methods are reached only through this cast, so without it the current value could
    // be neither read nor set.
    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return bar()->value(); }
    void setCurrentValue(const QVariant &value) override { bar()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return bar()->singleStep(); }

private:
    QScrollBar *bar() const { return static_cast<QScrollBar *>(widget()); }
};

QAccessibleInterface *scrollBarInterface(const QString &className, QObject *object) {
    // Null for other classes lets the toolkit go on to other factories.
    if (className == QLatin1String("QScrollBar") && object && object->isWidgetType())
        return new ScrollBarAccessible(static_cast<QScrollBar *>(object));
    return nullptr;
}

} // namespace

void installScrollBarAccessibility() { QAccessible::installFactory(scrollBarInterface); }

} // namespace pelidorn

/*
 * Keeps a role as a dynamic property on the widget, which both the factory and role() read. The
 * first setAccessibleRole call installs the factory; each call then writes the property.
 */
#include "ui/widgets/accessible_role.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace {
const char *kRoleProperty = "brixAccessibleRole";

// Reads the role at each question, so a later setAccessibleRole holds for an interface made before.
class RoleAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QAccessible::Role role() const override
    {
        const QVariant role = widget() ? widget()->property(kRoleProperty) : QVariant();
        return role.isValid() ? QAccessible::Role(role.toInt()) : QAccessibleWidget::role();
    }
};

QAccessibleInterface *roleAccessible(const QString &, QObject *object)
{
    // The property decides, whatever the class name. Null leaves the object to other factories,
    // and the widget type check is what makes the cast below valid.
    if (!object || !object->isWidgetType() || !object->property(kRoleProperty).isValid())
        return nullptr;
    return new RoleAccessible(static_cast<QWidget *>(object));
}
} // namespace

void setAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(roleAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    widget->setProperty(kRoleProperty, int(role));
}

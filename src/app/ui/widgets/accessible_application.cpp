/*
 * Makes the application's accessible object list open menus after the toolkit's own children.
 * Indexes below the base class's count go to the base class and the rest number the menus;
 * childCount, child and indexOfChild share this split and must change together. The menu list is
 * rebuilt at each question, so no closed menu lingers in it.
 */
#include "ui/widgets/accessible_application.h"

#include <QAccessibleObject>
#include <QApplication>
#include <QMenu>

namespace {

class ApplicationAccessible : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(openMenus().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QMenu *> menus = openMenus();
        // With 2 base children and 1 open menu, index 2 gives the menu and index 3 gives null,
        // which covers a menu that closed after the reader counted.
        return index - windows < menus.size() ? QAccessible::queryAccessibleInterface(menus.at(index - windows)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (const int index = QAccessibleApplication::indexOfChild(child); index >= 0)
            return index;
        // An object that is not a menu casts to null, which the list does not hold, so the result
        // is -1.
        const int menu = child ? int(openMenus().indexOf(qobject_cast<QMenu *>(child->object()))) : -1;
        return menu < 0 ? -1 : QAccessibleApplication::childCount() + menu;
    }

private:
    // The shown menus whose accessible parent is the application (a submenu's is its menu).
    static QList<QMenu *> openMenus()
    {
        QList<QMenu *> menus;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *menu = qobject_cast<QMenu *>(widget);
            if (!menu || !menu->isVisible())
                continue;
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(menu);
            QAccessibleInterface *parent = iface ? iface->parent() : nullptr;
            if (parent && parent->object() == qApp)
                menus.append(menu);
        }
        return menus;
    }
};

QAccessibleInterface *applicationAccessible(const QString &className, QObject *object)
{
    // Qt offers the class names up the inheritance chain, so an application subclass matches once
    // its base name is reached.
    if (object && object == qApp && className == QLatin1String("QApplication"))
        return new ApplicationAccessible;
    return nullptr;
}

} // namespace

void installApplicationAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(applicationAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

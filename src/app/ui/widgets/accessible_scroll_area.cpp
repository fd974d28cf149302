/*
 * Gives scroll areas an accessible object whose children are worked out from the shown widgets at
 * each question. Count, lookup by index and reverse lookup all go through shownChildren, so they
 * use one order and store no positions that could go stale.
 */
#include "ui/widgets/accessible_scroll_area.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace {

// The children a reader sees: the viewport, then each shown scroll bar's frame and corner.
class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea *area) : QAccessibleWidget(area, QAccessible::Client) { }

    bool isValid() const override { return QAccessibleWidget::isValid() && area()->viewport(); }

    int childCount() const override { return int(shownChildren().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QWidgetList children = shownChildren();
        // With the viewport and one bar shown, indexes 0 and 1 are valid. Once the bar hides,
        // index 1 gives null.
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        auto *widget = child ? qobject_cast<QWidget *>(child->object()) : nullptr;
        return widget ? int(shownChildren().indexOf(widget)) : -1;
    }

private:
    // The cast holds because the constructor accepts nothing but a QAbstractScrollArea.
    QAbstractScrollArea *area() const { return static_cast<QAbstractScrollArea *>(widget()); }

    QWidgetList shownChildren() const
    {
        QWidgetList children;
        if (QWidget *viewport = area()->viewport())
            children.append(viewport);
        for (QScrollBar *bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()}) {
            // The bar's parent is listed in its place. A bar placed directly in the area is
            // skipped, or the area would become its own child and a walk down the tree would never
            // end.
            if (bar && bar->isVisible() && bar->parentWidget() && bar->parentWidget() != area())
                children.append(bar->parentWidget());
        }
        if (QWidget *corner = area()->cornerWidget(); corner && corner->isVisible())
            children.append(corner);
        return children;
    }
};

QAccessibleInterface *scrollAreaAccessible(const QString &className, QObject *object)
{
    // Qt tries the object's own class name first and then its bases, so a subclass arrives here
    // under a base name when no interface was found for a more derived one.
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea"))
        return nullptr;
    auto *area = qobject_cast<QAbstractScrollArea *>(object);
    return area ? new ScrollAreaAccessible(area) : nullptr;
}

} // namespace

void installScrollAreaAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(scrollAreaAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

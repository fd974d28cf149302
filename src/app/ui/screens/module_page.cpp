/*
 * Lays out a page as a title bar above a stretching body for the module's content, and focuses a
 * chosen control the next time the page is shown.
 */
#include "ui/screens/module_page.h"

#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/page_stack.h"

#include <QVBoxLayout>

#include <utility>

ModulePage::ModulePage(const AppStates &states, const QString &title, QWidget *parent)
    : QWidget(parent), _states(states), _appBar(new BrixalonAppBar(title, this))
{
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // At the top also while the body is still empty.
    column->addWidget(_appBar, 0, Qt::AlignTop);
    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_body, 1);
}

void ModulePage::setInitialFocus(QWidget *widget)
{
    _initialFocus = widget;
    PageStack::setInitialFocus(this, widget);
}

void ModulePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Cleared as it is read, so showing the page again does not move the focus.
    if (QWidget *target = std::exchange(_initialFocus, nullptr))
        target->setFocus(Qt::OtherFocusReason);
}

/*
 * Builds the frame the module screens share: a title bar on top and, under it, a body layout that
 * a subclass fills. Both exist once the base constructor has run, so a subclass constructor can
 * already use the helpers that add a button to the bar or a loading area to the body. The focus
 * target waits in a member until the page is first shown.
 */
#include "ui/screens/common/module_page.h"

#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/screen_tasks.h"

#include <QToolButton>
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
    // The stretch gives the body the height that the bar leaves over.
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
    // The exchange clears the target, so a later show does not pull the focus away from where the
    // user left it. If the widget was deleted in the meantime, the QPointer reads as null and
    // nothing happens.
    if (QWidget *target = std::exchange(_initialFocus, nullptr))
        target->setFocus(Qt::OtherFocusReason);
}

QToolButton *ModulePage::addRefreshAction(std::function<void()> refresh, const char *name)
{
    QToolButton *reload = makeBrixalonIconButton(BrixalonIconKind::sync, QStringLiteral("Actualizar"));
    reload->setObjectName(QLatin1String(name));
    connect(reload, &QToolButton::clicked, this, std::move(refresh));
    _appBar->addAction(reload);
    return reload;
}

ListPanel ModulePage::addListPanel(ScreenTasks &tasks, const QString &failureTitle, std::function<void()> retry,
                                   const QMargins &margins, int maxWidth)
{
    auto *content = new QWidget;
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(0, 0, 0, 0);
    const ScrolledColumn scrolled = addScrolledColumn(page, _appBar, margins, maxWidth);
    auto *panel = new LoadPanel(content, this);
    panel->setFailureLook(BrixalonIconKind::warning, failureTitle);
    panel->setRetry(std::move(retry));
    tasks.setPanel(panel);
    _body->addWidget(panel, 1);
    return {panel, scrolled.scroll, scrolled.column};
}

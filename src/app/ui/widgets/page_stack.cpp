/*
 * Keeps a stack of pages in which the top one is shown, owns the keyboard focus and can hand a
 * value back to whoever opened it. push and removeTop are the central steps: the first notes the
 * focused control and shows the new page, the second restores that control and completes the
 * entry's pending result. An application-wide event filter turns back keys, the mouse's back
 * button and Enter into actions on the top page. Per-page wishes, such as the initial focus or a
 * back handler, live in a PageHooks child and so vanish with their page.
 */
#include "ui/widgets/page_stack.h"

#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_modal_overlay.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

namespace {

// What a page asked of the stack, kept as a child of the page.
class PageHooks : public QObject {
public:
    explicit PageHooks(QWidget *page) : QObject(page) { setObjectName(QStringLiteral("brixPageHooks")); }

    static PageHooks *of(const QWidget *page)
    {
        // PageHooks has no Q_OBJECT, so the lookup rests on the object name, which must stay
        // unique among a page's direct children. Searching direct children only keeps the hooks of
        // a nested page out.
        return page ? page->findChild<PageHooks *>(QStringLiteral("brixPageHooks"), Qt::FindDirectChildrenOnly) : nullptr;
    }
    static PageHooks *ensure(QWidget *page)
    {
        PageHooks *hooks = of(page);
        return hooks ? hooks : new PageHooks(page);
    }

    QPointer<QWidget> initialFocus;
    std::function<void()> back;
};

bool inTitleBar(const QWidget *widget, const QWidget *page)
{
    for (const QWidget *w = widget; w && w != page; w = w->parentWidget())
        if (qobject_cast<const BrixalonAppBar *>(w))
            return true;
    return false;
}

// The first control of `page` in tab order that takes the keyboard (scroll areas excluded): one
// of its content before the title bar's "Atrás" and actions.
QWidget *firstFocusable(QWidget *page)
{
    QWidget *inBar = nullptr;
    // The focus chain is a ring through the whole window, so foreign widgets are skipped and the
    // walk ends on returning to `page`.
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w))
            continue;
        // isVisibleTo(page) also holds for controls of a page that isn't on screen yet, where
        // isVisible() would reject them all.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(page) && !w->focusProxy()
            && !qobject_cast<QAbstractScrollArea *>(w)) {
            if (!inTitleBar(w, page))
                return w;
            if (!inBar)
                inBar = w;
        }
    }
    return inBar;
}

} // namespace

PageStack::PageStack(QWidget *parent) : QStackedWidget(parent)
{
    qApp->installEventFilter(this);
    // The focus is never nowhere while a page is shown: when the focused control goes away
    // (a rebuild, a closed dialog), the page takes it back, so its keys keep working.
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Waits one turn of the event loop, since the focus may be nowhere only for a moment;
        // reclaimFocus then checks again before taking it.
        if (!now)
            QTimer::singleShot(0, this, [this] { reclaimFocus(); });
    });
}

PageStack::~PageStack()
{
    // Openers still waiting resume with no value.
    while (!_entries.empty()) {
        _entries.back().result.set(std::any());
        _entries.pop_back();
    }
}

QSize PageStack::sizeHint() const
{
    QWidget *shown = currentWidget();
    return shown ? shown->sizeHint() : QStackedWidget::sizeHint();
}

QSize PageStack::minimumSizeHint() const
{
    QWidget *shown = currentWidget();
    return shown ? shown->minimumSizeHint().expandedTo(shown->minimumSize()) : QStackedWidget::minimumSizeHint();
}

PageStack *PageStack::of(const QWidget *widget)
{
    // Starts at the parent, so a PageStack passed in finds the stack around it, not itself.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *stack = qobject_cast<PageStack *>(w))
            return stack;
    return nullptr;
}

void PageStack::setInitialFocus(QWidget *page, QWidget *target) { PageHooks::ensure(page)->initialFocus = target; }

void PageStack::setBackHandler(QWidget *page, std::function<void()> handler)
{
    PageHooks::ensure(page)->back = std::move(handler);
}

void PageStack::nameByTitle(QWidget *page)
{
    if (auto *bar = page->findChild<BrixalonAppBar *>(); bar && page->accessibleName().isEmpty())
        page->setAccessibleName(bar->title());
}

void PageStack::setFirstPage(QWidget *page)
{
    // Pages above go first through the normal route; the first page, which pop refuses to remove,
    // is then taken out by hand. With _entries empty, push has no entry in which to note an
    // opener.
    closeToFirst();
    if (!_entries.empty()) {
        Entry first = _entries.front();
        first.result.set(std::any());
        _entries.clear();
        if (first.page) {
            removeWidget(first.page);
            first.page->deleteLater();
        }
    }
    push(page);
}

void PageStack::push(QWidget *page)
{
    if (!_entries.empty()) {
        // Has to be read before the page changes, because showing the new page moves the focus.
        // Focus outside the stack isn't recorded.
        QWidget *focused = QApplication::focusWidget();
        _entries.back().opener = focused && isAncestorOf(focused) ? focused : nullptr;
    }
    nameByTitle(page);
    // A click on the page's background leaves the focus on the page (see TapOutsideUnfocus).
    if (page->focusPolicy() == Qt::NoFocus)
        page->setFocusPolicy(Qt::ClickFocus);
    _entries.push_back({page, {}, {}});
    addWidget(page);
    setCurrentWidget(page);
    focusPage(page);
    emit depthChanged(depth());
}

QCoro::Task<std::any> PageStack::pushAndWait(QWidget *page)
{
    push(page);
    // Every entry gets its result set before it leaves, also when the stack goes away.
    const PendingResult<std::any> result = _entries.back().result;
    // Waits on a copy, as the entry itself is gone from _entries by the time removeTop sets the
    // result on its own copy. Copies must therefore share one result.
    co_return co_await result;
}

QWidget *PageStack::topPage() const { return _entries.empty() ? nullptr : _entries.back().page.data(); }

void PageStack::pop(std::any result)
{
    if (_entries.size() > 1)
        removeTop(std::move(result));
}

void PageStack::closeToFirst()
{
    while (_entries.size() > 1)
        removeTop(std::any());
}

void PageStack::goBack()
{
    if (_entries.size() <= 1)
        return;
    // A back handler replaces the pop entirely: the page stays until the handler pops it.
    if (PageHooks *hooks = PageHooks::of(topPage()); hooks && hooks->back)
        hooks->back();
    else
        pop();
}

void PageStack::removeTop(std::any result)
{
    // Callers make sure that more than one entry exists. The entry is taken out first, so
    // topPage() and depth() already describe the page below during the rest of the method.
    Entry entry = _entries.back();
    _entries.pop_back();
    if (entry.page) {
        removeWidget(entry.page);
        entry.page->hide();
        entry.page->deleteLater();
    }
    if (QWidget *top = topPage()) {
        setCurrentWidget(top);
        // The page below must be current by now, or isVisible() would be false for its control.
        // The exchange also forgets the opener, so it serves one return only.
        QPointer<QWidget> opener = std::exchange(_entries.back().opener, nullptr);
        if (opener && opener->isVisible() && opener->isEnabled())
            opener->setFocus(Qt::OtherFocusReason);
        else
            focusPage(top);
    }
    emit depthChanged(depth());
    // Comes last so that an opener resumed by it finds the page removed, the focus restored and
    // depthChanged sent.
    entry.result.set(std::move(result));
}

void PageStack::focusPage(QWidget *page)
{
    PageHooks *hooks = PageHooks::of(page);
    QWidget *target = hooks && hooks->initialFocus ? hooks->initialFocus.data() : firstFocusable(page);
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

void PageStack::reclaimFocus()
{
    QWidget *top = topPage();
    // Leaves the focus alone if something has taken it meanwhile, if the window is inactive, or if
    // a modal overlay is open on it.
    if (QApplication::focusWidget() || !top || !top->isVisible() || !window()->isActiveWindow()
        || BrixalonModalOverlay::openOn(window()))
        return;
    PageHooks *hooks = PageHooks::of(top);
    if (hooks && hooks->initialFocus && hooks->initialFocus->isVisible() && hooks->initialFocus->isEnabled())
        hooks->initialFocus->setFocus(Qt::OtherFocusReason);
    else if (auto *reader = top->findChild<QWidget *>(QStringLiteral("scanner_focus")); reader && reader->isVisible())
        reader->setFocus(Qt::OtherFocusReason);
    else if (QWidget *first = firstFocusable(top))
        first->setFocus(Qt::OtherFocusReason);
    else
        top->setFocus(Qt::OtherFocusReason);
}

bool PageStack::ownsInput(QObject *receiver) const
{
    auto *widget = qobject_cast<QWidget *>(receiver);
    QWidget *top = topPage();
    // Only the top page and its descendants count; receivers that aren't widgets fail the cast and
    // are refused.
    if (!widget || !top || !(widget == top || top->isAncestorOf(widget)))
        return false;
    // A dialog over the window takes the keys itself.
    return !BrixalonModalOverlay::openOn(window());
}

bool PageStack::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // An unhandled key travels up through the parents and passes this filter at each one;
        // acting only at the focused widget handles it once.
        if (watched != QApplication::focusWidget() || !ownsInput(watched))
            break;
        const bool back = (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)
                          || (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier) || key->key() == Qt::Key_Back;
        if (back && _entries.size() > 1) {
            goBack();
            return true;
        }
        // Skipping auto-repeat makes a held Enter press the button once. Returning true below
        // keeps the button from receiving the same key as well.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
            // A switch or a check box never flips on Enter (Space does): the key goes on to the page.
            if (auto *button = qobject_cast<QAbstractButton *>(watched);
                button && button->isEnabled() && !button->isCheckable()) {
                button->click();
                return true;
            }
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Consuming the press keeps it from reaching the parent widgets, where it would go back a
        // second time.
        if (mouse->button() == Qt::BackButton && _entries.size() > 1 && ownsInput(watched)) {
            goBack();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QStackedWidget::eventFilter(watched, event);
}

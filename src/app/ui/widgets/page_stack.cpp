#include "ui/widgets/page_stack.h"

PageStack::PageStack(QWidget *parent) : QStackedWidget(parent) {}

PageStack::~PageStack()
{
    // Openers still waiting resume with no value.
    while (!_entries.empty()) {
        _entries.back().result.set(std::any());
        _entries.pop_back();
    }
}

PageStack *PageStack::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *stack = qobject_cast<PageStack *>(w))
            return stack;
    return nullptr;
}

void PageStack::setFirstPage(QWidget *page)
{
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
    _entries.push_back({page, {}});
    addWidget(page);
    setCurrentWidget(page);
    emit depthChanged(depth());
}

QCoro::Task<std::any> PageStack::pushAndWait(QWidget *page)
{
    push(page);
    // Every entry gets its result set before it leaves, also when the stack goes away.
    const PendingResult<std::any> result = _entries.back().result;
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

void PageStack::removeTop(std::any result)
{
    Entry entry = _entries.back();
    _entries.pop_back();
    if (entry.page) {
        removeWidget(entry.page);
        entry.page->hide();
        entry.page->deleteLater();
    }
    if (QWidget *top = topPage())
        setCurrentWidget(top);
    emit depthChanged(depth());
    entry.result.set(std::move(result));
}

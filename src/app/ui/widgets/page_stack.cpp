#include "ui/widgets/page_stack.h"

#include <QCoroSignal>

PageStack::PageStack(QWidget *parent) : QStackedWidget(parent) {}

PageStack::~PageStack()
{
    // Openers still waiting resume with no value.
    while (!_entries.empty()) {
        Entry entry = _entries.back();
        _entries.pop_back();
        emit pageClosed(entry.handle, std::any());
        delete entry.handle;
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
        _entries.clear();
        if (first.page) {
            removeWidget(first.page);
            first.page->deleteLater();
        }
        delete first.handle;
    }
    push(page);
}

void PageStack::push(QWidget *page)
{
    _entries.push_back({page, new QObject(this)});
    addWidget(page);
    setCurrentWidget(page);
    emit depthChanged(depth());
}

QCoro::Task<std::any> PageStack::pushAndWait(QWidget *page)
{
    push(page);
    QObject *handle = _entries.back().handle;
    // The stack emits pageClosed for every handle before it goes away.
    for (;;) {
        auto [closed, result] = co_await qCoro(this, &PageStack::pageClosed);
        if (closed == handle)
            co_return std::move(result);
    }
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
    emit pageClosed(entry.handle, std::move(result));
    delete entry.handle;
}

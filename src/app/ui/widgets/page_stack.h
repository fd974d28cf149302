#pragma once

#include "services/pending_result.h"

#include <QCoroTask>
#include <QPointer>
#include <QStackedWidget>

#include <any>
#include <functional>
#include <optional>
#include <vector>

// The page stack of the application frame. The first page (`setFirstPage`) stays;
// every other screen is pushed on top of it and popped again.
//
//   PageStack::of(this)->push(new CustomersListScreen(false));
//
//   // Open a page and wait for the value it pops with (none when it is popped
//   // without a value, closed by closeToFirst, or the stack goes away):
//   std::optional<PickedCustomer> picked =
//       co_await PageStack::of(this)->pushForResult<PickedCustomer>(new CustomersListScreen(true));
//
//   // Inside the pushed page:
//   PageStack::of(this)->pop(PickedCustomer{...});   // or pop() without a value
//
//   PageStack::of(this)->closeToFirst();             // back to the first page
//
// The stack owns its pages. A popped page is hidden at once and deleted later, so a page
// may pop itself from its own slots. Awaiting openers resume after the page has left the
// stack; guard their screen with a QPointer as after every co_await.
//
// Desktop conventions: Esc, Alt+Left and the mouse's back button call `goBack` (while no
// dialog is open); Enter presses a focused button (never a switch: the page gets that key); a shown page focuses its initial control
// (`setInitialFocus`, else its first focusable control, the title bar's last); a popped page
// hands the focus back to the control that had it when the page was pushed. The focus is never
// nowhere while a page is shown: a click on its background, or the focused control going away,
// leaves it on the page (its initial control, else its barcode reader, else its first control,
// else the page itself). A page without an accessible name is named by its title bar's title.
class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);
    ~PageStack() override;

    // The page stack that `widget` is shown in, or nullptr.
    static PageStack *of(const QWidget *widget);

    void setFirstPage(QWidget *page);
    void push(QWidget *page);
    // Pushes `page` and completes with the value it is popped with.
    QCoro::Task<std::any> pushAndWait(QWidget *page);
    template <typename T> QCoro::Task<std::optional<T>> pushForResult(QWidget *page)
    {
        std::any result = co_await pushAndWait(page);
        if (T *value = std::any_cast<T>(&result))
            co_return std::move(*value);
        co_return std::nullopt;
    }

    // Removes the top page (never the first page) and hands `result` to its opener.
    void pop(std::any result = {});
    // Removes every page above the first; their openers get no value.
    void closeToFirst();
    // Back on the top page: its back handler when it has one, else pop().
    void goBack();

    // The control `page` focuses each time it is shown.
    static void setInitialFocus(QWidget *page, QWidget *target);
    // Replaces pop() as what Back does on `page` (to ask before leaving, for example).
    static void setBackHandler(QWidget *page, std::function<void()> handler);
    // A screen reader names `page` by its title bar's title, unless it has a name already.
    static void nameByTitle(QWidget *page);

    // The shown page's sizes: a page below (a wide editor) never keeps the window from
    // shrinking.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Pages on the stack, the first page included.
    int depth() const { return static_cast<int>(_entries.size()); }
    QWidget *topPage() const;

signals:
    void depthChanged(int depth);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> page;
        PendingResult<std::any> result;
        // The control that had the focus when the page above this entry was pushed.
        QPointer<QWidget> opener;
    };
    void removeTop(std::any result);
    void focusPage(QWidget *page);
    void reclaimFocus();
    bool ownsInput(QObject *receiver) const;

    std::vector<Entry> _entries;
};

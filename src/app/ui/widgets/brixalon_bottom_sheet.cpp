/*
 * Shows content in a card pinned to the bottom edge of a window and hands back a value of any
 * type. closeWith fills a shared slot and then finishes with a code; showBottomSheet, which took
 * its own handle to that slot before opening, resumes on the outcome and moves the value out.
 */
#include "ui/widgets/brixalon_bottom_sheet.h"

#include "ui/widgets/brixalon_card.h"

#include <QVBoxLayout>

namespace {
constexpr int kMaxSheetWidth = 640;
constexpr int kClosedWithValue = 1;
} // namespace

BrixalonBottomSheet::BrixalonBottomSheet(QWidget *window, QWidget *content) : BrixalonModalOverlay(window)
{
    card()->setBottomCornersRounded(false);
    auto *layout = new QVBoxLayout(card());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

BrixalonBottomSheet *BrixalonBottomSheet::of(const QWidget *widget)
{
    // The search starts at the parent, so a sheet passed in does not find itself.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *sheet = qobject_cast<BrixalonBottomSheet *>(w))
            return sheet;
    return nullptr;
}

BrixalonBottomSheet *BrixalonBottomSheet::openOn(QWidget *window)
{
    return qobject_cast<BrixalonBottomSheet *>(BrixalonModalOverlay::openOn(window));
}

// The value goes into the slot before finish, because the waiting coroutine reads it as soon as it
// sees the code.
void BrixalonBottomSheet::closeWith(std::any value)
{
    *_value = std::move(value);
    finish(kClosedWithValue);
}

QRect BrixalonBottomSheet::cardGeometry() const
{
    // In a window 1000 wide and 800 high the sheet is 640 wide at x = 180 and at most 720 high.
    const int w = std::min(width(), kMaxSheetWidth);
    QLayout *layout = card()->layout();
    const int wanted = layout->hasHeightForWidth() ? layout->heightForWidth(w) : layout->sizeHint().height();
    const int h = std::min(wanted, height() * 9 / 10);
    return {(width() - w) / 2, height() - h, w, h};
}

QCoro::Task<std::any> showBottomSheet(QWidget *context, QWidget *content, bool dismissible, std::function<void()> onCloseRequest)
{
    auto *sheet = new BrixalonBottomSheet(context->window(), content);
    sheet->setDismissible(dismissible);
    sheet->setCloseRequestHook(std::move(onCloseRequest));
    const std::shared_ptr<std::any> value = sheet->valueSlot();
    const PendingResult<int> outcome = sheet->outcome();
    sheet->open();
    // The sheet may be gone when this resumes; its value is not.
    if (co_await outcome == kClosedWithValue)
        co_return std::move(*value);
    co_return std::any();
}

#pragma once

#include "ui/widgets/brixalon_modal_overlay.h"

#include <QCoroTask>

#include <any>
#include <memory>

// A modal sheet that rises from the bottom edge of the window of `context`: white, top
// corners rounded 8, bottom corners square, no drag handle, at most 640 px wide and 90 %
// of the window's height. The sheet owns `content`. Completes with the value that the
// content passed to `BrixalonBottomSheet::closeWith`, or an empty value when the sheet
// was dismissed (barrier click, Escape).
//
//   // inside the content:  BrixalonBottomSheet::of(this)->closeWith(QuantityChoice{...});
// A sheet that is not `dismissible` stays on a barrier click or Escape; `onCloseRequest`
// runs on each such request (to ask, then `closeWith` or `finish`).
QCoro::Task<std::any> showBottomSheet(QWidget *context, QWidget *content, bool dismissible = true,
                                      std::function<void()> onCloseRequest = {});

class BrixalonBottomSheet : public BrixalonModalOverlay {
    Q_OBJECT
public:
    BrixalonBottomSheet(QWidget *window, QWidget *content);

    // The sheet that shows `widget`, or nullptr.
    static BrixalonBottomSheet *of(const QWidget *widget);
    // The open sheet over `window`, if any.
    static BrixalonBottomSheet *openOn(QWidget *window);

    void closeWith(std::any value);
    // Where closeWith stores its value; shared so it outlives the sheet.
    std::shared_ptr<std::any> valueSlot() const { return _value; }

protected:
    QRect cardGeometry() const override;

private:
    std::shared_ptr<std::any> _value = std::make_shared<std::any>();
};

#pragma once

#include "ui/widgets/brixalon_modal_overlay.h"

// A modal card with a spinner and `message` over the window; no close request closes it,
// only `finish`. Its message label is "busyMessage".
class BrixalonBusyOverlay : public BrixalonModalOverlay {
    Q_OBJECT
public:
    BrixalonBusyOverlay(QWidget *window, const QString &message);

protected:
    QRect cardGeometry() const override;
};

#pragma once

#include "ui/widgets/brixalon_enterprise_icon.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

// The panel of an empty or failed list: icon tile, title, message and, only when both
// `actionLabel` and `onAction` are given, a filled button with the sync icon.
class AppEmptyState : public QWidget {
    Q_OBJECT
public:
    AppEmptyState(BrixalonEnterpriseIcon *icon, const QString &title, const QString &message,
                  std::optional<QString> actionLabel = std::nullopt, std::function<void()> onAction = {},
                  QWidget *parent = nullptr);

    // The action button, or nullptr when the panel has none.
    QPushButton *actionButton() const { return _action; }

private:
    QPushButton *_action = nullptr;
};

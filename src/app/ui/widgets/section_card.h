#pragma once

#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_enterprise_icon.h"

#include <optional>

class QLabel;

// A card holding a header row (icon tile, title, optional subtitle, optional trailing
// view) and, 12 px below it, `child`. The card takes ownership of the given widgets.
class SectionCard : public BrixalonCard {
    Q_OBJECT
public:
    SectionCard(const QString &title, BrixalonEnterpriseIcon *icon, QWidget *child,
                std::optional<QString> subtitle = std::nullopt, QWidget *trailing = nullptr, int padding = 16,
                QWidget *parent = nullptr);

    QLabel *titleLabel() const { return _title; }
    QLabel *subtitleLabel() const { return _subtitle; }

private:
    QLabel *_title;
    QLabel *_subtitle = nullptr;
};

// The rounded square behind an icon: `edge` px, radius 8, primary container at 65 %;
// icons without their own colour are drawn in the primary colour.
class BrixalonIconTile : public QWidget {
    Q_OBJECT
public:
    BrixalonIconTile(BrixalonEnterpriseIcon *icon, int edge, QColor fill, std::optional<QColor> border = std::nullopt,
                     QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _fill;
    std::optional<QColor> _border;
};

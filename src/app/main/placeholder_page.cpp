/*
 * Shows the application's title in large bold type, centred on a background the page fills itself,
 * with a layout that keeps it centred on resizing.
 */
#include "main/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(QWidget *parent) : QWidget(parent)
{
    setObjectName("placeholderPage");
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("BRIXALON Ventas"), this);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPointSize(22);
    f.setBold(true);
    label->setFont(f);
    layout->addWidget(label);
}

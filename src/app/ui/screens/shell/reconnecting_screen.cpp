/*
 * Builds one fixed column, centred in the window, out of a tile, a title, a detail line, a
 * progress bar and a button. The constructor does all the work, and no text changes afterwards.
 * Nothing here starts or follows the sign-in: the only way out is the button, which runs the
 * callback given by the creator.
 */
#include "ui/screens/shell/reconnecting_screen.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/text_label.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

QString ReconnectingScreen::detailText(const QString &serverUrl)
{
    // Without an address the sentence leaves the server out, so it never ends in "para .".
    if (serverUrl.isEmpty())
        return QStringLiteral("Usando los datos de acceso guardados en este dispositivo.");
    return QStringLiteral("Usando los datos de acceso guardados para ") + serverUrl + QStringLiteral(".");
}

ReconnectingScreen::ReconnectingScreen(const QString &serverUrl, std::function<void()> onChangeCredentials, QWidget *parent)
    : QWidget(parent), _serverUrl(serverUrl)
{
    const auto &t = brixalonTheme();
    setObjectName(QStringLiteral("ReconnectingScreen"));
    setAutoFillBackground(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto *column = new QWidget(this);
    column->setMaximumWidth(420);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column alone has a stretch factor, so it takes the width first; past its 420 px maximum
    // the two side stretches share the rest. A window 800 px wide leaves 752 inside the margins:
    // 420 for the column and 166 on each side.
    auto *row = new QHBoxLayout;
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A theme may leave primaryContainer unset; an invalid colour would not give the tile a usable
    // fill, so primary stands in.
    const QColor fill = t.colors.primaryContainer.isValid() ? t.colors.primaryContainer : t.colors.primary;
    auto *tile = new BrixalonIconTile(new BrixalonEnterpriseIcon(BrixalonIconKind::connection, 38, t.colors.primary), 76, fill,
                                      std::nullopt, column);
    layout->addWidget(tile, 0, Qt::AlignHCenter);
    layout->addSpacing(22);

    auto *title = new QLabel(QStringLiteral("Reconectando con BRIXALON"), column);
    title->setObjectName(QStringLiteral("reconnectingTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setFont(t.fontFor({t.text.titleLarge.pixelSize, 800}));
    layout->addWidget(title);
    layout->addSpacing(10);

    auto *detail = new QLabel(detailText(serverUrl), column);
    detail->setObjectName(QStringLiteral("reconnectingDetail"));
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    setTextTone(detail, TextTone::muted);
    layout->addWidget(detail);
    layout->addSpacing(24);

    auto *progress = new QProgressBar(column);
    // Equal limits put a QProgressBar in its busy mode, which fits a wait of unknown length.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    progress->setMinimumWidth(280);
    layout->addWidget(progress);
    layout->addSpacing(18);

    _change = makeBrixalonButton(BrixalonButtonStyle::text, QStringLiteral("Cambiar datos de acceso"), std::nullopt, column);
    layout->addWidget(_change, 0, Qt::AlignHCenter);
    // The lambda keeps its own copy of the callback, since the parameter is gone once the
    // constructor returns. An empty callback is allowed and makes the click do nothing.
    connect(_change, &QPushButton::clicked, this, [onChangeCredentials] {
        if (onChangeCredentials)
            onChangeCredentials();
    });
}

/*
 * Shows the installed version beside a reload icon and a search button, in a plain frame with the
 * style's standard icons. The full text is composed once in the constructor, and every resize
 * derives a two-line form of it for the label. _versionText itself stays whole, so versionText()
 * returns the uncut text whatever the label shows.
 */
#include "ui/widgets/app_update_settings_card.h"

#include "ui/widgets/app_update_coordinator.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

AppUpdateSettingsCard::AppUpdateSettingsCard(AppUpdateConfig config, QWidget *parent)
    : QFrame(parent), _config(std::move(config))
{
    setObjectName(QStringLiteral("appUpdateSettingsCard"));
    setFrameShape(QFrame::StyledPanel);

    // The function is tested before the call, as an unset one would throw. Without a result the
    // text is the display name alone, with no empty brackets after it.
    const std::optional<PackageInfo> info = _config.packageInfo ? _config.packageInfo() : std::nullopt;
    _versionText = info ? QStringLiteral("%1 %2 (%3)").arg(_config.displayName, info->version, info->buildNumber)
                        : _config.displayName;

    auto *layout = new QHBoxLayout(this);
    auto *tile = new QLabel(this);
    tile->setObjectName(QStringLiteral("appUpdateTile"));
    tile->setFixedSize(42, 42);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(24, 24));
    tile->setStyleSheet(QStringLiteral("border-radius: 8px;"));
    layout->addWidget(tile, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Versión de la aplicación"), this);
    title->setObjectName(QStringLiteral("appUpdateCardTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    _versionLabel = new QLabel(_versionText, this);
    _versionLabel->setObjectName(QStringLiteral("appUpdateCardVersion"));
    _versionLabel->setWordWrap(true);
    _versionLabel->setTextFormat(Qt::PlainText);
    // Caps the label at two lines plus 2 px: a line spacing of 16 gives 34. Until the first resize
    // the label still holds the full text, which could wrap further.
    _versionLabel->setMaximumHeight(_versionLabel->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(title);
    texts->addWidget(_versionLabel);
    layout->addLayout(texts, 1);

    _searchButton = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("Buscar"), this);
    _searchButton->setObjectName(QStringLiteral("appUpdateSearch"));
    layout->addWidget(_searchButton, 0, Qt::AlignVCenter);
    connect(_searchButton, &QPushButton::clicked, this, [this] {
        // checkAndPrompt shows every failure itself, so the task may run unawaited.
        AppUpdateCoordinator::checkAndPrompt(this, _config, false);
    });
}

void AppUpdateSettingsCard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    _elide();
}

// Keeps the version line to two lines, the second cut with an ellipsis.
void AppUpdateSettingsCard::_elide()
{
    const int width = _versionLabel->width();
    // Without a positive width there is nothing to break lines against, so the label keeps its
    // present text.
    if (width <= 0)
        return;
    const QFontMetrics metrics(_versionLabel->font());
    QTextLayout layout(_versionText, _versionLabel->font());
    layout.beginLayout();
    QString shown;
    for (int line = 0; line < 2; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        // The line's length is known only after its width is set, so textStart and textLength are
        // read below this call.
        textLine.setLineWidth(width);
        const QString part = _versionText.mid(textLine.textStart(), textLine.textLength());
        // The test tells a second line that ends the text from one that leaves a rest. With 50
        // characters and a second line starting at 30, a length of 20 reaches the end and is shown
        // as it is; a length of 15 stops at 45, so the text from 30 on is elided to the width.
        if (line == 1 && textLine.textStart() + textLine.textLength() < _versionText.size())
            shown += metrics.elidedText(_versionText.mid(textLine.textStart()), Qt::ElideRight, width);
        else
            shown += part;
    }
    layout.endLayout();
    // The two parts are joined without a line break, which leaves the break to the label's own
    // word wrap.
    _versionLabel->setText(shown);
}

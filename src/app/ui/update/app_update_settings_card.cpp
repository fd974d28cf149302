/*
 * Builds a row of icon tile, version text and search button, and refits the version text to two
 * lines at each resize. The constructor composes the full text once, and _elide cuts from that
 * copy instead of from the label, so a card that widens again regains the words it had lost. The
 * button starts the coordinator's check with the stored config.
 */
#include "ui/update/app_update_settings_card.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/update/app_update_coordinator.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/text_label.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

AppUpdateSettingsCard::AppUpdateSettingsCard(AppUpdateConfig config, QWidget *parent)
    : BrixalonCard(parent), _config(std::move(config))
{
    const auto &theme = brixalonTheme();
    setObjectName(QStringLiteral("appUpdateSettingsCard"));

    // Both an unset packageInfo and one that returns nothing leave just the display name. With the
    // name "App", version "1.2.0" and build "7" the text is "App 1.2.0 (7)".
    const std::optional<PackageInfo> info = _config.packageInfo ? _config.packageInfo() : std::nullopt;
    _versionText = info ? QStringLiteral("%1 %2 (%3)").arg(_config.displayName, info->version, info->buildNumber)
                        : _config.displayName;

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    QColor tileFill = theme.colors.primaryContainer;
    tileFill.setAlphaF(0.65);
    auto *tile = new BrixalonIconTile(new BrixalonEnterpriseIcon(BrixalonIconKind::sync, 22), 42, tileFill, std::nullopt, this);
    tile->setObjectName(QStringLiteral("appUpdateTile"));
    layout->addWidget(tile, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *title = new QLabel(QStringLiteral("Versión de la aplicación"), this);
    title->setObjectName(QStringLiteral("appUpdateCardTitle"));
    title->setFont(theme.fontFor({theme.text.titleMedium.pixelSize, 700}));
    _versionLabel = new QLabel(_versionText, this);
    _versionLabel->setObjectName(QStringLiteral("appUpdateCardVersion"));
    _versionLabel->setWordWrap(true);
    // Plain text keeps a name with markup characters literal, as _elide measures the raw
    // characters.
    _versionLabel->setTextFormat(Qt::PlainText);
    _versionLabel->setFont(theme.fontFor(theme.text.bodySmall));
    setTextTone(_versionLabel, TextTone::muted);
    // The ignored width hint keeps a long version text from widening the card; the label takes
    // what the row leaves it.
    _versionLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _versionLabel->setMaximumHeight(_versionLabel->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(title);
    texts->addWidget(_versionLabel);
    layout->addLayout(texts, 1);

    _searchButton = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Buscar"), BrixalonIconKind::sync, this);
    _searchButton->setObjectName(QStringLiteral("appUpdateSearch"));
    layout->addWidget(_searchButton, 0, Qt::AlignVCenter);
    connect(_searchButton, &QPushButton::clicked, this, [this] {
        // checkAndPrompt shows every failure itself, so the task may run unawaited.
        AppUpdateCoordinator::checkAndPrompt(this, _config, false);
    });
}

void AppUpdateSettingsCard::resizeEvent(QResizeEvent *event)
{
    BrixalonCard::resizeEvent(event);
    _elide();
}

// Keeps the version line to two lines, the second cut with an ellipsis.
void AppUpdateSettingsCard::_elide()
{
    const int width = _versionLabel->width();
    if (width <= 0)
        return;
    const QFontMetrics metrics(_versionLabel->font());
    QTextLayout layout(_versionText, _versionLabel->font());
    layout.beginLayout();
    QString shown;
    // The width must be set on a line before the next createLine, since it decides where the next
    // line starts. A text that fits on one line ends the loop at the second createLine, which is
    // invalid.
    for (int line = 0; line < 2; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(width);
        const QString part = _versionText.mid(textLine.textStart(), textLine.textLength());
        // The second line gets all the remaining text, not just the part that fits, or there would
        // be nothing to cut and no ellipsis. With 40 characters and a second line covering 18 to
        // 34, 18 + 17 = 35 is below 40, so everything from 18 on goes to elidedText.
        if (line == 1 && textLine.textStart() + textLine.textLength() < _versionText.size())
            shown += metrics.elidedText(_versionText.mid(textLine.textStart()), Qt::ElideRight, width);
        else
            shown += part;
    }
    layout.endLayout();
    _versionLabel->setText(shown);
}

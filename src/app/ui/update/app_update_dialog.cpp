/*
 * Shows a new release, downloads its installer and starts it. The state lives in a few members,
 * chiefly _progress, _installing, _installerStarted, _installerPath and _errorText; the code
 * changes them and then calls _redraw, which sets texts, bars and buttons from them. The main
 * button runs _downloadAndInstall, which goes on to _install by itself, or _install alone when an
 * installer is already at hand. busy and canClose read the same state to refuse a second start or
 * an early closing.
 */
#include "ui/update/app_update_dialog.h"

#include "services/update/app_update_exception.h"
#include "services/update/app_update_service.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/text_label.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Least width of the dialog and, less both margins, the width at which the body text is measured:
// 440 - 2 * 24 = 392.
constexpr int kDialogWidth = 440;
constexpr int kSideMargin = 24;
// Taller texts scroll inside the dialog.
constexpr int kMaxBodyHeight = 320;

// Rounds down, so 100 appears only once the download is complete: 0.999 still gives 99.
int wholePercent(double fraction) { return int(std::floor(fraction * 100.0)); }

QIcon mainButtonIcon(BrixalonIconKind kind)
{
    // The gap to the label travels with the icon, as on every themed button.
    return brixalonIcon(kind, 18, brixalonTheme().colors.onPrimary, 8);
}

} // namespace

AppUpdateDialog::AppUpdateDialog(AppUpdateConfig config, AppUpdateRelease release, QWidget *parent)
    : QDialog(parent), _config(std::move(config)), _release(std::move(release))
{
    const auto &colors = brixalonTheme().colors;
    setObjectName(QStringLiteral("appUpdateDialog"));
    setModal(true);
    setMinimumWidth(kDialogWidth);
    setMaximumWidth(460);
    setWindowTitle(QStringLiteral("Actualización"));
    // The selector is the object name set above, so the background stays on the dialog and does
    // not spread to its child widgets.
    setStyleSheet(QStringLiteral("#appUpdateDialog { background: %1; }").arg(colors.surface.name()));
    // A mandatory release gets no close button; canClose refuses the other ways out, such as
    // Escape.
    if (_release.mandatory)
        setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSideMargin, 24, kSideMargin, 16);
    layout->setSpacing(16);

    // The builders create the widgets that the connections and _redraw use, so both have to come
    // after them.
    layout->addWidget(_buildHeader());
    layout->addWidget(_buildBody(), 1);
    layout->addWidget(_buildStatus());
    layout->addWidget(_buildButtons());

    connect(_laterButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(_mainButton, &QPushButton::clicked, this, &AppUpdateDialog::_mainPressed);
    _redraw();
}

// The icon and "Versión nueva: …".
QWidget *AppUpdateDialog::_buildHeader()
{
    const auto &theme = brixalonTheme();
    auto *row = new QWidget(this);
    auto *header = new QHBoxLayout(row);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);
    auto *icon = new BrixalonEnterpriseIcon(BrixalonIconKind::sync, 28, theme.colors.primary, std::nullopt, this);
    icon->setObjectName(QStringLiteral("appUpdateIcon"));
    auto *title = new QLabel(QStringLiteral("Versión nueva: ") + _release.versionName, this);
    title->setObjectName(QStringLiteral("appUpdateTitle"));
    title->setWordWrap(true);
    title->setFont(theme.fontFor(theme.text.dialogTitle));
    header->addWidget(icon, 0, Qt::AlignVCenter);
    header->addWidget(title, 1);
    return row;
}

// What the release is and what changed, scrolled when long.
QScrollArea *AppUpdateDialog::_buildBody()
{
    const auto &theme = brixalonTheme();
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(6);
    const QString text =
        _release.mandatory
            ? QStringLiteral("Esta versión de %1 es necesaria para seguir trabajando con el sistema.").arg(_release.name)
            : QStringLiteral("Hay una versión nueva de %1. Toque «Actualizar»: se descarga y se instala "
                             "sola, y el programa se vuelve a abrir.")
                  .arg(_release.name);
    auto *textLabel = makeTextLabel(text, theme.text.bodyMedium, TextTone::muted, {}, body);
    textLabel->setObjectName(QStringLiteral("appUpdateText"));
    bodyLayout->addWidget(textLabel);
    // Notes made of blanks alone count as none, and the heading is then left out too.
    const QString notes = _release.releaseNotes.trimmed();
    if (!notes.isEmpty()) {
        bodyLayout->addSpacing(8);
        auto *heading = makeTextLabel(QStringLiteral("QUÉ CAMBIÓ"), {theme.text.labelMedium.pixelSize, 700}, TextTone::normal, {},
                                      body);
        heading->setObjectName(QStringLiteral("appUpdateNotesHeading"));
        bodyLayout->addWidget(heading);
        auto *notesLabel = makeTextLabel(notes, theme.text.bodyMedium, TextTone::muted, {}, body);
        notesLabel->setObjectName(QStringLiteral("appUpdateNotes"));
        bodyLayout->addWidget(notesLabel);
    }
    auto *bodyArea = new QScrollArea(this);
    bodyArea->setWidgetResizable(true);
    bodyArea->setFrameShape(QFrame::NoFrame);
    bodyArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area takes ownership of body, which was created without a parent.
    bodyArea->setWidget(body);
    // The texts show whole unless they are long; the area does not shrink them to a few lines.
    const int bodyWidth = kDialogWidth - 2 * kSideMargin;
    // Wrapped text has a height that depends on its width, so it is measured at the dialog's inner
    // width; the plain size hint serves only a layout without such text.
    const int bodyHeight = bodyLayout->hasHeightForWidth() ? bodyLayout->totalHeightForWidth(bodyWidth)
                                                           : body->sizeHint().height();
    // A body of 200 px gets 200 and shows whole; one of 500 px gets 320 and scrolls.
    bodyArea->setMinimumHeight(std::min(bodyHeight, kMaxBodyHeight));
    return bodyArea;
}

// Size, download and install progress, and the error line.
QScrollArea *AppUpdateDialog::_buildStatus()
{
    const auto &theme = brixalonTheme();
    auto *status = new QWidget;
    auto *statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    _sizeLabel = makeTextLabel(QString(), theme.text.bodySmall, TextTone::muted, {}, status);
    _sizeLabel->setObjectName(QStringLiteral("appUpdateSize"));
    _downloadBar = new QProgressBar(status);
    _downloadBar->setObjectName(QStringLiteral("appUpdateDownloadBar"));
    // Thousandths of the download, so a fraction of 0.42 becomes the value 420.
    _downloadBar->setRange(0, 1000);
    _downloadBar->setTextVisible(false);
    _downloadLabel = makeTextLabel(QString(), theme.text.bodySmall, TextTone::muted, {}, status);
    _downloadLabel->setObjectName(QStringLiteral("appUpdateDownloadText"));
    _installBar = new QProgressBar(status);
    _installBar->setObjectName(QStringLiteral("appUpdateInstallBar"));
    // An empty range makes Qt show a moving busy bar, as no progress is reported during the
    // installation.
    _installBar->setRange(0, 0);
    _installBar->setTextVisible(false);
    _installLabel = makeTextLabel(QStringLiteral("Instalando: el programa se cierra, se actualiza y se vuelve a abrir solo."),
                                  theme.text.bodySmall, TextTone::muted, {}, status);
    _installLabel->setObjectName(QStringLiteral("appUpdateInstallText"));
    _errorLabel = makeTextLabel(QString(), {theme.text.bodySmall.pixelSize, 600}, TextTone::error, {}, status);
    _errorLabel->setObjectName(QStringLiteral("appUpdateError"));
    for (QWidget *w :
         std::initializer_list<QWidget *>{_sizeLabel, _downloadBar, _downloadLabel, _installBar, _installLabel, _errorLabel})
        statusLayout->addWidget(w);
    _statusArea = new QScrollArea(this);
    _statusArea->setWidgetResizable(true);
    _statusArea->setFrameShape(QFrame::NoFrame);
    _statusArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _statusArea->setWidget(status);
    // The area may shrink below its size hint but not grow past it, which leaves spare height to
    // the body.
    _statusArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Caps the status at 30 % of the parent window's height, 240 px for a window of 800. It is
    // worked out once, here, and does not follow a later resize; without a parent there is no cap.
    if (parentWidget())
        _statusArea->setMaximumHeight(int(parentWidget()->window()->height() * 0.3));
    return _statusArea;
}

// "Más tarde" and the main button.
QWidget *AppUpdateDialog::_buildButtons()
{
    auto *row = new QWidget(this);
    auto *buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _laterButton = makeBrixalonButton(BrixalonButtonStyle::text, QStringLiteral("Más tarde"), std::nullopt, this);
    _laterButton->setObjectName(QStringLiteral("appUpdateLater"));
    // Otherwise this button would become the default one when focused and take the Enter key from
    // the main button.
    _laterButton->setAutoDefault(false);
    _mainButton = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Actualizar"), BrixalonIconKind::sync, this);
    _mainButton->setObjectName(QStringLiteral("appUpdateMain"));
    _mainButton->setDefault(true);
    buttons->addWidget(_laterButton);
    buttons->addWidget(_mainButton);
    return row;
}

// Busy from the start of the download until a failure. After a successful start of the installer
// it stays busy, since nothing here clears _installerStarted.
bool AppUpdateDialog::busy() const { return _progress.has_value() || _installing || _installerStarted; }

// For a mandatory release this is false in every state, so the user cannot dismiss the dialog.
bool AppUpdateDialog::canClose() const { return !_release.mandatory && !busy(); }

// Reached by "Más tarde" and by Escape; while closing is refused the call does nothing.
void AppUpdateDialog::reject()
{
    if (canClose())
        QDialog::reject();
}

// Closing the window arrives here instead of at reject, so the same condition is tested again.
void AppUpdateDialog::closeEvent(QCloseEvent *event)
{
    if (canClose())
        QDialog::closeEvent(event);
    else
        event->ignore();
}

// Below 1 MiB the size is rounded to whole KB, above it to one decimal in MB: 1536 bytes give "2
// KB" and 5500000 bytes give "5.2 MB".
QString AppUpdateDialog::_formatBytes(qint64 bytes)
{
    if (bytes < 1048576)
        return QString::number(qint64(std::llround(double(bytes) / 1024.0))) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// Sets every changing widget from the current state, whatever was shown before, so callers need
// not know which parts their change affects. Call it after each change of state.
void AppUpdateDialog::_redraw()
{
    ++_redraws;
    const bool isBusy = busy();
    // A size of zero or less is not shown, and during work the progress text takes this line's
    // place.
    _sizeLabel->setVisible(_release.fileSize > 0 && !isBusy);
    _sizeLabel->setText(QStringLiteral("Descarga de ") + _formatBytes(_release.fileSize));

    _downloadBar->setVisible(_progress.has_value());
    _downloadLabel->setVisible(_progress.has_value());
    if (_progress) {
        _downloadBar->setValue(int(std::round(*_progress * 1000)));
        // The no-break space keeps the number and its percent sign on one line.
        const QString percent = QString::number(wholePercent(*_progress)) + QChar(0x00A0) + QLatin1Char('%');
        _downloadLabel->setText(
            _retrying
                ? QStringLiteral("Se cortó la conexión: sigue donde quedó (") + percent + QStringLiteral(")") + QChar(0x2026)
                : QStringLiteral("Descargando ") + percent + QStringLiteral(" de ") + _formatBytes(_release.fileSize));
    }
    const bool installShown = _installing || _installerStarted;
    _installBar->setVisible(installShown);
    _installLabel->setVisible(installShown);
    _errorLabel->setVisible(_errorText.has_value());
    _errorLabel->setText(_errorText.value_or(QString()));

    _laterButton->setVisible(!_release.mandatory && !isBusy);
    // A downloaded installer is kept after a failed start, and the button then offers to install
    // without downloading again.
    if (_installerPath) {
        _mainButton->setText(QStringLiteral("Instalar"));
        _mainButton->setIcon(mainButtonIcon(BrixalonIconKind::download));
    } else {
        _mainButton->setText(QStringLiteral("Actualizar"));
        _mainButton->setIcon(mainButtonIcon(BrixalonIconKind::sync));
    }
    _mainButton->setEnabled(!isBusy);
}

// Reports within the same whole percent are dropped to spare redraws: after 0.421 a 0.427 changes
// nothing. While _retrying is set each report passes, so the first one after a retry replaces the
// message about the lost connection.
void AppUpdateDialog::onProgress(double fraction)
{
    if (!_retrying && wholePercent(fraction) == wholePercent(_progress.value_or(0.0)))
        return;
    _progress = fraction;
    _retrying = false;
    _redraw();
}

// The last fraction stays in _progress, so the message shows the percentage at which the download
// was cut off.
void AppUpdateDialog::onRetry(int)
{
    _retrying = true;
    _redraw();
}

// A QCoro task starts at once and goes on after its returned object is dropped, so the click
// handler does not wait for it.
void AppUpdateDialog::_mainPressed()
{
    if (busy())
        return;
    // Both tasks catch every failure themselves.
    if (_installerPath)
        _install();
    else
        _downloadAndInstall();
}

QCoro::Task<> AppUpdateDialog::_downloadAndInstall()
{
    // The dialog can be destroyed while the download is awaited. No member may be touched after
    // the co_await until this pointer has been checked.
    QPointer<AppUpdateDialog> self(this);
    _errorText.reset();
    // Set before the first suspension: busy is true from here on, so a second press is refused and
    // the dialog cannot be dismissed.
    _progress = 0.0;
    _retrying = false;
    _redraw();
    // The service calls these two during the download; the guarded pointer turns a call for a
    // destroyed dialog into nothing.
    auto progress = [self](double fraction) {
        if (self)
            self->onProgress(fraction);
    };
    auto retry = [self](int n) {
        if (self)
            self->onRetry(n);
    };
    QString path;
    std::optional<QString> failure;
    try {
        path = co_await AppUpdateService::download(_config, _release, progress, retry);
    } catch (const AppUpdateException &error) {
        failure = error.message;
    } catch (...) {
        failure = QStringLiteral("No fue posible descargar la actualización. Revise la conexión e intente de nuevo.");
    }
    if (!self)
        co_return;
    // Ends the download state on success and on failure alike; otherwise busy would stay true and
    // the button disabled.
    _progress.reset();
    _retrying = false;
    if (failure) {
        _errorText = failure;
        _redraw();
        co_return;
    }
    // Kept in the dialog, not just in this coroutine, so that a later press can repeat the
    // installation alone.
    _installerPath = path;
    _redraw();
    co_await _install();
}

QCoro::Task<> AppUpdateDialog::_install()
{
    // Tests the members one by one and guards against a missing installer as well as a second
    // start.
    if (!_installerPath || _installing || _installerStarted)
        co_return;
    QPointer<AppUpdateDialog> self(this);
    _installing = true;
    _errorText.reset();
    _redraw();
    std::optional<QString> failure;
    bool tampered = false;
    try {
        co_await AppUpdateService::install(_config, *_installerPath, _release.sha256);
    } catch (const InstallerIntegrityException &error) {
        // Only a failed integrity check discards the file, so the next press downloads it anew.
        // After other failures the path stays and the next press tries the same installer again.
        tampered = true;
        failure = error.message;
    } catch (...) {
        failure = QStringLiteral("Windows no pudo abrir el instalador. Inténtalo nuevamente.");
    }
    if (!self)
        co_return;
    _installing = false;
    if (failure) {
        if (tampered)
            _installerPath.reset();
        _errorText = failure;
    } else {
        // Set only when the service reported no failure; the install bar stays visible and both
        // buttons stay out of use from here on.
        _installerStarted = true;
    }
    _redraw();
}

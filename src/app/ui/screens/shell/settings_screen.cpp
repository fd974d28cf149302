/*
 * Shows the state of the sales session and offers the actions that change it. Data flows one way:
 * the constructor builds the cards, then rebuild() copies the session's values into them, once at
 * the start and again at each `changed` signal. The buttons start coroutines that hand a session
 * call to `_tasks` and go on to their success step only when it reports true. Those coroutines
 * never write to the banner, the rows or the figures; these follow the session. Widgets are found
 * again by object name, built from a prefix and the visible label.
 */
#include "ui/screens/shell/settings_screen.h"

#include "state/sales_session_provider.h"
#include "ui/screens/shell/connection_check_button.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/update/app_update_settings_card.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/brixalon_modal_overlay.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/brixalon_tile_grid.h"
#include "ui/widgets/flow_row.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/screen_tasks.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/text_elide.h"
#include "ui/widgets/text_label.h"

#include <QCoroSignal>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace {
constexpr int kMaxWidth = 840;
constexpr auto kSnack = std::chrono::seconds(4);
const QColor kOnline(0x18, 0x89, 0x18);
const QColor kOffline(0xE7, 0x65, 0x00);

// Makes an empty value cell; rebuild() fills it. The text wraps because addresses can be long, and
// it can be selected so that a user can copy it.
QLabel *valueLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// One label-value row of `_kv`: the label bold in a 158 px column, the value in the rest.
void addRow(QGridLayout *grid, const QString &label, QLabel *value)
{
    const auto &t = brixalonTheme();
    // The key takes its parent from the value, so `value` must already have one when it gets here.
    auto *key = new QLabel(label, value->parentWidget());
    key->setFont(t.fontFor({14, 700}));
    key->setFixedWidth(158);
    key->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // rowValue() finds the label by this name, so the visible text is also the key:
    // "value:Servidor" for the first row. Two rows with the same label could not be told apart.
    value->setObjectName(QStringLiteral("value:") + label);
    // Taking the grid's current row count appends, so rows appear in the order of the calls.
    const int row = grid->rowCount();
    grid->addWidget(key, row, 0, Qt::AlignTop);
    grid->addWidget(value, row, 1, Qt::AlignTop);
}

// Keeps a row from looking blank when the session has a value but it is empty.
QString orDash(const QString &value) { return value.isEmpty() ? QStringLiteral("-") : value; }

// A figure of the local copy: icon at the top, the value in extra-bold above the label.
class MiniMetric : public QWidget {
public:
    // The object name is how rebuild() and metricValue() reach the tile. The class has no
    // Q_OBJECT, so they search for a QWidget by name and cast, which holds as long as only
    // MiniMetric uses the "mini:" prefix.
    MiniMetric(const QString &label, BrixalonIconKind kind, QWidget *parent = nullptr)
        : QWidget(parent), _label(label), _kind(kind)
    {
        setObjectName(QStringLiteral("mini:") + label);
        setAccessibleName(label);
    }
    // The figure is painted by hand and no child label holds it, so the accessible name has to
    // carry it for screen readers, as in "Productos: 12". update() only schedules the repaint.
    void setValue(const QString &value)
    {
        _value = value;
        setAccessibleName(_label + QStringLiteral(": ") + value);
        update();
    }
    QString value() const { return _value; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &t = brixalonTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = t.colors.primaryContainer;
        fill.setAlphaF(0.28);
        p.setPen(QPen(t.colors.outlineVariant, 1));
        p.setBrush(fill);
        // Half a pixel inwards puts the 1 px outline on pixel centres, inside the widget; on the
        // bare rectangle half of it would be cut off at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const int pad = 12;
        p.drawPixmap(QPointF(pad, pad), brixalonIconPixmap(_kind, 18, t.colors.primary, devicePixelRatioF()));
        const QFont valueFont = t.fontFor({20, 800});
        const QFont labelFont = t.fontFor({12, 500});
        const QFontMetrics vm(valueFont);
        const QFontMetrics lm(labelFont);
        const int w = width() - 2 * pad;
        // Text is placed from the bottom up: the label rests on the lower padding and the value
        // sits right above it. In a tile 86 px high with a 15 px label line, the label starts at
        // 86 - 12 - 15 = 59, and the value ends there.
        const qreal labelTop = height() - pad - lm.height();
        const qreal valueTop = labelTop - vm.height();
        p.setFont(valueFont);
        p.setPen(t.colors.onSurface);
        p.drawText(QRectF(pad, valueTop, w, vm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   vm.elidedText(_value, Qt::ElideRight, w));
        p.setFont(labelFont);
        p.setPen(t.colors.onSurfaceVariant);
        p.drawText(QRectF(pad, labelTop, w, lm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   lm.elidedText(_label, Qt::ElideRight, w));
    }

private:
    QString _label;
    BrixalonIconKind _kind;
    QString _value = QStringLiteral("0");
};

// The status tile of the connection banner: a 42 x 42 square tinted with the status colour.
class StatusTile : public QWidget {
public:
    explicit StatusTile(QWidget *parent) : QWidget(parent) { setFixedSize(42, 42); }
    // Called by rebuild() at each session change; the icon and the colour come together so that
    // the tile never mixes two states.
    void set(BrixalonIconKind kind, QColor color)
    {
        _kind = kind;
        _color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIconTile(p, QRectF(rect()), 8, _kind, 22, _color, devicePixelRatioF());
    }

private:
    BrixalonIconKind _kind = BrixalonIconKind::online;
    QColor _color = kOnline;
};

// Waits for an upload already running (after a sign-in or an online check), which would
// make a new one return at once, then sends whatever it left.
// An upload that is already running (after a sign-in or an online check) would make the
// upload call return at once: wait for it, then send whatever it left.
QCoro::Task<> uploadAfterRunningOne(SalesSessionProvider *session)
{
    co_await session->waitUntilOfflineUploadIdle();
    co_await session->syncPendingOfflineQuotations();
}

} // namespace

// A missing time and an invalid one both read "-". Others are converted to the device's time zone
// first, so 22:30 UTC shows as 00:30 of the next day at UTC+2.
QString SettingsScreen::_formatLastSync(const std::optional<QDateTime> &time)
{
    if (!time || !time->isValid())
        return QStringLiteral("-");
    return time->toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// Writes the shortest text that reads back as the same number and gives whole numbers a decimal
// part: 1 becomes "1.0", while 0.5 stays "0.5". Text with an exponent, such as "1e+20", and
// non-finite values are left alone, since ".0" after them would not be a number.
QString SettingsScreen::quantityText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// Reads what the user typed, with either decimal sign; none means it cannot be used as a quantity.
// The comma is always a decimal sign, never a thousands mark: " 2,5 " gives 2.5, but "1.234,5"
// turns into "1.234.5" and is refused.
std::optional<double> SettingsScreen::parseQuantity(const QString &text)
{
    QString normalised = text.trimmed();
    normalised.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = normalised.toDouble(&ok);
    if (!ok || !std::isfinite(value) || !(value > 0))
        return std::nullopt;
    return value;
}

// Expects a count of at least 1. The error is a separate paragraph and is dropped when it holds
// nothing but spaces.
QString SettingsScreen::unsentMessage(int count, const QString &lastError)
{
    QString text = count == 1
                       ? QStringLiteral("No se pudo enviar 1 cotización pendiente; sigue en la cola para el próximo intento.")
                       : QStringLiteral("No se pudieron enviar %1 cotizaciones pendientes; siguen en la cola para el "
                                        "próximo intento.")
                             .arg(count);
    if (!lastError.trimmed().isEmpty())
        text += QStringLiteral("\n\nÚltimo error: ") + lastError.trimmed();
    return text;
}

// The order matters: the build methods create the buttons and labels, so the connections and the
// first rebuild() can come only after them.
SettingsScreen::SettingsScreen(const AppStates &states, QWidget *parent) : QWidget(parent), _states(states)
{
    setObjectName(QStringLiteral("SettingsScreen"));
    setAutoFillBackground(true);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    _appBar = new BrixalonAppBar(QStringLiteral("Ajustes"), this);
    // Kept in a member because it is also the widget that gets the initial focus below.
    _checkButton = makeConnectionCheckButton(_states.session);
    _appBar->addAction(_checkButton);
    page->addWidget(_appBar);

    QWidget *columnWidget = addScrolledColumn(page, _appBar, {16, 20, 16, 28}, kMaxWidth).column;
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    _updateCard = new AppUpdateSettingsCard(_states.update, columnWidget);
    column->addWidget(_updateCard);

    column->addWidget(_buildBanner(columnWidget));
    column->addWidget(_buildConnectionCard(columnWidget));
    column->addWidget(_buildLocalDataCard(columnWidget));
    column->addWidget(_buildScannerCard(columnWidget));
    column->addStretch(1);

    // A slot cannot await, so launch() starts the coroutine and the click handler returns while
    // the action is still going on.
    connect(_logoutButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_logout()); });
    connect(_syncButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_syncMasterData()); });
    connect(_uploadButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_uploadPending()); });
    connect(_clearButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_clearLocalData()); });
    connect(_saveQtyButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_saveQty()); });
    // Enter in the quantity field does the same as "Guardar", with the same checks.
    connect(_qty->lineEdit(), &QLineEdit::returnPressed, this, [this] { ScreenTasks::launch(_saveQty()); });
    PageStack::setInitialFocus(this, _checkButton);
    // Failures show as they are: a BrixalonException's message or the failure's own text.
    _tasks.setWording(FailureWording{QString(), QString(), QString()});
    // With `this` as context the connection ends when the screen is destroyed. The direct call
    // that follows is needed because the signal tells of later changes, not of the present state.
    connect(_states.session, &SalesSessionProvider::changed, this, [this] { rebuild(); });
    rebuild();
}

QWidget *SettingsScreen::_buildBanner(QWidget *parent)
{
    const auto &t = brixalonTheme();
    auto *banner = new BrixalonCard(parent);
    _banner = banner;
    _banner->setObjectName(QStringLiteral("connectionBanner"));
    auto *bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(16, 14, 16, 14);
    bannerRow->setSpacing(14);
    // rebuild() casts this member back to StatusTile without a test, so no other kind of widget
    // may be put here.
    _bannerTile = new StatusTile(banner);
    bannerRow->addWidget(_bannerTile, 0, Qt::AlignTop);
    auto *bannerTexts = new QVBoxLayout;
    bannerTexts->setSpacing(3);
    _bannerTitle = new QLabel(banner);
    _bannerTitle->setFont(t.fontFor({15, 700}));
    _bannerText = new QLabel(banner);
    _bannerText->setWordWrap(true);
    // Ignored makes the layout disregard the text's own width. Otherwise a long session error
    // could push the banner wider, and the width used for eliding would depend on the text being
    // elided.
    _bannerText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The text is cut for one width, so each resize of the label has to cut it again; see
    // eventFilter().
    _bannerText->installEventFilter(this);
    setTextTone(_bannerText, TextTone::muted);
    bannerTexts->addWidget(_bannerTitle);
    bannerTexts->addWidget(_bannerText);
    bannerRow->addLayout(bannerTexts, 1);
    return banner;
}

QWidget *SettingsScreen::_buildConnectionCard(QWidget *parent)
{
    auto *connectionBody = new QWidget;
    auto *connectionColumn = new QVBoxLayout(connectionBody);
    connectionColumn->setContentsMargins(0, 0, 0, 0);
    connectionColumn->setSpacing(14);
    auto *rows = new QGridLayout;
    rows->setHorizontalSpacing(12);
    rows->setVerticalSpacing(10);
    rows->setColumnStretch(1, 1);
    _serverValue = valueLabel(connectionBody);
    _databaseValue = valueLabel(connectionBody);
    _userValue = valueLabel(connectionBody);
    _deviceValue = valueLabel(connectionBody);
    addRow(rows, QStringLiteral("Servidor"), _serverValue);
    addRow(rows, QStringLiteral("Base de datos"), _databaseValue);
    addRow(rows, QStringLiteral("Usuario"), _userValue);
    addRow(rows, QStringLiteral("Dispositivo"), _deviceValue);
    connectionColumn->addLayout(rows);
    _logoutButton = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Cerrar sesión"), BrixalonIconKind::logout,
                                       connectionBody);
    connectionColumn->addWidget(_logoutButton, 0, Qt::AlignLeft);
    return new SectionCard(QStringLiteral("Conexión"), new BrixalonEnterpriseIcon(BrixalonIconKind::connection, 19),
                           connectionBody, QStringLiteral("Servidor, base de datos y usuario activo."), nullptr, 16, parent);
}

QWidget *SettingsScreen::_buildLocalDataCard(QWidget *parent)
{
    auto *localBody = new QWidget;
    auto *localColumn = new QVBoxLayout(localBody);
    localColumn->setContentsMargins(0, 0, 0, 0);
    localColumn->setSpacing(14);
    // Four tiles fit in one row from 620 px up; below that, at 619 for example, they form two rows
    // of two.
    _metrics = new BrixalonTileGrid([](int width) { return width >= 620 ? 4 : 2; }, 86, 10, localBody);
    // These labels are lookup keys as well: rebuild() asks for the same four and uses the result
    // without a null test. A label renamed here must be renamed there, and in callers of
    // metricValue().
    _metrics->addTile(new MiniMetric(QStringLiteral("Productos"), BrixalonIconKind::products));
    _metrics->addTile(new MiniMetric(QStringLiteral("Clientes"), BrixalonIconKind::customers));
    _metrics->addTile(new MiniMetric(QStringLiteral("Listas"), BrixalonIconKind::price));
    _metrics->addTile(new MiniMetric(QStringLiteral("Pendientes"), BrixalonIconKind::pending));
    localColumn->addWidget(_metrics);
    auto *syncRows = new QGridLayout;
    syncRows->setHorizontalSpacing(12);
    syncRows->setColumnStretch(1, 1);
    _lastSyncValue = valueLabel(localBody);
    addRow(syncRows, QStringLiteral("Última sincronización"), _lastSyncValue);
    localColumn->addLayout(syncRows);
    _syncProgress = new QProgressBar(localBody);
    // A busy bar without percentage, as the session tells only whether a sync is running.
    // rebuild() shows and hides it.
    _syncProgress->setRange(0, 0);
    _syncProgress->setTextVisible(false);
    _syncProgress->setFixedHeight(4);
    localColumn->addWidget(_syncProgress);
    // Created without a parent; addLayout() below places it in the column. The buttons wrap onto
    // another line when the card is narrow.
    auto *buttons = new FlowRow(nullptr, 10);
    _syncButton = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Sincronizar datos"), BrixalonIconKind::download,
                                     localBody);
    _uploadButton = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Subir pendientes"),
                                       BrixalonIconKind::upload, localBody);
    _clearButton = makeBrixalonButton(BrixalonButtonStyle::text, QStringLiteral("Borrar datos locales"),
                                      BrixalonIconKind::delete_, localBody);
    buttons->addWidget(_syncButton);
    buttons->addWidget(_uploadButton);
    buttons->addWidget(_clearButton);
    localColumn->addLayout(buttons);
    return new SectionCard(QStringLiteral("Datos locales (sin conexión)"),
                           new BrixalonEnterpriseIcon(BrixalonIconKind::pending, 19), localBody,
                           QStringLiteral("Copia local del catálogo y cola de sincronización."), nullptr, 16, parent);
}

QWidget *SettingsScreen::_buildScannerCard(QWidget *parent)
{
    const auto &t = brixalonTheme();
    auto *scanBody = new QWidget;
    auto *scanRow = new QHBoxLayout(scanBody);
    scanRow->setContentsMargins(0, 0, 0, 0);
    scanRow->setSpacing(12);
    _qty = new BrixalonTextField(QStringLiteral("Cantidad por escaneo"), scanBody);
    _qty->setPrefixWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::add, 20, t.colors.onSurfaceVariant));
    // This only suggests a numeric keyboard on touch devices. It does not restrict what can be
    // typed, so parseQuantity() still checks the text.
    _qty->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The one place where the field is filled from the session. rebuild() leaves it alone, so a
    // session change does not wipe a quantity being typed.
    _qty->setText(quantityText(_states.session->qtyPerScan()));
    scanRow->addWidget(_qty, 1, Qt::AlignTop);
    _saveQtyButton = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Guardar"), BrixalonIconKind::save, scanBody);
    scanRow->addWidget(_saveQtyButton, 0, Qt::AlignTop);
    return new SectionCard(QStringLiteral("Escáner"), new BrixalonEnterpriseIcon(BrixalonIconKind::scan, 19), scanBody,
                           QStringLiteral("Cantidad agregada por cada lectura de producto."), nullptr, 16, parent);
}

QString SettingsScreen::bannerTitle() const { return _bannerTitle->text(); }

// Gives the whole message, not the label's text, which may have been cut to three lines.
QString SettingsScreen::bannerText() const { return _bannerFullText; }

// Empty both for an unknown label and for a row without text; a row filled by rebuild() shows at
// least "-".
QString SettingsScreen::rowValue(const QString &label) const
{
    auto *value = findChild<QLabel *>(QStringLiteral("value:") + label);
    return value ? value->text() : QString();
}

QString SettingsScreen::metricValue(const QString &label) const
{
    auto *tile = static_cast<MiniMetric *>(_metrics->findChild<QWidget *>(QStringLiteral("mini:") + label));
    return tile ? tile->value() : QString();
}

// Copies the whole session state into the widgets each time, without comparing with what was
// there, so it may be called at any moment after construction. It only reads the session.
void SettingsScreen::rebuild()
{
    const SalesSessionProvider &s = *_states.session;
    const bool online = s.isOnline();
    static_cast<StatusTile *>(_bannerTile)
        ->set(online ? BrixalonIconKind::online : BrixalonIconKind::offline, online ? kOnline : kOffline);
    _bannerTitle->setText(online ? QStringLiteral("Sincronización disponible") : QStringLiteral("Trabajo local disponible"));
    // Slightly darker than the tile's colour: darker(115) divides the brightness by 1.15.
    setTextColor(_bannerTitle, (online ? kOnline : kOffline).darker(115));
    // Being online wins over an old session error, which is shown only while offline. Without an
    // error the offline text explains what happens to local work.
    if (online)
        _bannerFullText = QStringLiteral("La app puede leer y actualizar datos con BRIXALON.");
    else if (s.lastSessionError())
        _bannerFullText = *s.lastSessionError();
    else
        _bannerFullText = QStringLiteral("Los datos guardados localmente se enviarán al reconectar.");
    elideBannerText();

    const auto &config = s.connectionConfig();
    _serverValue->setText(config ? orDash(config->baseUrl) : QStringLiteral("-"));
    if (!config)
        _databaseValue->setText(QStringLiteral("-"));
    else if (config->manualDb)
        _databaseValue->setText(orDash(config->db));
    else
        _databaseValue->setText(QStringLiteral("(automática)"));
    _userValue->setText(config ? orDash(config->login) : QStringLiteral("-"));
    _deviceValue->setText(orDash(s.deviceId()));

    const int pending = s.offlinePendingCount();
    auto mini = [this](const QString &label) {
        return static_cast<MiniMetric *>(_metrics->findChild<QWidget *>(QStringLiteral("mini:") + label));
    };
    mini(QStringLiteral("Productos"))->setValue(QString::number(s.offlineProducts().size()));
    mini(QStringLiteral("Clientes"))->setValue(QString::number(s.offlinePartners().size()));
    mini(QStringLiteral("Listas"))->setValue(QString::number(s.offlinePricelists().size()));
    mini(QStringLiteral("Pendientes"))->setValue(QString::number(pending));
    _lastSyncValue->setText(_formatLastSync(s.lastSync()));
    _syncProgress->setVisible(s.syncingMasterData());

    // Both are required: sync and upload stay disabled if either the session or its RPC client is
    // absent, even while online.
    const bool signedIn = s.session() && s.rpcClient();
    _syncButton->setEnabled(signedIn && online && !s.syncingMasterData());
    // Uploading also needs something in the queue, whereas a sync is blocked only while another
    // one runs.
    _uploadButton->setEnabled(signedIn && online && pending >= 1);
}

void SettingsScreen::elideBannerText()
{
    // Before the first layout the label may have no width, so one is estimated from the banner:
    // margins, tile and spacing take 32 + 42 + 14 = 88 px of the 100 subtracted. The minimum of
    // 120 covers a banner that has no size yet either, where the estimate would be -100.
    const int width = _bannerText->width() > 0 ? _bannerText->width() : _banner->width() - 100;
    _bannerText->setText(elideToLines(_bannerFullText, _bannerText->font(), std::max(120, width), 3));
    // The tooltip keeps the full message within reach when the label shows a shortened one.
    _bannerText->setToolTip(_bannerFullText);
}

bool SettingsScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _bannerText && event->type() == QEvent::Resize)
        elideBannerText();
    // The resize is only observed; passing it on lets the label handle it as usual.
    return QWidget::eventFilter(watched, event);
}

BrixalonModalOverlay *SettingsScreen::busyDialog() const { return static_cast<BrixalonModalOverlay *>(_tasks.busyOverlay()); }

QCoro::Task<> SettingsScreen::_syncMasterData()
{
    bool done = false;
    {
        // `busy` lives until the inner block ends, so the waiting state is over before the success
        // message appears. `done` is declared outside to survive that block.
        const auto busy = _tasks.busy(QStringLiteral("Sincronizando datos locales..."));
        done = co_await _tasks.run(_states.session->syncOfflineMasterData(), FailureStyle::dialog);
    }
    if (done)
        showSnack(this, QStringLiteral("Datos locales sincronizados."), kSnack);
}

QCoro::Task<> SettingsScreen::_uploadPending()
{
    SalesSessionProvider *session = _states.session;
    bool done = false;
    {
        const auto busy = _tasks.busy(QStringLiteral("Sincronizando pendientes..."));
        done = co_await _tasks.run(uploadAfterRunningOne(session), FailureStyle::dialog);
    }
    // Here the call itself failed and `_tasks` has dealt with it. A call that succeeds can still
    // leave quotations unsent, which is why the queue is examined next.
    if (!done)
        co_return;
    int unsent = 0;
    QString lastError;
    // Nothing is awaited inside the loop, so the queue is read in one go. With three own pending
    // records, of which the first and the third carry an error, `unsent` is 3 and `lastError` is
    // the third's.
    for (const auto &record : session->offlineQuotations()) {
        // Another session's records wait for their author; this upload did not try them.
        if (record.status != QLatin1String("pending") || session->isOfflineQuotationOfOtherSession(record))
            continue;
        ++unsent;
        if (record.syncError && !record.syncError->isEmpty())
            lastError = *record.syncError;
    }
    if (unsent > 0)
        co_await showErrorDialog(this, unsentMessage(unsent, lastError));
    else
        showSnack(this, QStringLiteral("Sincronización completada."), kSnack);
}

QCoro::Task<> SettingsScreen::_clearLocalData()
{
    // Read before the question and used only to pick its wording: the queue is deleted either way,
    // but with records waiting the text warns of it first.
    const bool pending = _states.session->offlinePendingCount() >= 1;
    const QString message = pending ? QStringLiteral(
                                "Hay cotizaciones pendientes de enviar. Si borras los datos locales se eliminará esa cola. "
                                "¿Continuar?")
                                    : QStringLiteral(
                                        "Esto eliminará la copia local de productos y clientes y la cola de sincronización. "
                                        "¿Continuar?");
    if (!co_await _tasks.confirm(QStringLiteral("Borrar datos locales"), message, QStringLiteral("Borrar"), true))
        co_return;
    if (co_await _tasks.run(_states.session->clearOfflineData(), FailureStyle::dialog))
        showSnack(this, QStringLiteral("Datos locales borrados."), kSnack);
}

// Builds the question for _logout(). Only pending records count; they are grouped by author so
// that the user sees whose work stays behind. With none, the plain question is returned.
QString SettingsScreen::logoutMessage(const std::vector<OfflineQuotation> &queue)
{
    // Pending records by author, in queue order of each author's first one.
    std::vector<std::pair<std::optional<OfflineOrigin>, int>> authors;
    int pending = 0;
    for (const OfflineQuotation &record : queue) {
        if (record.status != QLatin1String("pending"))
            continue;
        ++pending;
        // Two records belong together when both lack an origin or both come from the same session.
        // The first comparison guards the second: once the two agree and the author has an origin,
        // `record.origin` has one too and may be dereferenced.
        const auto same = [&record](const auto &author) {
            return author.first.has_value() == record.origin.has_value()
                   && (!author.first || author.first->sameSession(*record.origin));
        };
        // A linear search keeps the order of first appearance. Pending records by A, nobody, A and
        // B give the groups A 2, nobody 1 and B 1, with `pending` at 4.
        if (const auto it = std::find_if(authors.begin(), authors.end(), same); it != authors.end())
            ++it->second;
        else
            authors.emplace_back(record.origin, 1);
    }
    QString text = QStringLiteral("¿Seguro que deseas cerrar sesión?");
    if (pending == 0)
        return text;
    text += pending == 1 ? QStringLiteral("\n\nQueda 1 cotización local pendiente de enviar")
                         : QStringLiteral("\n\nQuedan %1 cotizaciones locales pendientes de enviar").arg(pending);
    text += QStringLiteral("; cada una se enviará cuando su autor vuelva a iniciar sesión en su servidor:");
    // The count is inserted first and the description last, so a "%1" inside an author's
    // description is not taken for a placeholder.
    for (const auto &[author, count] : authors)
        text += QStringLiteral("\n• %1: %2")
                    .arg(count)
                    .arg(author ? author->describe()
                                : QStringLiteral("sin autor registrado (la toma el próximo inicio de sesión)"));
    return text;
}

QCoro::Task<> SettingsScreen::_logout()
{
    const QString message = logoutMessage(_states.session->offlineQuotations());
    if (!co_await _tasks.confirm(QStringLiteral("Cerrar sesión"), message, QStringLiteral("Cerrar"), true))
        co_return;
    // This wording applies to this one call and replaces the failure's own text, which the
    // constructor's setting would show.
    FailureWording wording;
    wording.fixedText = QStringLiteral("No se pudo cerrar la sesión.");
    if (!co_await _tasks.run(_states.session->logout(), FailureStyle::dialog, wording))
        co_return;
    // Pages opened above the first one belong to the session that just ended. Outside a PageStack
    // there is nothing to close.
    if (PageStack *stack = PageStack::of(this))
        stack->closeToFirst();
}

QCoro::Task<> SettingsScreen::_saveQty()
{
    // The text is checked before the session is touched, so a refused quantity leaves the stored
    // one as it was and the typed text in place for correction.
    const std::optional<double> value = parseQuantity(_qty->text());
    if (!value) {
        co_await showErrorDialog(this, QStringLiteral("Cantidad por escaneo inválida."));
        co_return;
    }
    if (co_await _tasks.run(_states.session->setQtyPerScan(*value), FailureStyle::dialog))
        showSnack(this, QStringLiteral("Cantidad por escaneo guardada."), kSnack);
}

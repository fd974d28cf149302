/*
 * Builds the hub page once in the constructor and afterwards writes new values into the same
 * widgets. The session's changed signal leads to rebuild(), which reads the counts, the database
 * name and the route rights and passes them to the header, the counters and two of the module
 * tiles. Counters and module tiles are looked up by object name, a prefix plus the visible label,
 * so those labels double as keys. A click on a module tile builds a new screen and hands it to
 * push(), which needs an enclosing PageStack. F5 and the refresh button share refresh(), whose
 * busy state drives the badge.
 */
#include "ui/screens/shell/home_screen.h"

#include "state/sales_session_provider.h"
#include "ui/screens/agenda/calendar_screen.h"
#include "ui/screens/catalog/products_list_screen.h"
#include "ui/screens/collections/collections_screen.h"
#include "ui/screens/customers/customers_list_screen.h"
#include "ui/screens/quotations/quotes_list_screen.h"
#include "ui/screens/routes/sales_routes_screen.h"
#include "ui/screens/shell/connection_check_button.h"
#include "ui/screens/shell/settings_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_desktop_layout.h"
#include "ui/widgets/brixalon_header_band.h"
#include "ui/widgets/brixalon_spinner.h"
#include "ui/widgets/brixalon_tile_grid.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/tappable_card.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// rebuild() picks warn for the pending counter from one item up; the product and customer counters
// stay neutral at any value.
enum class MetricTone { neutral, warn };

// The theme is read at the time of the call, so a tile keeps the colour it was given until its
// next set().
QColor toneColor(MetricTone tone) { return tone == MetricTone::warn ? HomeScreen::warnColor() : brixalonTheme().colors.primary; }

// One counter of the local copy: icon and dot in the tone's colour, the value large and bold,
// the label small below it. It cannot be tapped.
class MetricTile : public BrixalonCard {
public:
    MetricTile(const QString &label, BrixalonIconKind kind, QWidget *parent = nullptr)
        : BrixalonCard(parent), _label(label), _kind(kind)
    {
        // This name is the key for rebuild(), metricValue() and metricColor(), for example
        // "metric:Pendientes". A label changed in the constructor's list must change in rebuild()
        // too, which uses the tile it finds without a null test.
        setObjectName(QStringLiteral("metric:") + label);
        setAccessibleName(label);
    }

    // The number is painted rather than held in a child label, so the accessible name has to carry
    // it as well: "Pendientes: 3".
    void set(const QString &value, MetricTone tone)
    {
        _value = value;
        _color = toneColor(tone);
        setAccessibleName(_label + QStringLiteral(": ") + value);
        update();
    }
    QString value() const { return _value; }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The card paints first so that its surface lies below the contents. The painter here is
        // created after that call returns, because a widget can have only one active painter at a
        // time.
        BrixalonCard::paintEvent(event);
        const auto &t = brixalonTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int pad = 16;
        // Icon on a tinted tile, with the tone's dot at the top right.
        const QRectF tile(pad, pad, 36, 36);
        paintIconTile(p, tile, 8, _kind, 20, _color, devicePixelRatioF());
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        // The centre lies 21 px from the right and top edges, so with a radius of 5 the dot ends
        // exactly at the 16 px padding.
        p.drawEllipse(QPointF(width() - pad - 5, pad + 5), 5, 5);

        // The width leaves the dot's column free. In a tile 200 px wide the text runs from x = 66
        // to 170 and the dot begins at 174, so an elided value or label never runs under it.
        const QRectF texts(tile.right() + 14, pad - 2, width() - tile.right() - 14 - pad - 14, height() - 2 * pad + 4);
        QFont valueFont = t.fontFor({28, 800});
        QFont labelFont = t.fontFor({13, 600});
        p.setFont(valueFont);
        p.setPen(t.colors.onSurface);
        const int valueHeight = QFontMetrics(valueFont).height();
        const int labelHeight = QFontMetrics(labelFont).height();
        // Centres value and label as one block. With a tile height of 96 the area starts at 14 and
        // is 68 high; line heights of 38 and 18 would give top = 14 + (68 - 56) / 2 = 20.
        const qreal top = texts.top() + (texts.height() - valueHeight - labelHeight) / 2;
        p.drawText(QRectF(texts.left(), top, texts.width(), valueHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(valueFont).elidedText(_value, Qt::ElideRight, int(texts.width())));
        p.setFont(labelFont);
        p.setPen(t.colors.onSurfaceVariant);
        p.drawText(QRectF(texts.left(), top + valueHeight, texts.width(), labelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(labelFont).elidedText(_label, Qt::ElideRight, int(texts.width())));
    }

private:
    QString _label;
    BrixalonIconKind _kind;
    // Shown by value() until the first set(), which the screen's constructor triggers through
    // rebuild().
    QString _value = QStringLiteral("0");
    QColor _color = brixalonTheme().colors.primary;
};

// One module: a card that reacts to a click anywhere on it (and to Enter or Space).
class ModuleTile : public TappableCard {
public:
    ModuleTile(const QString &title, const QString &subtitle, BrixalonIconKind kind, QColor accent, std::function<void()> onTap,
               QWidget *parent = nullptr)
        : TappableCard(std::move(onTap), parent), _title(title), _subtitle(subtitle), _kind(kind), _accent(accent)
    {
        // "Productos" and "Clientes" are titles here and labels of counters too; the prefix keeps
        // the two kinds of tile apart.
        setObjectName(QStringLiteral("module:") + title);
        setAccessibleName(title);
        setAccessibleDescription(subtitle);
        setAccent(accent);
    }
    QString title() const { return _title; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        TappableCard::paintEvent(event);
        const auto &t = brixalonTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int pad = 18;
        const QRectF tile(pad, pad, 48, 48);
        paintIconTile(p, tile, 10, _kind, 24, _accent, devicePixelRatioF());

        const int arrow = 20;
        // The arrow is centred on the icon tile, not on the card: the tile's centre is at y = 42,
        // so the 20 px arrow covers 32 to 52.
        p.drawPixmap(QPointF(width() - pad - arrow, tile.center().y() - arrow / 2.0),
                     brixalonIconPixmap(BrixalonIconKind::next, arrow, t.colors.onSurfaceVariant, devicePixelRatioF()));

        const qreal textLeft = pad;
        const qreal textWidth = width() - 2 * pad;
        QFont titleFont = t.fontFor({16, 700});
        QFont subtitleFont = t.fontFor({13, 400});
        const QFontMetrics tm(titleFont);
        const QFontMetrics sm(subtitleFont);
        qreal y = tile.bottom() + 12;
        p.setFont(titleFont);
        p.setPen(t.colors.onSurface);
        p.drawText(QRectF(textLeft, y, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(_title, Qt::ElideRight, int(textWidth)));
        y += tm.height() + 2;
        p.setFont(subtitleFont);
        p.setPen(t.colors.onSurfaceVariant);
        // What is left for the subtitle below the title, less a 10 px bottom margin. With a title
        // 22 px high in a 136 px tile, y is 102 and room is 24; at a line spacing of 17 that makes
        // one line. The clamp keeps one line even when room is zero or negative.
        const qreal room = height() - y - 10;
        const int lines = std::clamp(int(room / sm.lineSpacing()), 1, 2);
        QString text = _subtitle;
        // A single line is elided at the right edge. The wrapped form is used only when two lines
        // fit and the text is too wide for one, and it adds no ellipsis.
        if (lines == 1 || sm.horizontalAdvance(text) <= textWidth) {
            p.drawText(QRectF(textLeft, y, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       sm.elidedText(text, Qt::ElideRight, int(textWidth)));
        } else {
            p.drawText(QRectF(textLeft, y, textWidth, sm.lineSpacing() * 2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                       text);
        }
    }

private:
    QString _title;
    QString _subtitle;
    BrixalonIconKind _kind;
    QColor _accent;
};

// The round white badge with a spinner that a refresh shows at the top of the page.
class RefreshBadge : public QWidget {
public:
    explicit RefreshBadge(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("homeRefreshIndicator"));
        setFixedSize(44, 44);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new BrixalonSpinner(24, 3, {}, this), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Shadow and circle are inset because a widget cannot paint outside its own rectangle: the
        // circle takes 36 of the 44 px and the rim is left for the shadow.
        paintBrixalonShadow(p, QRectF(rect()).adjusted(6, 6, -6, -6), 16, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
    }
};

// Both parts are needed: the session must have sales routes and the user must hold at least one of
// the three route roles. The result decides on "Recaudación" and "Ruta de ventas" together.
bool routeCondition(const SalesSessionProvider &s)
{
    return s.hasSalesRoutes() && (s.isRouteUser() || s.isRouteSupervisor() || s.isRouteAdmin());
}

} // namespace

// Handed to the module grid as a callback. The tests run from the widest limit down, so their
// order matters: 1220 gives 4 columns and 1219 falls through to 3.
int HomeScreen::moduleColumnsForWidth(int width)
{
    if (width >= 1220)
        return 4;
    if (width >= 900)
        return 3;
    if (width >= 620)
        return 2;
    return 1;
}

int HomeScreen::metricColumnsForWidth(int width) { return width < 720 ? 2 : 3; }

QString HomeScreen::databaseLine(const SalesSessionProvider &session)
{
    // A missing connection and a blank name both end as an empty string, so the one test below
    // covers the two cases.
    const QString db = session.connectionConfig() ? session.connectionConfig()->db.trimmed() : QString();
    return db.isEmpty() ? QStringLiteral("Sesión BRIXALON") : QStringLiteral("Sesión BRIXALON · Base ") + db;
}

// The closing rebuild() writes to the header, the pill, the counters and the tiles and ends in
// updateSizes(), which moves the refresh badge. A widget used by either must therefore be created
// before that call.
HomeScreen::HomeScreen(const AppStates &states, QWidget *parent) : QWidget(parent), _states(states)
{
    setObjectName(QStringLiteral("HomeScreen"));
    setAutoFillBackground(true);
    const auto &t = brixalonTheme();

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    _appBar = new BrixalonAppBar(QStringLiteral("BRIXALON Ventas"), this);
    _checkButton = makeConnectionCheckButton(_states.session);
    _settingsButton = makeBrixalonIconButton(BrixalonIconKind::settings, QStringLiteral("Ajustes"));
    _appBar->addAction(_checkButton);
    _appBar->addAction(_settingsButton);
    page->addWidget(_appBar);

    const ScrolledColumn scrolled = addScrolledColumn(page, _appBar, {20, 20, 20, 28});
    _scroll = scrolled.scroll;
    _column = scrolled.column;
    auto *column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    _header = new BrixalonHeaderBand(QStringLiteral("Centro de ventas"), QString(), _column);
    _pendingPill = new BrixalonHeaderPill(BrixalonIconKind::pending, QString(), _header);
    _header->addBelow(_pendingPill);
    _refreshButton = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Actualizar"), BrixalonIconKind::sync);
    // Replaces the icon set by the factory with a white one, to match the white text that the
    // style sheet below gives the button on the header band.
    _refreshButton->setIcon(brixalonIcon(BrixalonIconKind::sync, 18, Qt::white, 8));
    _refreshButton->setToolTip(QStringLiteral("Verificar la conexión y actualizar (F5)"));
    _refreshButton->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border: 1px solid rgba(255,255,255,150); background: rgba(255,255,255,20); }"
                       "QPushButton:hover { background: rgba(255,255,255,46); }"
                       "QPushButton:pressed { background: rgba(255,255,255,70); }"
                       "QPushButton:disabled { color: rgba(255,255,255,150); border-color: rgba(255,255,255,80); }"));
    _header->setTrailing(_refreshButton);
    column->addWidget(_header);

    _metrics = new BrixalonTileGrid(&HomeScreen::metricColumnsForWidth, 96, 12, _column);
    struct Metric {
        QString label;
        BrixalonIconKind kind;
    };
    for (const Metric &m : {Metric{QStringLiteral("Pendientes"), BrixalonIconKind::pending},
                            Metric{QStringLiteral("Productos"), BrixalonIconKind::products},
                            Metric{QStringLiteral("Clientes"), BrixalonIconKind::customers}})
        _metrics->addTile(new MetricTile(m.label, m.kind));
    column->addWidget(_metrics);

    QLabel *modulesTitle = makeTextLabel(QStringLiteral("Módulos"), {15, 700}, TextTone::normal, {.wrap = false}, _column);
    modulesTitle->setContentsMargins(0, 4, 0, 0);
    column->addWidget(modulesTitle);

    _modules = new BrixalonTileGrid(&HomeScreen::moduleColumnsForWidth, 128, 12, _column);
    // The tile callbacks capture this copy by value. It holds the session by pointer, so the
    // screens they open work on the same session as this page.
    const AppStates s = _states;
    // `make` runs at the click, not here: no module screen exists until its tile is used, and each
    // use builds a new one.
    auto tile = [this](const QString &title, const QString &subtitle, BrixalonIconKind kind, QColor accent,
                       std::function<QWidget *()> make) {
        _modules->addTile(new ModuleTile(title, subtitle, kind, accent, [this, make] { push(make()); }));
    };
    tile(QStringLiteral("Cotizaciones"), QStringLiteral("Borradores, pedidos, PDF y firma"), BrixalonIconKind::quotes,
         t.colors.primary, [s] { return new QuotesListScreen(s); });
    tile(QStringLiteral("Clientes"), QStringLiteral("Cartera, contacto y ubicación"), BrixalonIconKind::customers,
         QColor(0x07, 0x83, 0x8F), [s] { return new CustomersListScreen(s, false); });
    tile(QStringLiteral("Productos"), QStringLiteral("Precio, inventario y escáner"), BrixalonIconKind::products,
         QColor(0x25, 0x6F, 0x3A), [s] { return new ProductsListScreen(s, false, {}); });
    // This tile and "Ruta de ventas" are created for every user. rebuild() then shows or hides
    // them by title, so they can appear later if the route rights change while the page is open.
    tile(QStringLiteral("Recaudación"), QStringLiteral("Cartera, efectivo y cierre"), BrixalonIconKind::collections,
         QColor(0x0A, 0x6E, 0xD1), [s] { return new CollectionsScreen(s); });
    tile(QStringLiteral("Ruta de ventas"), QStringLiteral("Visitas, GPS y seguimiento"), BrixalonIconKind::route,
         QColor(0xE7, 0x65, 0x00), [s] { return new SalesRoutesScreen(s); });
    tile(QStringLiteral("Agenda"), QStringLiteral("Citas y recordatorios"), BrixalonIconKind::calendar, QColor(0x5C, 0x6B, 0xC0),
         [s] { return new CalendarScreen(s); });
    tile(QStringLiteral("Ajustes"), QStringLiteral("Conexión, datos locales y sesión"), BrixalonIconKind::settings,
         QColor(0x6A, 0x6D, 0x70), [s] { return new SettingsScreen(s); });
    column->addWidget(_modules);
    column->addStretch(1);

    // A child of the viewport rather than of the column, so the badge floats over the content,
    // takes no room in the layout and stays put while the column scrolls.
    _refreshIndicator = new RefreshBadge(_scroll->viewport());
    _refreshIndicator->hide();

    connect(_settingsButton, &QToolButton::clicked, this, [this] { openSettings(); });
    connect(_refreshButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(refresh()); });
    _tasks.setBusyControls({_refreshButton});
    // The callback gets no state; showRefreshing() asks isBusy() itself, so one function serves
    // both the start and the end of a refresh.
    _tasks.setBusyChanged([this] { showRefreshing(); });
    // `this` as the context object ends the connection when the page is destroyed, even if the
    // session lives on.
    connect(_states.session, &SalesSessionProvider::changed, this, [this] { rebuild(); });
    // Lets the page itself take the focus by click or Tab, so that F5 can reach keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    rebuild();
}

// Takes over `page`: it goes to the enclosing stack or, with no stack to receive it, is deleted
// here. Callers must not use the pointer afterwards.
void HomeScreen::push(QWidget *page)
{
    if (PageStack *stack = PageStack::of(this))
        stack->push(page);
    else
        delete page;
}

void HomeScreen::openSettings() { push(new SettingsScreen(_states)); }

QCoro::Task<> HomeScreen::refresh()
{
    // Tested before the busy scope is taken, so pressing F5 repeatedly starts no second check.
    if (_tasks.isBusy())
        co_return;
    // Has to be a named variable: it lives in the coroutine's frame across the await, whereas a
    // temporary would end with this statement and hide the badge too early.
    const auto busy = _tasks.busy();
    // The outcome shows through the session object's notification.
    co_await _tasks.run(_states.session->forceCheckOnline(), FailureStyle::logged);
}

void HomeScreen::showRefreshing()
{
    if (!_tasks.isBusy()) {
        _refreshIndicator->hide();
        return;
    }
    // The position is set by hand because no layout manages the badge. In a viewport 800 px wide
    // the 44 px badge goes to x = 378. raise() then puts it above the scrolled column.
    _refreshIndicator->move((_scroll->viewport()->width() - _refreshIndicator->width()) / 2, 12);
    _refreshIndicator->show();
    _refreshIndicator->raise();
}

void HomeScreen::keyPressEvent(QKeyEvent *event)
{
    // The standard refresh shortcut differs between platforms, so plain F5 is tested as well.
    // Returning without the base call keeps the key from travelling on to the parent widget.
    if (event->key() == Qt::Key_F5 || event->matches(QKeySequence::Refresh)) {
        ScreenTasks::launch(refresh());
        return;
    }
    QWidget::keyPressEvent(event);
}

void HomeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateSizes();
}

// Runs on every resize and at the end of rebuild(). The constructor's tile heights of 96 and 128
// are the values for the non-desktop case here.
void HomeScreen::updateSizes()
{
    const bool desktop = BrixalonDesktopLayout::isDesktop(this);
    _column->setMaximumWidth(desktop ? 1440 : 1040);
    _metrics->setTileHeight(desktop ? 104 : 96);
    _modules->setTileHeight(desktop ? 136 : 128);
    // Moved even while hidden; during a refresh this keeps the badge centred as the window changes
    // width.
    _refreshIndicator->move((_scroll->viewport()->width() - _refreshIndicator->width()) / 2, 12);
}

// Creates no widgets, so it can run on every notification of the session; all it shows is read
// afresh from there.
void HomeScreen::rebuild()
{
    const SalesSessionProvider &s = *_states.session;
    const int pending = s.offlinePendingCount();
    _header->setSubtitle(databaseLine(s));
    _pendingPill->setText(QString::number(pending) + QStringLiteral(" por sincronizar"));
    _pendingPill->setVisible(pending > 0);

    // The cast holds because this grid receives nothing but MetricTile objects. The label must be
    // one of the three used in the constructor.
    auto metric = [this](const QString &label) {
        return static_cast<MetricTile *>(_metrics->findChild<QWidget *>(QStringLiteral("metric:") + label));
    };
    metric(QStringLiteral("Pendientes"))->set(QString::number(pending), pending >= 1 ? MetricTone::warn : MetricTone::neutral);
    metric(QStringLiteral("Productos"))->set(QString::number(s.offlineProducts().size()), MetricTone::neutral);
    metric(QStringLiteral("Clientes"))->set(QString::number(s.offlinePartners().size()), MetricTone::neutral);

    const bool routes = routeCondition(s);
    moduleTile(QStringLiteral("Recaudación"))->setVisible(routes);
    moduleTile(QStringLiteral("Ruta de ventas"))->setVisible(routes);
    // Comes after both visibility changes, so the grid is laid out once with the final set of
    // tiles.
    _modules->relayout();
    updateSizes();
}

QStringList HomeScreen::moduleTitles() const
{
    QStringList titles;
    // The cast relies on the constructor's `tile` helper being the one place that adds to this
    // grid.
    for (QWidget *tile : _modules->visibleTiles())
        titles << static_cast<ModuleTile *>(tile)->title();
    return titles;
}

// The search goes by name and ignores visibility, so it also finds the route tiles while they are
// hidden; rebuild() needs that to show them again.
QWidget *HomeScreen::moduleTile(const QString &title) const
{
    return _modules->findChild<QWidget *>(QStringLiteral("module:") + title);
}

QString HomeScreen::metricValue(const QString &label) const
{
    auto *tile = static_cast<MetricTile *>(_metrics->findChild<QWidget *>(QStringLiteral("metric:") + label));
    // An unknown label gives a null string, which differs from the "0" of an existing counter.
    return tile ? tile->value() : QString();
}

QColor HomeScreen::metricColor(const QString &label) const
{
    auto *tile = static_cast<MetricTile *>(_metrics->findChild<QWidget *>(QStringLiteral("metric:") + label));
    // An unknown label gives an invalid QColor.
    return tile ? tile->color() : QColor();
}

/*
 * Collects the server address, database, user and password, checks them and hands them to the
 * session as one connection config. The constructor builds the form, wires it, fills in the saved
 * connection and then calls rebuild(), which brings the controls in line with the current state.
 * rebuild() runs again whenever the session notifies, the busy state changes or a switch or button
 * alters the form. The Return key and the button lead to _doLogin(), which validates first and
 * awaits the session's login. A saved password is a state of its own: the eye button stays
 * disabled until an editing key has emptied the field.
 */
#include "ui/screens/shell/login_screen.h"

#include "models/brixalon_connection_config.h"
#include "state/sales_session_provider.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/brixalon_header_band.h"
#include "ui/widgets/brixalon_spinner.h"
#include "ui/widgets/brixalon_switch.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/text_label.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Upper limit in pixels for the form's column, so the fields do not stretch across a wide window.
constexpr int kMaxWidth = 560;

QString offlineReadyText(bool offlineReady)
{
    return offlineReady ? QStringLiteral("Datos locales disponibles para trabajar sin conexión")
                        : QStringLiteral("Ventas conectadas a BRIXALON");
}

BrixalonEnterpriseIcon *fieldIcon(BrixalonIconKind kind)
{
    return new BrixalonEnterpriseIcon(kind, 20, brixalonTheme().colors.onSurfaceVariant);
}

// The open eye with a slash across it.
QIcon crossedEyeIcon(int size, const QColor &color)
{
    QIcon icon;
    // The disabled look is supplied as its own pixmaps; otherwise Qt would derive a greyed version
    // from the normal ones.
    for (const auto &[mode, tint] :
         {std::pair{QIcon::Normal, color},
          std::pair{QIcon::Disabled, brixalonTheme().palette.color(QPalette::Disabled, QPalette::Text)}}) {
        // One pixmap for normal and one for double pixel density, so each mode gets two and the
        // icon four in all.
        for (qreal dpr : {1.0, 2.0}) {
            QPixmap pix = brixalonIconPixmap(BrixalonIconKind::show, size, tint, dpr);
            QPainter p(&pix);
            p.setRenderHint(QPainter::Antialiasing);
            // First erases a band 4.5 wide, then draws the slash 1.8 wide along the same line.
            // That leaves a transparent gap of 1.35 on either side, which sets the slash off from
            // the eye on any background.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.setPen(QPen(Qt::transparent, 4.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(size * 0.16, size * 0.14), QPointF(size * 0.86, size * 0.84));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setPen(QPen(tint, 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(size * 0.16, size * 0.14), QPointF(size * 0.86, size * 0.84));
            // Painting must be finished before the pixmap is copied into the icon.
            p.end();
            icon.addPixmap(pix, mode);
        }
    }
    return icon;
}

// The hint of a field shows only while it has the focus; otherwise the label sits where the
// hint would be.
class FocusHint : public QObject {
public:
    // The line edit is the parent and deletes this object with itself, which is why _buildForm()
    // can create one without keeping the pointer. No hint is set here, so the field starts without
    // one.
    FocusHint(QLineEdit *edit, QString hint) : QObject(edit), _hint(std::move(hint)) { edit->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            static_cast<QLineEdit *>(watched)->setPlaceholderText(_hint);
        else if (event->type() == QEvent::FocusOut)
            static_cast<QLineEdit *>(watched)->setPlaceholderText(QString());
        // The event is only observed: the line edit still needs its focus events, for the cursor
        // among other things.
        return false;
    }

private:
    QString _hint;
};

// Whether `event` would change the text of a line edit.
bool editsText(QKeyEvent *event)
{
    // The shortcuts come first because their key text may be empty or a control character, which
    // the test for printable text at the end would turn down.
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Delete)
        || event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfWord)
        || event->matches(QKeySequence::DeleteEndOfLine) || event->matches(QKeySequence::Undo)
        || event->matches(QKeySequence::Redo))
        return true;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return true;
    const QString text = event->text();
    // Covers ordinary typing: "a" counts, while an arrow key has no text, Tab has no printable one
    // and Ctrl+C is ruled out by its modifier.
    return !text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}
} // namespace

std::optional<QString> LoginScreen::_validateUrl(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return QStringLiteral("Ingresa el dominio o IP del servidor.");
    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://")))
        return QStringLiteral("Debe iniciar con http:// o https://");
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().trimmed().isEmpty())
        return QStringLiteral("La dirección no es válida.");
    return std::nullopt;
}

std::optional<QString> LoginScreen::_knownDatabaseForUrl(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    // Only the host is compared, so scheme, port and path make no difference. It is lowered first,
    // which means the known host has to be in lower case to match.
    const QString host = url.isValid() ? url.host().toLower() : QString();
    if (host == knownCustomerHost())
        return knownCustomerDatabase();
    return std::nullopt;
}

LoginScreen::LoginScreen(const AppStates &states, QWidget *parent) : QWidget(parent), _states(states)
{
    SalesSessionProvider &session = *_states.session;
    setObjectName(QStringLiteral("LoginScreen"));
    setAutoFillBackground(true);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *bar = new BrixalonAppBar(QStringLiteral("Conectar"), this);
    page->addWidget(bar);

    QWidget *columnWidget = addScrolledColumn(page, bar, {16, 20, 16, 28}, kMaxWidth).column;
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    _header = new BrixalonHeaderBand(QStringLiteral("BRIXALON Ventas"), offlineReadyText(session.canWorkOffline()), columnWidget);
    column->addWidget(_header);

    column->addWidget(_buildForm(columnWidget));
    column->addStretch(1);

    // The signals are connected before the saved values go in, so filling the form already
    // triggers the database lookup and rebuild().
    _connectInputs();
    _fillSavedConnection();
    connect(&session, &SalesSessionProvider::changed, this, [this] { rebuild(); });
    rebuild();
    // Filling sets the server first, and the saved database and switch written after it can
    // override what the lookup had set. This pass, made once the event loop runs, applies the
    // lookup to the finished form. With `this` as context it is dropped if the screen is destroyed
    // before then.
    QTimer::singleShot(0, this, [this] { _syncKnownDbFromUrl(); });
}

QWidget *LoginScreen::_buildForm(QWidget *parent)
{
    const auto &t = brixalonTheme();
    auto *card = new BrixalonCard(parent);
    auto *form = new QVBoxLayout(card);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(14);
    auto *section = new QLabel(QStringLiteral("Servidor BRIXALON"), card);
    section->setFont(t.fontFor({16, 700}));
    auto *note = new QLabel(QStringLiteral("Estos datos se guardan en el dispositivo para reconectar automáticamente."), card);
    note->setWordWrap(true);
    note->setFont(t.fontFor(t.text.bodySmall));
    setTextTone(note, TextTone::muted);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(3);
    heading->addWidget(section);
    heading->addWidget(note);
    form->addLayout(heading);

    _server = new BrixalonTextField(QStringLiteral("Dominio o IP del servidor"), card);
    new FocusHint(_server->lineEdit(), QStringLiteral("https://") + KnownCustomerServer::host());
    _server->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText);
    _server->setPrefixWidget(fieldIcon(BrixalonIconKind::world));
    form->addWidget(_server);

    _manualDbRow = new BrixalonSwitchRow(QStringLiteral("Especificar base de datos"),
                                         QStringLiteral("Actívalo cuando el servidor no publica la lista de bases."), card);
    // The default for a form without a saved connection; _fillSavedConnection() replaces it with
    // the stored choice.
    _manualDbRow->toggle()->setChecked(true);
    form->addWidget(_manualDbRow);

    _database = new BrixalonTextField(QStringLiteral("Base de datos"), card);
    new FocusHint(_database->lineEdit(), QStringLiteral("Nombre asignado por BRIXALON"));
    _database->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText);
    _database->setPrefixWidget(fieldIcon(BrixalonIconKind::database));
    form->addWidget(_database);

    _user = new BrixalonTextField(QStringLiteral("Usuario"), card);
    new FocusHint(_user->lineEdit(), QStringLiteral("Correo o nombre de usuario"));
    _user->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    _user->setPrefixWidget(fieldIcon(BrixalonIconKind::user));
    form->addWidget(_user);

    _password = new BrixalonTextField(QStringLiteral("Contraseña"), card);
    _password->lineEdit()->setEchoMode(QLineEdit::Password);
    _password->lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    _password->setPrefixWidget(fieldIcon(BrixalonIconKind::lock));
    _eye = makeBrixalonIconButton(BrixalonIconKind::show, QStringLiteral("Mostrar contraseña"));
    _password->setSuffixWidget(_eye);
    form->addWidget(_password);

    _badCertRow = new BrixalonSwitchRow(QStringLiteral("Aceptar certificados inválidos"),
                                        QStringLiteral("Solo para servidores internos con certificado autofirmado."), card);
    form->addWidget(_badCertRow);

    form->addSpacing(4);
    _connect = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Conectar"), BrixalonIconKind::login, card);
    _connect->setMinimumHeight(48);
    // A child of the button but in no layout: eventFilter() places it, and rebuild() decides when
    // it shows and in which colour.
    _connectSpinner = new BrixalonSpinner(18, 2.2, t.palette.color(QPalette::Disabled, QPalette::ButtonText), _connect);
    _connectSpinner->hide();
    // Lets this screen see the button's resize and layout events, after which the spinner has to
    // be placed anew.
    _connect->installEventFilter(this);
    form->addWidget(_connect);

    return card;
}

// returnPressed on the server field moves the focus to the database field, or straight to the user
// field when the switch is off and the database field is hidden.
void LoginScreen::_connectInputs()
{
    // The keyboard's "next" action moves on; "done" on the password signs in.
    connect(_server->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { (manualDb() ? _database : _user)->lineEdit()->setFocus(Qt::TabFocusReason); });
    connect(_database->lineEdit(), &QLineEdit::returnPressed, this, [this] { _user->lineEdit()->setFocus(Qt::TabFocusReason); });
    connect(_user->lineEdit(), &QLineEdit::returnPressed, this, [this] { _password->lineEdit()->setFocus(Qt::TabFocusReason); });
    // _doLogin() does not test for a running attempt itself, so each place that launches it asks
    // busy() first. A new trigger must do the same.
    connect(_password->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (!busy())
            ScreenTasks::launch(_doLogin());
    });
    connect(_connect, &QPushButton::clicked, this, [this] {
        if (!busy())
            ScreenTasks::launch(_doLogin());
    });
    _tasks.setWording(FailureWording{QString(), QStringLiteral("Ocurrió un error inesperado al conectar: "), QString()});
    // _loading has to be updated before rebuild(), which reads it through busy() to enable or
    // disable the form.
    _tasks.setBusyChanged([this] {
        _loading = _tasks.isBusy();
        rebuild();
    });
    // Runs on every change of the address, so a known host fills in its database as soon as it is
    // complete.
    connect(_server->lineEdit(), &QLineEdit::textChanged, this, [this] { _syncKnownDbFromUrl(); });
    connect(_manualDbRow->toggle(), &QAbstractButton::toggled, this, [this] { rebuild(); });
    connect(_eye, &QToolButton::clicked, this, [this] {
        // The same two conditions disable the button in rebuild(): a running login and a saved
        // password that has not been replaced yet.
        if (busy() || _passwordFromSavedConnection)
            return;
        _showPassword = !_showPassword;
        rebuild();
    });
    // The filter sees each key before the line edit does; replacing the saved password depends on
    // that order.
    _password->lineEdit()->installEventFilter(this);
}

// The saved connection fills the form once.
void LoginScreen::_fillSavedConnection()
{
    if (const auto &saved = _states.session->connectionConfig()) {
        _server->setText(saved->baseUrl);
        _database->setText(saved->db);
        _user->setText(saved->login);
        _password->setText(saved->password);
        // A saved connection with a blank password leaves this false, so the eye button works from
        // the start.
        _passwordFromSavedConnection = !saved->password.isEmpty();
        _badCertRow->toggle()->setChecked(saved->allowBadCertificates);
        _manualDbRow->toggle()->setChecked(saved->manualDb);
    }
}

void LoginScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // exchange() sets the flag and returns its old value, so the focus is chosen on the first show
    // only; later shows leave it where the user had it.
    if (std::exchange(_focusedOnce, true))
        return;
    // The first blank field of the three gets the focus: with server and user saved but no
    // password, that is the password. The database field is left out, even when blank.
    for (BrixalonTextField *field : {_server, _user, _password})
        if (field->text().isEmpty()) {
            field->lineEdit()->setFocus(Qt::OtherFocusReason);
            return;
        }
    // Nothing is left to type, so the connect button gets the focus.
    _connect->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::keyPressEvent(QKeyEvent *event)
{
    // Handles a Return or Enter that the focused widget leaves unhandled. Auto-repeat is excluded,
    // so holding the key down does not launch one attempt after another.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        if (!busy())
            ScreenTasks::launch(_doLogin());
        return;
    }
    QWidget::keyPressEvent(event);
}

bool LoginScreen::busy() const { return _loading; }

// The switch itself stores the choice; there is no separate flag to keep in step with it.
bool LoginScreen::manualDb() const { return _manualDbRow->toggle()->isChecked(); }

BrixalonSwitch *LoginScreen::manualDbSwitch() const { return _manualDbRow->toggle(); }

BrixalonSwitch *LoginScreen::badCertificatesSwitch() const { return _badCertRow->toggle(); }

// Derives the look of the form from the flags, the switch and the session. It does not write the
// text of the input fields, so a session notification cannot undo what the user is typing.
void LoginScreen::rebuild()
{
    const auto &t = brixalonTheme();
    const bool isBusy = busy();
    _header->setSubtitle(offlineReadyText(_states.session->canWorkOffline()));
    for (BrixalonTextField *field : {_server, _database, _user, _password})
        field->setEnabled(!isBusy);
    _manualDbRow->setEnabled(!isBusy);
    _badCertRow->setEnabled(!isBusy);
    _database->setVisible(manualDb());

    _password->lineEdit()->setEchoMode(_showPassword ? QLineEdit::Normal : QLineEdit::Password);
    _eye->setEnabled(!isBusy && !_passwordFromSavedConnection);
    const QColor eyeColor = t.colors.onSurfaceVariant;
    if (_showPassword) {
        _eye->setIcon(crossedEyeIcon(22, eyeColor));
        _eye->setToolTip(QStringLiteral("Ocultar contraseña"));
    } else {
        _eye->setIcon(brixalonIcon(BrixalonIconKind::show, 22, eyeColor));
        _eye->setToolTip(QStringLiteral("Mostrar contraseña"));
    }
    // The button shows only an icon, so the accessible name follows the tooltip and changes along
    // with it.
    _eye->setAccessibleName(_eye->toolTip());

    // An automatic attempt only turns the icon into the spinner: the form stays the user's,
    // and "Conectar" signs in with what is typed.
    const bool attempting = isBusy || _states.session->autoLoginInProgress();
    // Depends on isBusy alone, unlike the icon and the spinner. During an automatic attempt the
    // button stays enabled and reads "Conectar"; during a login from this form it is disabled and
    // reads "Conectando...".
    _connect->setEnabled(!isBusy);
    _connect->setText(isBusy ? QStringLiteral("Conectando...") : QStringLiteral("Conectar"));
    _connect->setIcon(attempting ? QIcon() : brixalonIcon(BrixalonIconKind::login, 18, t.colors.onPrimary, 8));
    // Matches the spinner to the button's text colour, which differs between the enabled and the
    // disabled state.
    _connectSpinner->setColor(isBusy ? t.palette.color(QPalette::Disabled, QPalette::ButtonText) : t.colors.onPrimary);
    _connectSpinner->setVisible(attempting);
    // The new text moves the spot where the spinner belongs, but the button may keep its size and
    // send no event. Passing a layout event straight to the filter reuses the placing code and
    // takes effect at once.
    QEvent placed(QEvent::LayoutRequest);
    eventFilter(_connect, &placed);
}

bool LoginScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _connect && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        // The spinner sits where the icon would be, before the centred text.
        const int textWidth = _connect->fontMetrics().horizontalAdvance(_connect->text());
        // The icon is removed while the spinner shows, so the text is centred alone. A button 520
        // px wide with 70 px of text and an 18 px spinner gives x = 225 - 18 - 10 = 197. The lower
        // limit of 8 keeps the spinner inside a narrow button.
        const int x = (_connect->width() - textWidth) / 2 - _connectSpinner->width() - 10;
        _connectSpinner->move(std::max(8, x), (_connect->height() - _connectSpinner->height()) / 2);
    }
    if (watched == _password->lineEdit() && event->type() == QEvent::KeyPress && _passwordFromSavedConnection) {
        // The first edit replaces the saved password instead of changing it, so the eye
        // button never reveals any of it.
        if (editsText(static_cast<QKeyEvent *>(event))) {
            // The key itself still reaches the line edit afterwards, now with an empty field:
            // typing "x" leaves just "x", and Backspace leaves nothing. Keys that only move the
            // cursor or copy do not get this far.
            _password->lineEdit()->clear();
            _passwordFromSavedConnection = false;
            // Enables the eye button, now that the field holds only what the user enters.
            rebuild();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// For a known host, fills in the database only if that field is blank, so a name typed by the user
// is kept. For other hosts nothing changes.
void LoginScreen::_syncKnownDbFromUrl()
{
    const auto known = _knownDatabaseForUrl(_server->text());
    if (!known)
        return;
    if (_database->text().trimmed().isEmpty())
        _database->setText(*known);
    // Turning the switch on fires its toggled signal, and rebuild() then shows the database field.
    if (!manualDb())
        _manualDbRow->toggle()->setChecked(true);
}

// Sets the message of all four fields before deciding, so the user sees every problem at once. An
// empty message means no error and also clears one left from an earlier attempt.
bool LoginScreen::validate()
{
    _server->setErrorText(_validateUrl(_server->text()).value_or(QString()));
    _database->setErrorText(manualDb() && _database->text().trimmed().isEmpty() ? QStringLiteral("Ingresa la base de datos.")
                                                                                : QString());
    _user->setErrorText(_user->text().trimmed().isEmpty() ? QStringLiteral("Ingresa el usuario.") : QString());
    // Not trimmed, unlike the user and the database: spaces can belong to a password, and
    // _doLogin() passes it on exactly as typed.
    _password->setErrorText(_password->text().isEmpty() ? QStringLiteral("Ingresa la contraseña.") : QString());
    for (BrixalonTextField *field : {_server, _database, _user, _password})
        if (!field->errorText().isEmpty() && (field != _database || manualDb()))
            return false;
    return true;
}

QCoro::Task<> LoginScreen::_doLogin()
{
    // Goes before validate(), so that a blank database is filled in for a known host instead of
    // being reported as missing.
    _syncKnownDbFromUrl();
    if (!validate())
        co_return;
    BrixalonConnectionConfig config;
    config.baseUrl = _server->text().trimmed();
    // With the switch off the database is sent empty, even if the hidden field still holds text.
    config.db = manualDb() ? _database->text().trimmed() : QString();
    config.login = _user->text().trimmed();
    config.password = _password->text();
    config.allowBadCertificates = _badCertRow->toggle()->isChecked();
    config.manualDb = manualDb();
    config.rememberCredentials = true;

    // _loading follows the busy scope; the failure dialog shows while it is still set.
    const auto busy = _tasks.busy();
    // The config is moved into the call and must not be read after this line. The busy scope above
    // is a named local, so it spans the await and the form stays disabled until the result has
    // been dealt with.
    co_await _tasks.run(_states.session->login(std::move(config)), FailureStyle::dialog);
}

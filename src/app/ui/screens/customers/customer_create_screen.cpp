/*
 * Builds the customer form from a table of fields and sends the typed values to the session.
 * _save() checks the name, collects the trimmed texts and launches _create(), which waits for the
 * new id and pops the page with it. The busy state in _tasks stops a second save and drives the
 * button's spinner. Going back runs through _leave(), which pops the page only once discarding is
 * agreed.
 */
#include "ui/screens/customers/customer_create_screen.h"

#include "state/sales_session_provider.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/button_spinner.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/scrolled_column.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kMaxWidth = 640;

// One entry of the form. The key serves for lookup in _text() and as part of the field's object
// name; the label is UTF-8 text for the user.
struct FieldSpec {
    const char *key;
    const char *label;
};

// The fields in the order shown.
constexpr FieldSpec kFields[] = {
    {"name", "Nombre / Razón social"}, {"phone", "Teléfono"},      {"email", "Correo"},      {"vat", "RTN/ID (opcional)"},
    {"street", "Dirección"},           {"street2", "Dirección 2"}, {"zip", "Código Postal"}, {"city", "Ciudad"},
};
} // namespace

CustomerCreateScreen::CustomerCreateScreen(const AppStates &states, QWidget *parent)
    : ModulePage(states, QStringLiteral("Nuevo cliente"), parent)
{
    setObjectName(QStringLiteral("CustomerCreateScreen"));
    auto *page = new QVBoxLayout;
    page->setContentsMargins(0, 0, 0, 0);
    body()->addLayout(page, 1);
    const ScrolledColumn scrolled = addScrolledColumn(page, appBar(), {16, 20, 16, 28}, kMaxWidth);
    auto *column = new QVBoxLayout(scrolled.column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // The name has to stay the first entry of kFields, since _save() and the initial focus take it
    // from _fields.front().
    for (const FieldSpec &spec : kFields) {
        auto *field = new BrixalonTextField(QString::fromUtf8(spec.label), scrolled.column);
        field->setObjectName(QStringLiteral("field:") + QLatin1String(spec.key));
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this] { _save(); });
        column->addWidget(field);
        // Storing the bare key pointer is enough, because the string literals live as long as the
        // program.
        _fields.push_back({spec.key, field});
    }

    _saveButton = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Guardar"), BrixalonIconKind::save,
                                     scrolled.column);
    _saveButton->setObjectName(QStringLiteral("saveCustomer"));
    auto *spinner = new ButtonSpinner(_saveButton, brixalonTheme().colors.onPrimary);
    column->addSpacing(4);
    column->addWidget(_saveButton);
    column->addStretch(1);
    connect(_saveButton, &QPushButton::clicked, this, [this] { _save(); });

    // Collected after the loop, so that the list holds every field as well as the button.
    QList<QWidget *> busy{_saveButton};
    for (const Field &f : _fields)
        busy << f.field;
    _tasks.setBusyControls(busy);
    _tasks.setBusyChanged([this, spinner] { spinner->setSpinning(_tasks.isBusy()); });
    setInitialFocus(_fields.front().field);
    PageStack::setBackHandler(this, [this] { ScreenTasks::launch(_leave()); });
}

// A field with nothing but spaces counts as empty, so it does not cause a question on leaving.
bool CustomerCreateScreen::_hasInput() const
{
    for (const Field &f : _fields)
        if (!f.field->text().trimmed().isEmpty())
            return true;
    return false;
}

QCoro::Task<> CustomerCreateScreen::_leave()
{
    const bool leave = co_await _tasks.mayDiscard(_hasInput());
    if (!leave)
        co_return;
    // Looked up after the wait, since the page may no longer be on a stack by then.
    if (PageStack *stack = PageStack::of(this))
        stack->pop();
}

// Compares the characters of the keys, not their addresses. An unknown key gives an empty string
// without any warning, so the keys used in _save() must match those in kFields.
QString CustomerCreateScreen::_text(const char *key) const
{
    for (const Field &f : _fields)
        if (qstrcmp(f.key, key) == 0)
            return f.field->text().trimmed();
    return QString();
}

void CustomerCreateScreen::_save()
{
    // Enter in a field leads here as well as the button, so this check keeps a running creation
    // from being started twice.
    if (_tasks.isBusy())
        return;
    BrixalonTextField *name = _fields.front().field;
    if (_text("name").isEmpty()) {
        name->setErrorText(QStringLiteral("Nombre requerido."));
        return;
    }
    // Removes the message that an earlier attempt without a name may have left.
    name->setErrorText(QString());
    NewCustomerValues values;
    values.name = _text("name");
    values.phone = _text("phone");
    values.email = _text("email");
    values.street = _text("street");
    values.street2 = _text("street2");
    values.zip = _text("zip");
    values.city = _text("city");
    values.vat = _text("vat");
    ScreenTasks::launch(_create(std::move(values)));
}

QCoro::Task<> CustomerCreateScreen::_create(NewCustomerValues values)
{
    // Held in the coroutine frame, so it lasts across the wait and is released on both ways out.
    const auto saving = _tasks.busy();
    SalesSessionProvider *session = states().session;
    // The request returns only an id, so the name of the picked customer is the one typed here.
    const QString name = values.name;
    const auto id = co_await _tasks.run(session->createCustomer(values), FailureStyle::dialog);
    if (!id)
        co_return;
    if (PageStack *stack = PageStack::of(this))
        stack->pop(PickedCustomer{*id, name});
}

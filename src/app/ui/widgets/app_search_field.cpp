/*
 * Fits a text field with a search icon and two end buttons, and routes its signals to three
 * callbacks, each of which may be empty. Edits by the user reach onChanged, while text set by code
 * just updates the clear button.
 */
#include "ui/widgets/app_search_field.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"

#include <QHBoxLayout>
#include <QToolButton>

AppSearchField::AppSearchField(const QString &label, std::function<void(const QString &)> onChanged,
                               std::function<void(const QString &)> onSubmitted, std::function<void()> onSearch, QWidget *parent)
    : BrixalonTextField(label, parent)
{
    const auto &colors = brixalonTheme().colors;
    setPrefixWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::search, 24, colors.onSurfaceVariant));

    auto *suffix = new QWidget;
    auto *row = new QHBoxLayout(suffix);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _clear = makeBrixalonIconButton(BrixalonIconKind::close, QStringLiteral("Limpiar"), suffix, std::nullopt, 18);
    _search = makeBrixalonIconButton(BrixalonIconKind::next, QStringLiteral("Buscar"), suffix, colors.primary, 20);
    _clear->setFixedSize(40, 40);
    _search->setFixedSize(40, 40);
    row->addWidget(_clear);
    row->addWidget(_search);
    setSuffixWidget(suffix);
    // No textChanged has reached the handler below yet, so the state for an empty field is set by
    // hand.
    _clear->setVisible(false);

    QLineEdit *edit = lineEdit();
    connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { _clear->setVisible(!text.isEmpty()); });
    // textEdited stays silent on setText, so filling the field from code does not run onChanged.
    connect(edit, &QLineEdit::textEdited, this, [onChanged](const QString &text) {
        if (onChanged)
            onChanged(text);
    });
    connect(edit, &QLineEdit::returnPressed, this, [edit, onSubmitted] {
        if (onSubmitted)
            onSubmitted(edit->text());
    });
    connect(_clear, &QToolButton::clicked, this, [edit, onChanged] {
        // clear() emits textChanged, which hides the button, but not textEdited; hence the
        // explicit onChanged call after it.
        edit->clear();
        if (onChanged)
            onChanged(QString());
    });
    connect(_search, &QToolButton::clicked, this, [onSearch] {
        // The callback gets no text, so its owner has to read the field.
        if (onSearch)
            onSearch();
    });
}

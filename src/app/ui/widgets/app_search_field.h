#pragma once

#include "ui/widgets/brixalon_text_field.h"

#include <functional>

class QToolButton;

// The search box of the list screens: search icon in front, floating `label`, and at the
// end "Limpiar" (only while there is text) and "Buscar". `onChanged` runs on every edit
// and after "Limpiar" with the empty text; Enter runs `onSubmitted`; "Buscar" runs `onSearch`.
class AppSearchField : public BrixalonTextField {
    Q_OBJECT
public:
    AppSearchField(const QString &label, std::function<void(const QString &)> onChanged,
                   std::function<void(const QString &)> onSubmitted, std::function<void()> onSearch, QWidget *parent = nullptr);

    QToolButton *clearButton() const { return _clear; }
    QToolButton *searchButton() const { return _search; }

private:
    QToolButton *_clear;
    QToolButton *_search;
};

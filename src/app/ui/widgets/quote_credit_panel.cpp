/*
 * Lays out a customer's credit state as either one muted line or a coloured panel, and never both
 * once a view has been set. Every widget is built once in the constructor; setView then decides
 * which are visible and fills their texts, and applyLook recolours the panel when the status's
 * look changes. A user's choice of term only leaves as a signal: the panel changes nothing itself
 * and shows whatever the next view says.
 */
#include "ui/widgets/quote_credit_panel.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/credit_status_look.h"
#include "ui/widgets/text_label.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

QuoteCreditPanel::QuoteCreditPanel(QWidget *parent) : QWidget(parent)
{
    const auto &t = brixalonTheme();
    setObjectName(QStringLiteral("quoteCredit"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _plainTerm = makeTextLabel(QString(), t.text.bodySmall, TextTone::muted, {}, this);
    // Shares its object name with _termLine inside the panel; after setView at most one of the two
    // is shown.
    _plainTerm->setObjectName(QStringLiteral("termLine"));
    column->addWidget(_plainTerm);

    _panel = new QFrame(this);
    _panel->setObjectName(QStringLiteral("creditPanel"));
    auto *panelColumn = new QVBoxLayout(_panel);
    panelColumn->setContentsMargins(12, 10, 12, 10);
    panelColumn->setSpacing(4);
    _heading = new QHBoxLayout;
    _heading->setSpacing(6);
    // Created without a parent; adding the heading to the panel's layout below reparents it to
    // _panel.
    _icon = new BrixalonEnterpriseIcon(BrixalonIconKind::collections, 18, t.colors.onSurface);
    _heading->addWidget(_icon);
    _label = makeTextLabel(QString(), {13, 700}, TextTone::normal, {}, _panel);
    _label->setObjectName(QStringLiteral("creditLabel"));
    _heading->addWidget(_label, 1);
    panelColumn->addLayout(_heading);
    _message = makeTextLabel(QString(), t.text.bodySmall, TextTone::normal, {}, _panel);
    _message->setObjectName(QStringLiteral("creditMessage"));
    panelColumn->addWidget(_message);
    _amounts = makeTextLabel(QString(), t.text.bodySmall, TextTone::normal, {}, _panel);
    _amounts->setObjectName(QStringLiteral("creditAmounts"));
    panelColumn->addWidget(_amounts);
    _termChoice = new BrixalonDropDown(QStringLiteral("Plazo de pago"), _panel);
    _termChoice->setObjectName(QStringLiteral("termChoice"));
    _termChoice->comboBox()->setObjectName(QStringLiteral("termCombo"));
    // An invalid value, as from an entry without data, becomes 0, the id that listeners read as
    // cash payment.
    connect(_termChoice, &BrixalonDropDown::chosen, this,
            [this](const QVariant &value) { Q_EMIT termChosen(value.isValid() ? value.toLongLong() : 0); });
    panelColumn->addWidget(_termChoice);
    _termWarning = makeTextLabel(QStringLiteral("El plazo actual no está autorizado para este cliente. "
                                                "Selecciona un plazo permitido o contado."),
                                 t.text.bodySmall, TextTone::normal, {}, _panel);
    _termWarning->setObjectName(QStringLiteral("termWarning"));
    panelColumn->addWidget(_termWarning);
    _termLine = makeTextLabel(QString(), t.text.bodySmall, TextTone::normal, {}, _panel);
    _termLine->setObjectName(QStringLiteral("termLine"));
    panelColumn->addWidget(_termLine);
    column->addWidget(_panel);
}

void QuoteCreditPanel::setView(const QuoteCreditView &view)
{
    // Handles both the plain line and the fully hidden state, and returns before any panel widget
    // is touched, so those keep their last contents.
    if (view.kind != QuoteCreditView::Kind::panel) {
        const bool plain = view.kind == QuoteCreditView::Kind::plainTerm;
        if (plain)
            _plainTerm->setText(view.plainTerm);
        _plainTerm->setVisible(plain);
        _panel->setVisible(false);
        setVisible(plain);
        return;
    }
    _plainTerm->setVisible(false);
    applyLook(view.status);
    if (!view.message.isEmpty())
        _message->setText(view.message);
    _message->setVisible(!view.message.isEmpty());
    _amounts->setText(view.amounts);
    if (view.editing) {
        // Replaced only when they changed (an open list stays open).
        if (_termItems != view.terms) {
            // The combo box's own signals stay blocked during the refill, so clearing and adding
            // entries is not taken for a choice by whoever listens to it.
            const QSignalBlocker quiet(_termChoice->comboBox());
            _termChoice->clear();
            for (const auto &[id, name] : view.terms)
                _termChoice->addItem(name, QVariant::fromValue(id));
            _termItems = view.terms;
        }
        // Compared after the refill, because clearing the list also loses the selection. When the
        // value already matches, the control is left alone.
        if (_termChoice->currentValue() != QVariant::fromValue(view.currentTerm)) {
            const QSignalBlocker quiet(_termChoice->comboBox());
            _termChoice->setCurrentValue(QVariant::fromValue(view.currentTerm));
        }
    } else {
        // The choice and its cached _termItems are kept here, so returning to editing with the
        // same terms needs no refill.
        _termLine->setText(view.termLine);
    }
    _termChoice->setVisible(view.editing);
    _termWarning->setVisible(view.editing && !view.termAllowed);
    _termLine->setVisible(!view.editing);
    _panel->setVisible(true);
    setVisible(true);
}

// Only the term control is affected, and setView never changes its enabled state, so a view
// arriving mid-action does not unlock it.
void QuoteCreditPanel::setBusy(bool busy) { _termChoice->setEnabled(!busy); }

void QuoteCreditPanel::applyLook(const QString &status)
{
    const CreditStatusLook look = CreditStatusLook::of(status);
    _label->setText(look.label);
    // Identifies the look last applied. Colour names are never empty, so the first call always
    // differs from the initial empty _look and styles the panel.
    const QString key = look.label + look.background.name() + look.foreground.name();
    if (key == _look)
        return;
    _look = key;
    QColor border = look.foreground;
    // An alpha of 0.2 is 51 of 255, so the HexArgb name below starts with #33; the plain name()
    // would drop the alpha and give an opaque border.
    border.setAlphaF(0.2f);
    _panel->setStyleSheet(QStringLiteral("QFrame#creditPanel { background: %1; border: 1px solid %2; border-radius: 10px; }")
                              .arg(look.background.name(), border.name(QColor::HexArgb)));
    auto *icon = new BrixalonEnterpriseIcon(BrixalonIconKind::collections, 18, look.foreground);
    // replaceWidget hands back the old layout item, which the caller must delete. That does not
    // delete the widget it held, so the old icon is deleted separately before the pointer moves
    // on.
    delete _heading->replaceWidget(_icon, icon);
    delete _icon;
    _icon = icon;
    for (QLabel *label : {_label, _message, _amounts, _termWarning, _termLine})
        setTextColor(label, look.foreground);
}

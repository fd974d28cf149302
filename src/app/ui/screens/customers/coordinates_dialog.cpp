/*
 * Asks for a latitude and a longitude in a modal card and returns the two texts through a
 * coroutine. The dialog and the coroutine share one TypedCoordinates object: the dialog fills it
 * before finishing with the apply code, and the coroutine reads it after the wait. The texts are
 * passed on as typed, without parsing or range check, so their meaning is left to the caller.
 */
#include "ui/screens/customers/coordinates_dialog.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_modal_overlay.h"
#include "ui/widgets/brixalon_text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The codes given to finish(). askCoordinates() treats a result other than kApply as a cancel.
constexpr int kApply = 1;
constexpr int kCancel = 0;

class CoordinatesDialog : public BrixalonModalOverlay {
public:
    CoordinatesDialog(QWidget *window, const QString &latitude, const QString &longitude, std::shared_ptr<TypedCoordinates> typed)
        : BrixalonModalOverlay(window), _typed(std::move(typed))
    {
        const auto &theme = brixalonTheme();
        const QString title = QStringLiteral("Ubicación del cliente");
        card()->setAccessibleName(title);
        auto *column = new QVBoxLayout(card());
        column->setContentsMargins(24, 24, 24, 16);
        column->setSpacing(12);
        auto *titleLabel = new QLabel(title, card());
        titleLabel->setObjectName(QStringLiteral("dialogTitle"));
        titleLabel->setFont(theme.fontFor(theme.text.dialogTitle));
        column->addWidget(titleLabel);
        column->addSpacing(4);
        _latitude = numberField(QStringLiteral("Latitud"), latitude);
        _longitude = numberField(QStringLiteral("Longitud"), longitude);
        column->addWidget(_latitude);
        column->addWidget(_longitude);
        column->addSpacing(8);
        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch();
        auto *cancel = makeBrixalonButton(BrixalonButtonStyle::text, QStringLiteral("Cancelar"), std::nullopt, card());
        auto *apply = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Aplicar"), std::nullopt, card());
        actions->addWidget(cancel);
        actions->addWidget(apply);
        column->addLayout(actions);
        connect(cancel, &QPushButton::clicked, this, [this] { finish(kCancel); });
        connect(apply, &QPushButton::clicked, this, [this] { applyTexts(); });
        // Enter in one field applies both texts, even if the other is still empty.
        for (BrixalonTextField *field : {_latitude, _longitude})
            connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this] { applyTexts(); });
    }

protected:
    QRect cardGeometry() const override
    {
        // Leaves 24 px on each side up to a width of 440: a 400 px window gives 352, a 1000 px one
        // 440. The minimum of 280 yields to a narrower window, so 250 px gives 250 and std::clamp
        // never gets a lower bound above its upper one by that path.
        const int w = std::clamp(width() - 48, std::min(280, width()), 440);
        const int h = card()->layout()->sizeHint().height();
        // Centred, but with the top no higher than 24: a card of 280 in a height of 300 would
        // start at 10 and is moved to 24.
        return {(width() - w) / 2, std::max(24, (height() - h) / 2), w, h};
    }
    QWidget *initialFocus() const override { return _latitude->lineEdit(); }

private:
    BrixalonTextField *numberField(const QString &label, const QString &text)
    {
        auto *field = new BrixalonTextField(label, card());
        field->setObjectName(label);
        field->setText(text);
        // This only advises the input method; it does not validate the text.
        field->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        return field;
    }
    // The texts must be stored before finish(), because the waiting coroutine reads them once the
    // outcome is there.
    void applyTexts()
    {
        *_typed = TypedCoordinates{_latitude->text(), _longitude->text()};
        finish(kApply);
    }

    std::shared_ptr<TypedCoordinates> _typed;
    BrixalonTextField *_latitude;
    BrixalonTextField *_longitude;
};

} // namespace

QCoro::Task<std::optional<TypedCoordinates>> askCoordinates(QWidget *context, QString latitude, QString longitude)
{
    const auto typed = std::make_shared<TypedCoordinates>();
    auto *dialog = new CoordinatesDialog(context->window(), latitude, longitude, typed);
    dialog->open();
    // After the wait the code uses only this local outcome and the shared texts, not the dialog
    // pointer, so the dialog need not exist any longer.
    const PendingResult<int> outcome = dialog->outcome();
    const int result = co_await outcome;
    if (result != kApply)
        co_return std::nullopt;
    co_return std::optional<TypedCoordinates>(*typed);
}

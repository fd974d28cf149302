#include "ui/screens/route_screen_parts.h"

#include "ui/screens/collection_widgets.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_enterprise_icon.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace routeparts {

namespace {
constexpr int kCancelled = 0;
constexpr int kSaved = 1;

struct VisitType {
    const char *code;
    const char *label;
    BrixalonIconKind icon;
};
const VisitType kVisitTypes[] = {{"in_person", "Presencial", BrixalonIconKind::location},
                                 {"phone", "Teléfono", BrixalonIconKind::phone},
                                 {"other", "Otro", BrixalonIconKind::edit}};
} // namespace

QLabel *label(const QString &text, const BrixalonTextStyle &style, const QColor &color, QWidget *parent)
{
    auto *out = new QLabel(parent);
    out->setTextFormat(Qt::PlainText);
    out->setText(text);
    out->setFont(brixalonTheme().fontFor(style));
    out->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    out->setWordWrap(true);
    return out;
}

void limitLines(QLabel *label, int lines) { label->setMaximumHeight(lines * label->fontMetrics().lineSpacing() + 2); }

QWidget *metricChip(const QString &name, const QString &value, QWidget *parent)
{
    const auto &t = brixalonTheme();
    QLabel *chip = label(name + QStringLiteral(": ") + value, {12, 700}, t.colors.onSurface, parent);
    chip->setObjectName(QStringLiteral("routeMetric"));
    chip->setWordWrap(false);
    chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                                       " padding: 4px 8px; }")
                            .arg(t.colors.onSurface.name(), t.colors.surface.name(), t.colors.outlineVariant.name()));
    return chip;
}

QCoro::Task<std::optional<VisitChoice>> visitDialog(QWidget *context, VisitDialogLook look)
{
    const auto &t = brixalonTheme();
    auto *dialog = new BrixalonAlertDialog(context->window(), look.title, look.customerName);
    auto choice = std::make_shared<VisitChoice>();

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(label(look.typeLabel, t.text.labelLarge, t.colors.onSurface, body));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    auto *group = new QButtonGroup(body);
    QPushButton *first = nullptr;
    for (const VisitType &type : kVisitTypes) {
        const QString text = QString::fromUtf8(type.label);
        QPushButton *chip = makeBrixalonButton(BrixalonButtonStyle::chip, text, type.icon, body);
        chip->setCheckable(true);
        chip->setChecked(QLatin1String(type.code) == choice->visitType);
        chip->setObjectName(QStringLiteral("visitType:") + QLatin1String(type.code));
        chip->setAccessibleName(look.typeLabel + QStringLiteral(": ") + text);
        group->addButton(chip);
        const QString code = QString::fromLatin1(type.code);
        QObject::connect(chip, &QPushButton::clicked, body, [choice, code] { choice->visitType = code; });
        chips->addWidget(chip);
        if (!first)
            first = chip;
    }
    chips->addStretch(1);
    column->addLayout(chips);
    auto *note = new detail::NoteField(QStringLiteral("Nota"), body);
    note->edit()->setPlaceholderText(look.noteHint);
    column->addWidget(note);
    QCheckBox *photo = nullptr;
    if (look.offerPhoto) {
        photo = new QCheckBox(QStringLiteral("Adjuntar foto de evidencia"), body);
        photo->setObjectName(QStringLiteral("visitPhoto"));
        photo->setIcon(brixalonIcon(BrixalonIconKind::camera, 18, t.colors.onSurfaceVariant));
        photo->setStyleSheet(QStringLiteral("QCheckBox { border: 1px solid %1; border-radius: 8px; padding: 10px; }")
                                 .arg(t.colors.outlineVariant.name()));
        column->addWidget(photo);
    }
    dialog->addBody(body);
    dialog->addTextAction(QStringLiteral("Cancelar"), kCancelled);
    QPushButton *save = dialog->addFilledAction(QStringLiteral("Guardar"), kSaved, [choice, note, photo] {
        choice->note = note->text();
        choice->takePhoto = photo && photo->isChecked();
        return true;
    });
    save->setObjectName(QStringLiteral("visitSave"));
    dialog->setInitialFocus(first);
    dialog->open();
    const PendingResult<int> outcome = dialog->outcome();
    const int result = co_await outcome;
    if (result != kSaved)
        co_return std::nullopt;
    co_return std::optional<VisitChoice>(*choice);
}

QString weekdayCode(const QDate &date)
{
    static const char *const codes[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    return QString::fromLatin1(codes[date.dayOfWeek() - 1]);
}

} // namespace routeparts

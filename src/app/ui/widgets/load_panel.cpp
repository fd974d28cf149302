/*
 * Swaps one result area between a spinner, a failure notice, an empty notice and the caller's
 * content. The spinner and content pages are added once in the constructor, while each failure or
 * empty notice is built anew and takes its predecessor's place through replaceSlot. All four show
 * methods end in setFace, which records the current face and announces changes.
 */
#include "ui/widgets/load_panel.h"

#include "ui/widgets/app_empty_state.h"
#include "ui/widgets/brixalon_spinner.h"

#include <QVBoxLayout>

namespace {
constexpr qreal kPanelIconSize = 30;
}

LoadPanel::LoadPanel(QWidget *content, QWidget *parent) : QStackedWidget(parent), _loading(new QWidget(this)), _content(content)
{
    _loading->setObjectName(QStringLiteral("loadPanelLoading"));
    auto *column = new QVBoxLayout(_loading);
    column->addStretch(1);
    auto *spinner = new BrixalonSpinner(40, 4, {}, _loading);
    spinner->setAccessibleName(QStringLiteral("Cargando"));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addStretch(1);
    addWidget(_loading);
    _content->setObjectName(QStringLiteral("loadPanelContent"));
    addWidget(_content);
    setCurrentWidget(_loading);
}

void LoadPanel::setFailureLook(BrixalonIconKind icon, const QString &title)
{
    _failureIcon = icon;
    _failureTitle = title;
}

void LoadPanel::setRetry(std::function<void()> retry) { _retry = std::move(retry); }

void LoadPanel::showLoading()
{
    _failureMessage.clear();
    setFace(Face::loading, _loading);
}

void LoadPanel::showFailure(const QString &message)
{
    _failureMessage = message;
    // The wrapper reads _retry on click, so a later setRetry with another function also serves a
    // button already shown. Whether there is a button at all is settled here.
    std::function<void()> retry;
    if (_retry)
        retry = [this] { _retry(); };
    auto *panel = new AppEmptyState(new BrixalonEnterpriseIcon(_failureIcon, kPanelIconSize), _failureTitle, message,
                                    retry ? std::optional<QString>(QStringLiteral("Reintentar")) : std::nullopt, retry);
    setFace(Face::failure, replaceSlot(_failure, panel, "loadPanelFailure"));
}

void LoadPanel::showEmpty(BrixalonIconKind icon, const QString &title, const QString &message, std::optional<QString> actionLabel,
                          std::function<void()> onAction)
{
    _failureMessage.clear();
    auto *panel = new AppEmptyState(new BrixalonEnterpriseIcon(icon, kPanelIconSize), title, message, std::move(actionLabel),
                                    std::move(onAction));
    setFace(Face::empty, replaceSlot(_empty, panel, "loadPanelEmpty"));
}

void LoadPanel::showContent()
{
    _failureMessage.clear();
    setFace(Face::content, _content);
}

QString LoadPanel::failureMessage() const { return _face == Face::failure ? _failureMessage : QString(); }

QWidget *LoadPanel::replaceSlot(QPointer<QWidget> &slot, QWidget *widget, const char *objectName)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    addWidget(widget);
    if (slot) {
        // Deleted later: the old panel's button may be the sender that led here.
        removeWidget(slot);
        // The old panel lives on until the event loop deletes it; without its name, a lookup by
        // object name finds only the new one.
        slot->setObjectName(QString());
        slot->hide();
        slot->deleteLater();
    }
    slot = widget;
    return widget;
}

void LoadPanel::setFace(Face face, QWidget *widget)
{
    setCurrentWidget(widget);
    // A second failure in a row replaces the panel and its message but emits nothing, since the
    // face stays the same.
    if (_face == face)
        return;
    _face = face;
    emit faceChanged(face);
}

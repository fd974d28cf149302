#pragma once

#include "ui/widgets/brixalon_enterprise_icon.h"

#include <QPointer>
#include <QStackedWidget>

#include <functional>
#include <optional>

class AppEmptyState;

// The result area of a screen: one of four faces, each with an object name tests read.
//   "loadPanelLoading"  a centred spinner
//   "loadPanelFailure"  an AppEmptyState (failure icon and title, the failure's text, "Reintentar")
//   "loadPanelEmpty"    an AppEmptyState given by showEmpty
//   "loadPanelContent"  the screen's own content widget
//
//   _panel = new LoadPanel(rows, this);
//   _panel->setFailureLook(BrixalonIconKind::warning, "No se pudieron cargar los clientes");
//   _panel->setRetry([this] { _reload(); });
class LoadPanel : public QStackedWidget {
    Q_OBJECT
public:
    enum class Face { loading, failure, empty, content };

    // Takes ownership of `content`; starts on the loading face.
    explicit LoadPanel(QWidget *content, QWidget *parent = nullptr);

    // Icon (30 px) and title of the failure face; default warning / "No se pudo cargar".
    void setFailureLook(BrixalonIconKind icon, const QString &title);
    // What "Reintentar" runs; without it the failure face has no button.
    void setRetry(std::function<void()> retry);

    void showLoading();
    void showFailure(const QString &message);
    // The empty face: an AppEmptyState with the icon at 30 px; the action shows only with both values.
    void showEmpty(BrixalonIconKind icon, const QString &title, const QString &message,
                   std::optional<QString> actionLabel = std::nullopt, std::function<void()> onAction = {});
    void showContent();

    Face face() const { return _face; }
    QWidget *content() const { return _content; }
    // The message of the shown failure face, else empty.
    QString failureMessage() const;

signals:
    void faceChanged(LoadPanel::Face face);

private:
    void setFace(Face face, QWidget *widget);
    QWidget *replaceSlot(QPointer<QWidget> &slot, QWidget *widget, const char *objectName);

    QWidget *_loading;
    QWidget *_content;
    QPointer<QWidget> _failure;
    QPointer<QWidget> _empty;
    QString _failureMessage;
    BrixalonIconKind _failureIcon = BrixalonIconKind::warning;
    QString _failureTitle = QStringLiteral("No se pudo cargar");
    std::function<void()> _retry;
    Face _face = Face::loading;
};

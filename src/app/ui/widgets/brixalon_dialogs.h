#pragma once

#include "ui/widgets/brixalon_modal_overlay.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

// Modal alert dialogs drawn over the window of `context`: a dimming barrier and a white
// card. A click on the barrier, Escape or the window's closing dismisses the dialog
// without a result. Each function completes when its dialog has closed.
QCoro::Task<> showErrorDialog(QWidget *context, QString message);
QCoro::Task<> showInfoDialog(QWidget *context, QString title, QString message, QString closeLabel = QStringLiteral("Aceptar"));
// true: the confirm button; false: "Cancelar"; none: dismissed. Go on only on true.
// A `destructive` confirmation ("Borrar", "Cerrar sesión") opens with the focus on "Cancelar".
QCoro::Task<std::optional<bool>> showConfirmDialog(QWidget *context, QString title, QString message, QString confirmLabel,
                                                   bool destructive = false);

// "Cambios sin guardar" before unsaved work is left: true only for "Descartar". "Seguir
// editando" has the focus, and Enter, Escape and a barrier click answer it.
QCoro::Task<bool> confirmDiscardChanges(QWidget *context);

// Escape and a barrier click close `dialog` at once while `hasChanges` answers false, otherwise
// only after confirmDiscardChanges answers "Descartar". While `canClose` answers false (a save
// is running) they do nothing.
void askBeforeClosing(BrixalonModalOverlay *dialog, std::function<bool()> hasChanges, std::function<bool()> canClose = {});

// A simple choice: one button per label; answers the chosen index, none when dismissed.
QCoro::Task<std::optional<int>> showChoiceDialog(QWidget *context, QString title, QStringList labels);

// The alert dialog itself; the functions above build one per call.
class BrixalonAlertDialog : public BrixalonModalOverlay {
    Q_OBJECT
public:
    BrixalonAlertDialog(QWidget *window, const QString &title, const QString &message);

    // Adds an action button that closes the dialog with `result` (>= 0).
    QPushButton *addTextAction(const QString &label, int result);
    QPushButton *addFilledAction(const QString &label, int result);
    // A filled action that closes the dialog with `result` only when `accept` answers true.
    QPushButton *addFilledAction(const QString &label, int result, std::function<bool()> accept);
    // The control focused on open (default: the last action).
    void setInitialFocus(QWidget *widget) { _initialFocus = widget; }
    // Puts `body` between the message and the actions (the dialog owns it); an empty message is hidden.
    void addBody(QWidget *body);

    // The open dialog over `window`, if any (the topmost one).
    static BrixalonAlertDialog *openOn(QWidget *window);

protected:
    QRect cardGeometry() const override;
    // The last action (the confirming one).
    QWidget *initialFocus() const override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *_actions;
    QPointer<QWidget> _initialFocus;
};

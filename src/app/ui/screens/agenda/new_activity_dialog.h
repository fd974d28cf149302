#pragma once

#include "ui/widgets/brixalon_modal_overlay.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BrixalonDropDown;
class BrixalonTextField;
class QBoxLayout;
class QButtonGroup;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

// What the dialog "Nueva actividad" edits; it survives the dialog so a refused creation can
// open it again with the same values.
struct NewActivityDraft {
    struct Assignee {
        qint64 userId = 0;
        QString userName;
    };

    QString title;
    QString location;
    QString description;
    QString type = QStringLiteral("Cita");
    QString interest = QStringLiteral("Medio");
    int reminderMinutes = 30;
    QDateTime start;
    QDateTime stop;
    qint64 assigneeId = 0;
    std::vector<Assignee> assignees;
    bool showAssignees = false; // the "Agenda" drop-down, for supervisors and administrators
    std::optional<qint64> createdId; // set once the server created the activity

    // Start now plus one hour (to the millisecond), end one hour later.
    static NewActivityDraft startingAt(const QDateTime &now);
};

// The new-activity form over the window: header band, scrolling form, "Cancelar" and
// "Guardar". It writes every change into the shared draft. "Guardar" (only with a title) runs
// `create`: a created activity closes the dialog with 1 and its id in the draft; a refused one
// shows "No se pudo crear la actividad: " and why, and the dialog stays open with every value.
// "Cancelar" closes with 0, Escape or the barrier with BrixalonModalOverlay::dismissed.
class NewActivityDialog : public BrixalonModalOverlay {
    Q_OBJECT
public:
    using Create = std::function<QCoro::Task<qint64>(NewActivityDraft)>;

    NewActivityDialog(QWidget *window, std::shared_ptr<NewActivityDraft> draft, Create create);

    // Opens a dialog over the window of `context` and answers how it closed.
    static QCoro::Task<int> ask(QWidget *context, std::shared_ptr<NewActivityDraft> draft, Create create);

    // "dd/MM/yyyy  HH:mm".
    static QString formatDateTime(const QDateTime &value);

protected:
    QRect cardGeometry() const override;
    QWidget *initialFocus() const override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QScrollArea *_buildForm();
    QWidget *_buildActions();
    // "Inicio" (`start`) or "Fin"; an end before the start becomes the start plus one hour.
    QCoro::Task<> _pick(bool start);
    void _save();
    QCoro::Task<> _submit();
    void _showTimes();

    std::shared_ptr<NewActivityDraft> _draft;
    Create _create;
    BrixalonTextField *_title;
    BrixalonTextField *_location;
    QPlainTextEdit *_description;
    QPushButton *_startTile;
    QPushButton *_stopTile;
    QBoxLayout *_timesRow;
    QWidget *_form;
    ScreenTasks _tasks{this};
};

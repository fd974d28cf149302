#pragma once

#include "ui/widgets/brixalon_modal_overlay.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class BrixalonDropDown;
class BrixalonTextField;
class QBoxLayout;
class QButtonGroup;
class QPlainTextEdit;
class QPushButton;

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

    // Start now plus one hour (to the millisecond), end one hour later.
    static NewActivityDraft startingAt(const QDateTime &now);
};

// The new-activity form over the window: header band, scrolling form, "Cancelar" and
// "Guardar". It writes every change into the shared draft and closes with 1 ("Guardar", only
// with a title), 0 ("Cancelar") or BrixalonModalOverlay::dismissed.
class NewActivityDialog : public BrixalonModalOverlay {
    Q_OBJECT
public:
    NewActivityDialog(QWidget *window, std::shared_ptr<NewActivityDraft> draft);

    // Opens a dialog over the window of `context` and answers how it closed.
    static QCoro::Task<int> ask(QWidget *context, std::shared_ptr<NewActivityDraft> draft);

    // "dd/MM/yyyy  HH:mm".
    static QString formatDateTime(const QDateTime &value);

protected:
    QRect cardGeometry() const override;
    QWidget *initialFocus() const override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> _pickStart();
    QCoro::Task<> _pickStop();
    void _save();
    void _showTimes();

    std::shared_ptr<NewActivityDraft> _draft;
    BrixalonTextField *_title;
    BrixalonTextField *_location;
    QPlainTextEdit *_description;
    QPushButton *_startTile;
    QPushButton *_stopTile;
    QBoxLayout *_timesRow;
    QWidget *_form;
    ScreenTasks _tasks{this};
};

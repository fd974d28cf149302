#pragma once

class QToolButton;
class QWidget;
class SalesSessionProvider;

// The app bar's "Verificar conexión" action: a click asks `session` to check the server now.
// The outcome reaches the screens through the session object's notification.
QToolButton *makeConnectionCheckButton(SalesSessionProvider *session, QWidget *parent = nullptr);

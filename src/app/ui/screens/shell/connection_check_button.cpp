/*
 * Makes a toolbar button that asks the session object for a fresh connection check on each click.
 */
#include "ui/screens/shell/connection_check_button.h"

#include "state/sales_session_provider.h"
#include "ui/widgets/brixalon_buttons.h"

#include <QToolButton>

namespace {

QCoro::Task<> checkOnline(SalesSessionProvider *session)
{
    try {
        co_await session->forceCheckOnline();
    } catch (...) {
        // Reported through the session object's notification.
    }
}

} // namespace

QToolButton *makeConnectionCheckButton(SalesSessionProvider *session, QWidget *parent)
{
    QToolButton *button = makeBrixalonIconButton(BrixalonIconKind::sync, QStringLiteral("Verificar conexión"), parent);
    // The button is the context, so the connection ends with it. The session is captured as a
    // plain pointer and must outlive both the button and a running check.
    QObject::connect(button, &QToolButton::clicked, button, [session] { checkOnline(session); });
    return button;
}

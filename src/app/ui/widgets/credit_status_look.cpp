/*
 * Maps a status string to a fixed Spanish label and a pair of opaque colours. The comparisons are
 * exact and case-sensitive, so "Blocked" falls through to the last return, the available-credit
 * look.
 */
#include "ui/widgets/credit_status_look.h"

CreditStatusLook CreditStatusLook::of(const QString &creditStatus)
{
    if (creditStatus == QLatin1String("blocked"))
        return {QStringLiteral("Bloqueado por mora"), QColor::fromRgba(0xFFFFEBEE), QColor::fromRgba(0xFFB71C1C)};
    if (creditStatus == QLatin1String("cash"))
        return {QStringLiteral("Solo contado"), QColor::fromRgba(0xFFFFF3E0), QColor::fromRgba(0xFFE65100)};
    if (creditStatus == QLatin1String("pending"))
        return {QStringLiteral("Pendiente de confirmación"), QColor::fromRgba(0xFFFFF8E1), QColor::fromRgba(0xFFFF6F00)};
    return {QStringLiteral("Crédito disponible"), QColor::fromRgba(0xFFE8F5E9), QColor::fromRgba(0xFF1B5E20)};
}

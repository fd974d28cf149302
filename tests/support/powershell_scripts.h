#pragma once

// A PowerShell runner that records its runs, and the unwrapping of the scripts that
// NotificationService hands it.

#include "services/device/powershell_runner.h"

#include <QElapsedTimer>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace brixtest {

// Records the argument lists instead of starting PowerShell; optionally fails every run.
class RecordingRunner : public PowerShellRunner {
public:
    QList<QStringList> calls;
    QList<qint64> callMs; // monotonic time of each call
    bool fail = false;
    QElapsedTimer clock = started();

    static QElapsedTimer started()
    {
        QElapsedTimer t;
        t.start();
        return t;
    }

    QCoro::Task<> run(QStringList arguments) override
    {
        calls << arguments;
        callMs << clock.elapsed();
        if (fail)
            throw std::runtime_error("Register-ScheduledTask : Acceso denegado.");
        co_return;
    }
};

inline QString decodeUtf16Le(const QByteArray &bytes)
{
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
    return text;
}

inline QString decodeUtf8Base64(const QString &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return QString::fromUtf8(*decoded);
}

// The Base64 text that a script decodes from UTF-8 right after `prefix`.
inline QString embeddedBase64(const QString &text, const QString &prefix)
{
    const QRegularExpression re(
        QRegularExpression::escape(prefix)
        + QStringLiteral(
            R"(\[System\.Text\.Encoding\]::UTF8\.GetString\(\[System\.Convert\]::FromBase64String\('([A-Za-z0-9+/=]*)'\)\))"));
    const auto match = re.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

struct Decoded {
    QString command; // the one-line command after -EncodedCommand
    QString script; // the script it runs
};

// Checks the six switches and unwraps both encodings of one PowerShell run.
inline Decoded decodeRun(const QStringList &arguments)
{
    Decoded out;
    const QStringList switches{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand"};
    if (arguments.size() != 6 || arguments.mid(0, 5) != switches)
        return out;
    const auto bytes = QByteArray::fromBase64Encoding(arguments[5].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return out;
    out.command = decodeUtf16Le(*bytes);
    if (!out.command.startsWith(QStringLiteral("Invoke-Expression (")) || !out.command.endsWith(QLatin1Char(')')))
        return out;
    out.script = decodeUtf8Base64(embeddedBase64(out.command, QStringLiteral("Invoke-Expression (")));
    return out;
}

struct Reminder {
    QString taskName, triggerAt, toastScript, title, body;
};

// Unwraps a registration script down to the title and body of its toast.
inline Reminder decodeRegistration(const QString &script)
{
    Reminder r;
    r.taskName = QRegularExpression(QStringLiteral(R"(^\$taskName = '([^']*)'$)"), QRegularExpression::MultilineOption)
                     .match(script)
                     .captured(1);
    r.triggerAt =
        QRegularExpression(
            QStringLiteral(
                R"(^\$at = \[datetime\]::Parse\('([^']*)', \[System\.Globalization\.CultureInfo\]::InvariantCulture\)$)"),
            QRegularExpression::MultilineOption)
            .match(script)
            .captured(1);
    r.toastScript = decodeUtf8Base64(embeddedBase64(script, QStringLiteral("$toastScript = ")));
    r.title = decodeUtf8Base64(embeddedBase64(r.toastScript, QStringLiteral("$title = ")));
    r.body = decodeUtf8Base64(embeddedBase64(r.toastScript, QStringLiteral("$body = ")));
    return r;
}

} // namespace brixtest

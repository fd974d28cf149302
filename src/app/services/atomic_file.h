#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's whole content in one step: the bytes go to "<path>.tmp", are flushed to
// disk, and the temporary file is then renamed over the target, so the target always holds
// either its previous content or the new one.
class AtomicFile {
public:
    // Answers the empty text on success, otherwise a description of the failure. The folder
    // of `path` is created when missing.
    [[nodiscard]] static QString write(const QString &path, const QByteArray &bytes);

    // The temporary path that `write` uses for `path`.
    static QString temporaryPath(const QString &path) { return path + QStringLiteral(".tmp"); }
};

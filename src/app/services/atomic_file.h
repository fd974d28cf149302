#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's whole content in one step: the bytes go to "<path>.tmp", are flushed to
// disk, and the temporary file is then renamed over the target, so the target always holds
// either its previous content or the new one.
class AtomicFile {
public:
    // Answers the empty text on success, otherwise a description of the failure (`kDiskFull`
    // when the disk had no room). The folder of `path` is created when missing.
    [[nodiscard]] static QString write(const QString &path, const QByteArray &bytes);

    // The two steps of `write`, for callers that replace several files only once all of them
    // are written: `writeTemporary` leaves the bytes flushed in "<path>.tmp" (nothing on a
    // failure), `commit` renames that file over `path` (and removes it on a failure).
    [[nodiscard]] static QString writeTemporary(const QString &path, const QByteArray &bytes);
    [[nodiscard]] static QString commit(const QString &path);

    // The temporary path that `write` uses for `path`.
    static QString temporaryPath(const QString &path) { return path + QStringLiteral(".tmp"); }

    // The failure text of a write that found the disk full.
    static QString diskFull() { return QStringLiteral("no hay espacio en el disco"); }
};

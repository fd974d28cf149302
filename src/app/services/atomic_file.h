#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's whole content in one step: the bytes go to "<path>.tmp", and the temporary
// file is then renamed over the target, so the target always holds either its previous content
// or the new one.
class AtomicFile {
public:
    // When the bytes reach the disk: flushed before the rename, on the calling thread; or, for
    // a small file written on the UI thread, after it without the caller waiting (flushed on a
    // thread of the global pool, on Windows by the system's own write-back).
    enum class Flush { BeforeRename, OnPool };

    // Answers the empty text on success, otherwise a description of the failure (`diskFull()`
    // when the disk had no room). The folder of `path` is created when missing.
    [[nodiscard]] static QString write(const QString &path, const QByteArray &bytes, Flush flush = Flush::BeforeRename);

    // The two steps of `write` (flushed before the rename), for callers that replace several
    // files only once all of them are written: `writeTemporary` leaves the bytes flushed in
    // "<path>.tmp" (nothing on a failure), `commit` renames that file over `path` (and removes it
    // on a failure).
    [[nodiscard]] static QString writeTemporary(const QString &path, const QByteArray &bytes);
    [[nodiscard]] static QString commit(const QString &path);

    // The temporary path that `write` uses for `path`.
    static QString temporaryPath(const QString &path) { return path + QStringLiteral(".tmp"); }

    // The failure text of a write that found the disk full.
    static QString diskFull() { return QStringLiteral("no hay espacio en el disco"); }
};

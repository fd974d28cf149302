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

    // Answers the empty text on success, otherwise a description of the failure. The folder
    // of `path` is created when missing.
    [[nodiscard]] static QString write(const QString &path, const QByteArray &bytes, Flush flush = Flush::BeforeRename);

    // The temporary path that `write` uses for `path`.
    static QString temporaryPath(const QString &path) { return path + QStringLiteral(".tmp"); }
};

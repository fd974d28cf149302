#pragma once

class QFile;
class QString;

// The platform's part of AtomicFile (atomic_file_win.cpp, atomic_file_unix.cpp).
namespace atomic_file_platform {

// Flushes the open file's written data through to the disk.
bool flushToDisk(QFile &file);

// Whether the last failed system call of this thread found the disk (or the user's quota)
// full.
bool lastErrorWasDiskFull();

// Renames `from` over `to`. Durable: the new folder entry is on disk when it returns;
// otherwise the caller does not wait for the disk (the data and the entry are flushed on a
// thread of the global pool where the platform allows it without holding the file open).
// The empty text on success, otherwise the failure.
QString replace(const QString &from, const QString &to, bool durable);

} // namespace atomic_file_platform

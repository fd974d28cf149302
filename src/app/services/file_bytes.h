#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <string_view>

// The whole content of a file, read-only. On POSIX systems the file is mapped into memory
// (cheap for the large catalogue; the files are only ever replaced by rename, never rewritten
// in place, so a mapping stays valid). On Windows it is read, since a mapped file could not be
// replaced while mapped.
class FileBytes {
public:
    // None when the file cannot be opened or read.
    static std::shared_ptr<const FileBytes> read(const QString &path);
    static std::shared_ptr<const FileBytes> fromBytes(QByteArray bytes);

    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    ~FileBytes();

    std::string_view view() const { return {_data, _size}; }

private:
    FileBytes() = default;

    QByteArray _bytes;
    const char *_data = "";
    std::size_t _size = 0;
    void *_mapping = nullptr;
};

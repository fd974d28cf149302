/*
 * Reads the whole file into memory and passes the bytes on to fromBytes.
 */
#include "services/file_bytes.h"

#include <QFile>

std::shared_ptr<const FileBytes> FileBytes::read(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    return fromBytes(f.readAll());
}

FileBytes::~FileBytes() = default;

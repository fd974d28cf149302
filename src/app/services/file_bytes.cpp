/*
 * Wraps bytes already in memory as a FileBytes whose view points into its own array.
 */
#include "services/file_bytes.h"

std::shared_ptr<const FileBytes> FileBytes::fromBytes(QByteArray bytes)
{
    std::shared_ptr<FileBytes> file(new FileBytes);
    file->_bytes = std::move(bytes);
    file->_data = file->_bytes.constData();
    file->_size = std::size_t(file->_bytes.size());
    return file;
}

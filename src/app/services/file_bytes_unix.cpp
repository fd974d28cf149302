/*
 * Maps a regular file read-only and unmaps it when the last shared owner lets go; the descriptor
 * is closed at once, since a mapping outlives it.
 */
#include "services/file_bytes.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

std::shared_ptr<const FileBytes> FileBytes::read(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<FileBytes> file(new FileBytes);
    // mmap refuses a length of zero, so an empty file keeps the default empty view and a null
    // _mapping, which the destructor skips.
    if (info.st_size > 0) {
        int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
        flags |= MAP_POPULATE;
#endif
        void *mapping = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, flags, fd, 0);
        if (mapping == MAP_FAILED) {
            ::close(fd);
            return nullptr;
        }
        file->_mapping = mapping;
        file->_data = static_cast<const char *>(mapping);
        file->_size = std::size_t(info.st_size);
    }
    ::close(fd);
    return file;
}

FileBytes::~FileBytes()
{
    if (_mapping)
        ::munmap(_mapping, _size);
}

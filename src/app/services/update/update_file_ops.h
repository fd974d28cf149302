#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A failed file operation with the operating system's own error code (0 when unknown).
class UpdateFileError : public std::runtime_error {
public:
    UpdateFileError(int osCode, const QString &message) : std::runtime_error(message.toStdString()), osCode(osCode) { }
    int osCode;
    // The system's codes for a full disk or an exhausted quota.
    bool isDiskFull() const;
};

// Appends to (or truncates) a partial file through the system's own calls, so a failed write
// keeps its error code. Closes on destruction.
class PartialFileWriter {
public:
    enum class Mode { Truncate, Append };
    PartialFileWriter(const QString &path, Mode mode);
    ~PartialFileWriter();
    PartialFileWriter(const PartialFileWriter &) = delete;
    PartialFileWriter &operator=(const PartialFileWriter &) = delete;

    void write(const QByteArray &bytes);
    void close();

private:
    // The open file: a HANDLE on Windows, a descriptor elsewhere.
    static constexpr qintptr kNoFile = -1;

    QString _path;
    qintptr _file = kNoFile;
};

namespace UpdateFiles {
qint64 lengthOf(const QString &path); // 0 when missing
void remove(const QString &path); // no error when already missing
void replace(const QString &from, const QString &to);
} // namespace UpdateFiles

#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

// Desktop file services: the per-user data folder and the export of PDF files.
class NativeShare {
public:
    NativeShare() = delete;

    // The per-user data folder ("BRIXALON/Ventas" under LOCALAPPDATA, APPDATA or HOME, else
    // under the temporary folder), created with its parents. Throws std::runtime_error when
    // the folder cannot be created.
    static QString appFilesDirPath();
    static QCoro::Task<QString> getAppFilesDir();

    // Saves the Base64 PDF under the data folder's "exports" folder and opens it.
    static QCoro::Task<void> sharePdfBase64(QString base64, QString suggestedName);
    static QCoro::Task<void> sharePdf(QString base64, QString suggestedName);

    static QString _safeFilename(const QString &name);

    // Starts the system's default handler for a file; replaced in tests.
    using FileOpener = std::function<bool(const QString &path)>;
    static void setFileOpener(FileOpener opener);

    // Full path under which sharePdf saves a PDF of this suggested name (creates the folder).
    static QString exportPath(const QString &suggestedName);
};

#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

// An image the user chose: its file name (no folder) and its bytes.
struct PickedImage {
    QString name;
    QByteArray bytes;
};

// The open-file seam: asks for one file matching `filters` and answers its path, or none.
// The application uses the native dialog; tests install a fake.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    virtual QCoro::Task<std::optional<QString>> chooseFile(QWidget *context, QString filter) = 0;

    // The picker in use (the native one unless replaced).
    static FilePicker &instance();
    // Replaces the picker in use; nullptr restores the native one.
    static void install(std::unique_ptr<FilePicker> picker);
};

// Where the native dialog opens: the user's pictures folder when it exists, else the home folder
// (never the folder the program was started from).
QString pickerStartFolder();

// The largest image pickImage reads.
inline constexpr qint64 kMaxPickedImageBytes = 15 * 1024 * 1024;

// One image through the picker's "Imágenes" filter (jpg, jpeg, png, webp, bmp); none when
// cancelled. Throws BrixalonException "La imagen supera el tamaño permitido (15 MB)." or
// "No se pudo abrir la imagen: " + the reason.
QCoro::Task<std::optional<PickedImage>> pickImage(QWidget *context);

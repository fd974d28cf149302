/*
 * Turns a file dialog into an awaitable and reads the chosen image into memory under a size limit.
 * pickImage asks the current picker for a path, waits without blocking the event loop, then opens,
 * checks and reads the file. The picker is one process-wide object, shared through instance() and
 * install().
 */
#include "ui/widgets/file_picker.h"

#include "services/client/brixalon_exception.h"
#include "services/pending_result.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The native open-file dialog, window-modal, in the user's pictures folder, without a
// confirm-button text.
class NativeFilePicker : public FilePicker {
public:
    QCoro::Task<std::optional<QString>> chooseFile(QWidget *context, QString filter) override
    {
        auto *dialog = new QFileDialog(context ? context->window() : nullptr, QString(), pickerStartFolder(), filter);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        PendingResult<std::optional<QString>> result;
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [result](const QString &path) mutable { result.set(path); });
        // Cancelling emits no fileSelected, so the dialog's destruction supplies the empty answer.
        // After a choice the path has been set before this runs, as WA_DeleteOnClose defers the
        // deletion to the event loop.
        QObject::connect(dialog, &QObject::destroyed, [result]() mutable { result.set(std::nullopt); });
        dialog->open();
        co_return co_await result;
    }
};

} // namespace

QString pickerStartFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The standard location may name a folder that does not exist, hence the check on disk.
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

namespace {

std::unique_ptr<FilePicker> &installed()
{
    static std::unique_ptr<FilePicker> picker;
    return picker;
}

} // namespace

FilePicker &FilePicker::instance()
{
    auto &picker = installed();
    if (!picker)
        picker = std::make_unique<NativeFilePicker>();
    return *picker;
}

// The previous picker is destroyed here, so a reference from instance() must not be used across
// this call.
void FilePicker::install(std::unique_ptr<FilePicker> picker) { installed() = std::move(picker); }

QCoro::Task<std::optional<PickedImage>> pickImage(QWidget *context)
{
    const std::optional<QString> path = co_await FilePicker::instance().chooseFile(
        context, QStringLiteral("Imágenes (*.jpg *.jpeg *.png *.webp *.bmp)"));
    if (!path || path->isEmpty())
        co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw BrixalonException(QStringLiteral("No se pudo abrir la imagen: ") + file.errorString());
    if (file.size() > kMaxPickedImageBytes)
        throw BrixalonException(QStringLiteral("La imagen supera el tamaño permitido (15 MB)."));
    PickedImage image;
    image.name = QFileInfo(*path).fileName();
    // Asks for one byte beyond the limit, so a file that grew after the size check yields 15728641
    // bytes and is refused below instead of being silently cut.
    image.bytes = file.read(kMaxPickedImageBytes + 1);
    if (image.bytes.size() > kMaxPickedImageBytes)
        throw BrixalonException(QStringLiteral("La imagen supera el tamaño permitido (15 MB)."));
    // A failed read can return fewer bytes or none; the error state tells that apart from the end
    // of the file.
    if (file.error() != QFileDevice::NoError)
        throw BrixalonException(QStringLiteral("No se pudo abrir la imagen: ") + file.errorString());
    co_return image;
}

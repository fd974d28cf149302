/*
 * Turns Base64 picture texts into images and remembers the outcome for each text, so a repeated
 * request costs one hash lookup. Images are kept at full size, and a separate step cuts a square
 * thumbnail from one.
 */
#include "ui/widgets/product_image_cache.h"

namespace {

std::optional<QImage> decode(const QString &base64)
{
    if (base64.isEmpty() || base64.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    const auto bytes = QByteArray::fromBase64Encoding(base64.toLatin1(),
                                                      QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || bytes.decoded.isEmpty())
        return std::nullopt;
    QImage image = QImage::fromData(bytes.decoded);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

std::optional<QImage> ProductImageCache::image(const QString &base64)
{
    const auto it = _decoded.constFind(base64);
    if (it != _decoded.constEnd())
        return *it;
    std::optional<QImage> decoded = decode(base64);
    // A failed decode is stored as well, so a bad text is not tried again.
    _decoded.insert(base64, decoded);
    return decoded;
}

QPixmap productImageSquare(const QImage &image, int edge, qreal devicePixelRatio)
{
    const QSize target = QSize(edge, edge) * devicePixelRatio;
    // The shorter side meets the target and the longer one overhangs: 400 x 200 at edge 54 and
    // ratio 2 becomes 216 x 108, then loses 54 px at each end.
    const QImage scaled = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap square = QPixmap::fromImage(scaled.copy((scaled.width() - target.width()) / 2,
                                                    (scaled.height() - target.height()) / 2, target.width(), target.height()));
    square.setDevicePixelRatio(devicePixelRatio);
    return square;
}

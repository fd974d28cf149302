#include "ui/widgets/product_image_cache.h"

namespace {

std::optional<QImage> decode(const QString &base64)
{
    if (base64.isEmpty() || base64.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    const auto bytes = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::Base64Encoding
                                                                             | QByteArray::AbortOnBase64DecodingErrors);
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
    _decoded.insert(base64, decoded);
    return decoded;
}

#pragma once

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <optional>

// The decoded product pictures of one screen, each Base64 text decoded once. A text that is
// empty, "false" in any letter case, not Base64, or whose bytes are no readable picture
// gives none.
class ProductImageCache {
public:
    std::optional<QImage> image(const QString &base64);

private:
    QHash<QString, std::optional<QImage>> _decoded;
};

// `image` scaled and cropped to fill an `edge` x `edge` square at the screen's pixel ratio.
QPixmap productImageSquare(const QImage &image, int edge, qreal devicePixelRatio);

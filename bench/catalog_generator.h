#pragma once

#include <QString>
#include <QStringList>

// A synthetic catalogue vocabulary: a few thousand Spanish-like words, the hardware words first,
// drawn with a Zipf law (the word of rank r about 1/r as often as the first). Deterministic.
class CatalogVocabulary {
public:
    CatalogVocabulary();
    const QStringList &words() const { return _words; } // by rank, most common first
    int size() const { return int(_words.size()); }

private:
    QStringList _words;
};

// The shape of a generated catalogue.
enum class CatalogShape {
    // Names of 3 to 6 words drawn from CatalogVocabulary, codes, barcodes, descriptions, a fifth
    // with a 6 KB Base64 picture.
    zipf,
    // A store's catalogue in Spanish: names like "Tornillo autorroscante cabeza plana 8 x 1 pulg
    // acero galvanizado Fortex caja 100 u", descriptions of one to four sentences, a third with a
    // 6 KB picture, and a fifth carrying several codes (the maker's part number and equivalent
    // references in the name and descriptions, besides the internal reference and barcode).
    real,
};

// Writes a synthetic offline copy through OfflineStore into `dataFolder`: `products` products
// of the given shape, 20 000 customers and 200 price lists. Deterministic. Answers the store's
// folder.
QString writeSyntheticCatalog(const QString &dataFolder, int products = 50000, CatalogShape shape = CatalogShape::zipf);

// The catalogue size named by the first argument ("10k", "50k", "200k" or a number), else 50 000.
int catalogSizeArgument(int argc, char **argv);
// The shape named by the second argument ("zipf", the default, or "real").
CatalogShape catalogShapeArgument(int argc, char **argv);
// How figures name a catalogue: "50k" for the zipf shape, "50k_real" for the real one.
QString catalogFigureName(int products, CatalogShape shape);

// Resident memory of this process in bytes.
long long residentBytes();

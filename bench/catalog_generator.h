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

// Writes a synthetic offline copy through OfflineStore into `dataFolder`: `products` products
// (names of 3 to 6 words, codes, barcodes, descriptions, a fifth with a 6 KB Base64 picture),
// 20 000 customers and 200 price lists. Deterministic. Answers the store's folder.
QString writeSyntheticCatalog(const QString &dataFolder, int products = 50000);

// The catalogue size named by the first argument ("10k", "50k", "200k" or a number), else 50 000.
int catalogSizeArgument(int argc, char **argv);

// Resident memory of this process in bytes.
long long residentBytes();

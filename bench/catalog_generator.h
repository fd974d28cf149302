#pragma once

#include <QString>

// Writes a synthetic offline copy through OfflineStore into `dataFolder`: 50 000 products
// (names of 3 to 6 words, codes, barcodes, descriptions, a fifth with a 6 KB Base64 picture),
// 20 000 customers and 200 price lists. Deterministic. Answers the store's folder.
QString writeSyntheticCatalog(const QString &dataFolder);

// Resident memory of this process in bytes.
long long residentBytes();

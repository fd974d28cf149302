#pragma once

#include "standin/server.h"

#include <string>

namespace standin {

// What the catalogue module of the maker's server adds; every part can be left out to stand
// for a server without it.
struct CatalogModuleOptions {
    // product.template.uom.line (unit, barcode, extra price, sequence, active) reached from
    // product.template through vq_uom_line_ids.
    bool uomLines = true;
    // product.image galleries (image_1920) and product.template.image galleries (image).
    bool productImageGallery = true;
    bool templateImageGallery = true;
    // product.template's own "image" field.
    bool templateMainImage = true;
    // product.product's recognition method mobile_smart_product_scan. It "reads" an image whose
    // bytes are UTF-8 text as that text (any other image as its file name without extension),
    // answers the words of three characters or more as terms, and proposes as exact matches
    // the sellable products whose barcode or internal reference is one of the words.
    bool smartScan = true;
};

// Adds the catalogue module to a server that already has the standard models.
void installCatalogModule(Server &server, CatalogModuleOptions options = {});

// From now on mobile_smart_product_scan answers `answer` as given (any JSON value, also one
// that is no map, with its keys and value types as they are), whatever image it gets.
void setSmartScanAnswer(Server &server, json answer);
// From now on mobile_smart_product_scan fails with a UserError carrying `message`.
void setSmartScanFailure(Server &server, std::string message);

} // namespace standin

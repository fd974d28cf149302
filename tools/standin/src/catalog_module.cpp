/*
 * Adds the optional catalogue parts to a server and answers product scans from an image. A scan
 * decodes the Base64 image, takes its text (or the file name when the bytes are not text), splits
 * that into words and looks for sellable products whose code equals one of them. The install
 * function registers this scan as a model method, and the two setters register another handler
 * under the same name, so whichever ran last decides the answer.
 */
#include "standin/catalog_module.h"

#include "standin/server.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace standin {

namespace {
using T = FieldType;

// Collects six bits per character and emits a byte whenever eight are ready. "TWE=" gives "Ma":
// the bit count goes 6, 12 (emit, 4 left), 10 (emit, 2 left), and the leftover bits are dropped.
std::string fromBase64(const std::string &text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char ch : text) {
        const std::size_t v = alphabet.find(ch);
        if (v == std::string::npos)
            continue; // padding and line breaks
        buffer = (buffer << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// Bytes from 0x80 up are accepted so that UTF-8 passes; a PNG fails at the 0x1A in its signature.
// Empty input counts as no text, which sends the scan to the file name.
bool looksLikeText(const std::string &bytes)
{
    return !bytes.empty() && std::none_of(bytes.begin(), bytes.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == 0 || (u < 0x20 && c != '\n' && c != '\r' && c != '\t');
    });
}

std::vector<std::string> wordsOf(const std::string &text)
{
    std::vector<std::string> words;
    std::string word;
    // The added space closes the last word, which would otherwise never be stored.
    for (char c : text + " ") {
        // Bytes with the high bit set belong to words, so accented letters do not split them.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || (static_cast<unsigned char>(c) & 0x80)) {
            word.push_back(c);
        } else {
            if (word.size() >= 3)
                words.push_back(word);
            word.clear();
        }
    }
    return words;
}

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// A missing argument takes its default, so a call with neither image nor file name still answers
// ok, with empty terms and matches.
json smartScan(const CallRequest &c)
{
    const std::string image = c.kwargs.value("image_base64", std::string());
    const std::string fileName = c.kwargs.value("filename", std::string());
    const int limit = c.kwargs.value("limit", 30);
    const std::string bytes = fromBase64(image);
    std::string text = bytes;
    if (!looksLikeText(bytes)) {
        const std::size_t slash = fileName.find_last_of("/\\");
        text = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
        // Only the last extension goes: "scans/SKU-12.v2.png" becomes "SKU-12.v2".
        if (const std::size_t dot = text.find_last_of('.'); dot != std::string::npos)
            text = text.substr(0, dot);
    }
    const std::vector<std::string> words = wordsOf(text);
    std::set<std::string> upperWords;
    json terms = json::array();
    for (const std::string &w : words) {
        // Repeats that differ only in ASCII case yield one term, in the spelling seen first:
        // "Abc-1 ABC-1" gives "Abc-1".
        if (upperWords.insert(upper(w)).second)
            terms.push_back(w);
    }

    json matches = json::array();
    const std::vector<std::string> fields = {"name", "display_name", "default_code", "barcode", "lst_price", "uom_id"};
    for (int id : c.server.search("product.product", json::array({json::array({"sale_ok", "=", true})}))) {
        // Checked before reading the record, so a limit of zero gives no matches.
        if (int(matches.size()) >= limit)
            break;
        json row = c.server.readRecord("product.product", id, fields);
        for (const char *field : {"barcode", "default_code"}) {
            // A copy, because adding keys to the row below may move its elements. An empty field
            // reads as false, hence the string test.
            const json value = row[field];
            if (!value.is_string() || !upperWords.count(upper(value.get<std::string>())))
                continue;
            row["match_type"] = "exact";
            row["match_score"] = 100;
            row["match_source"] = "VEXA";
            row["match_message"] = "VEXA leyó el código del producto en la imagen.";
            row["matched_field"] = field;
            row["matched_value"] = value;
            matches.push_back(row);
            // One match per product is enough; the barcode is tried first and wins over the
            // internal reference.
            break;
        }
    }
    return json{{"ok", true}, {"text", text}, {"terms", terms}, {"matches", matches}};
}
} // namespace

void installCatalogModule(Server &s, CatalogModuleOptions options)
{
    if (options.uomLines) {
        // Defined before product.template gains the one2many, whose inverse is this model's
        // product_tmpl_id.
        s.defineOrExtendModel("product.template.uom.line",
                              {Field("name"), Field("product_tmpl_id", T::Many2one, "product.template"),
                               Field("uom_id", T::Many2one, "uom.uom"), Field("barcode"),
                               Field("price_extra", T::Float).withDefault(0.0), Field("sequence", T::Integer).withDefault(10),
                               Field("active", T::Boolean).withDefault(true)});
        s.addFields("product.template", {Field("vq_uom_line_ids", T::One2many, "product.template.uom.line", "product_tmpl_id")});
    }
    if (options.productImageGallery)
        s.defineOrExtendModel("product.image", {Field("name"), Field("product_tmpl_id", T::Many2one, "product.template"),
                                                Field("image_1920", T::Binary)});
    if (options.templateImageGallery)
        s.defineOrExtendModel("product.template.image", {Field("name"), Field("product_tmpl_id", T::Many2one, "product.template"),
                                                         Field("image", T::Binary)});
    if (options.templateMainImage)
        s.addFields("product.template", {Field("image", T::Binary)});
    if (options.smartScan)
        s.registerMethod("product.product", "mobile_smart_product_scan", smartScan);
}

// Works even when the scan was left out at installation, since it registers the method itself.
// Installing the module again with the scan enabled puts the normal handler back.
void setSmartScanAnswer(Server &s, json answer)
{
    s.registerMethod("product.product", "mobile_smart_product_scan",
                     [answer = std::move(answer)](const CallRequest &) { return answer; });
}

void setSmartScanFailure(Server &s, std::string message)
{
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit Method.
    s.registerMethod("product.product", "mobile_smart_product_scan", [message = std::move(message)](const CallRequest &) -> json {
        throw RpcError("odoo.exceptions.UserError", message);
    });
}

} // namespace standin

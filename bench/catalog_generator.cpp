#include "catalog_generator.h"

#include "services/offline/offline_rows.h"
#include "services/offline/offline_store.h"

#include <QByteArray>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <random>
#include <unistd.h>

using nlohmann::ordered_json;

namespace {

const char *kCommonWords[] = {
    "tornillo", "tuerca",      "arandela",   "válvula",   "tubo",      "codo",       "llave",   "cable",       "cinta",
    "pintura",  "brocha",      "rodillo",    "martillo",  "clavo",     "broca",      "sierra",  "lija",        "pegamento",
    "silicón",  "manguera",    "bomba",      "grifo",     "ducha",     "lámpara",    "foco",    "interruptor", "enchufe",
    "caja",     "tapa",        "unión",      "reducción", "niple",     "abrazadera", "candado", "bisagra",     "cerrojo",
    "acero",    "galvanizado", "inoxidable", "cobre",     "latón",     "plástico",   "PVC",     "blanco",      "negro",
    "rojo",     "azul",        "grande",     "pequeño",   "mediano",   "de",         "para",    "con",         "3/8",
    "1/2",      "3/4",         "10mm",       "12mm",      "eléctrico", "hidráulico", "jardín",  "baño",        "cocina",
    "exterior", "piña"};
const char *kSyllables[] = {"ca", "to",  "mi",  "ra",  "lo",  "pe",  "su",  "ne",  "bri", "tra", "que", "gui", "ña",  "lá",
                            "zo", "fer", "man", "col", "ter", "vi",  "dor", "sa",  "ble", "cu",  "ró",  "ti",  "gal", "pre",
                            "mo", "é",   "ba",  "fi",  "nu",  "pla", "rés", "cha", "ja",  "xo",  "lí",  "der"};
constexpr int kVocabularySize = 3000;

// Words drawn by rank with probability about 1/rank.
class ZipfWords {
public:
    explicit ZipfWords(const CatalogVocabulary &vocabulary)
    {
        for (const QString &w : vocabulary.words())
            _words.push_back(w.toStdString());
        double total = 0;
        for (std::size_t r = 1; r <= _words.size(); ++r)
            _cumulative.push_back(total += 1.0 / double(r));
    }
    const std::string &draw(std::mt19937 &rng) const
    {
        const double u = std::uniform_real_distribution<double>(0, _cumulative.back())(rng);
        const auto it = std::upper_bound(_cumulative.begin(), _cumulative.end(), u);
        return _words[std::min<std::size_t>(std::size_t(it - _cumulative.begin()), _words.size() - 1)];
    }

private:
    std::vector<std::string> _words;
    std::vector<double> _cumulative;
};

std::string words(const ZipfWords &zipf, std::mt19937 &rng, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ' ';
        out += zipf.draw(rng);
    }
    if (!out.empty())
        out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

std::string picture(std::mt19937 &rng)
{
    QByteArray bytes(4608, Qt::Uninitialized); // 6 KB of Base64
    for (char &c : bytes)
        c = char(rng());
    return bytes.toBase64().toStdString();
}

} // namespace

CatalogVocabulary::CatalogVocabulary()
{
    QSet<QString> seen;
    for (const char *w : kCommonWords) {
        _words << QString::fromUtf8(w);
        seen.insert(_words.back());
    }
    std::mt19937 rng(4242);
    constexpr int syllables = int(sizeof(kSyllables) / sizeof(kSyllables[0]));
    while (_words.size() < kVocabularySize) {
        QString w;
        for (int n = 2 + int(rng() % 3); n > 0; --n)
            w += QString::fromUtf8(kSyllables[rng() % syllables]);
        if (!seen.contains(w)) {
            seen.insert(w);
            _words << w;
        }
    }
}

QString writeSyntheticCatalog(const QString &dataFolder, int count)
{
    std::mt19937 rng(20261216);
    const ZipfWords zipf{CatalogVocabulary()};
    const OfflineStore store = OfflineStore::open(dataFolder);
    {
        OfflineRows::Builder products;
        for (int id = 1; id <= count; ++id) {
            const std::string name = words(zipf, rng, 3 + int(rng() % 4));
            const std::string code = std::string(1, char('A' + rng() % 26)) + char('A' + rng() % 26) + "-"
                                     + std::to_string(1000 + rng() % 90000);
            char barcode[16];
            std::snprintf(barcode, sizeof barcode, "750%010u", unsigned(rng() % 4000000000u));
            ordered_json p;
            p["id"] = id;
            p["name"] = name;
            p["display_name"] = "[" + code + "] " + name;
            p["default_code"] = rng() % 10 ? ordered_json(code) : ordered_json(false);
            p["barcode"] = rng() % 8 ? ordered_json(barcode) : ordered_json(false);
            p["lst_price"] = double(rng() % 100000) / 100.0;
            p["sale_ok"] = true;
            p["uom_id"] = ordered_json::array({1, "Unidad"});
            p["taxes_id"] = ordered_json::array({1});
            p["description"] = rng() % 2 ? ordered_json(words(zipf, rng, 8 + int(rng() % 10))) : ordered_json(false);
            p["description_sale"] = rng() % 3 ? ordered_json(words(zipf, rng, 5 + int(rng() % 8))) : ordered_json(false);
            p["qty_available"] = double(rng() % 500);
            p["virtual_available"] = double(rng() % 500);
            p["image_small"] = id % 5 == 0 ? picture(rng) : std::string();
            products.append(p);
        }
        store.writeProducts(products.finish());
    }
    {
        std::vector<ordered_json> partners;
        for (int id = 1; id <= 20000; ++id) {
            ordered_json c;
            c["id"] = id;
            c["name"] = "Cliente " + words(zipf, rng, 2);
            c["display_name"] = c["name"];
            c["vat"] = std::to_string(10000000 + rng() % 90000000);
            c["ref"] = false;
            c["street"] = "Calle " + std::to_string(rng() % 200);
            c["street2"] = false;
            c["city"] = "Tegucigalpa";
            c["zip"] = false;
            c["state_id"] = ordered_json::array({int(rng() % 18), "Francisco Morazán"});
            c["country_id"] = ordered_json::array({96, "Honduras"});
            c["phone"] = "+504 2" + std::to_string(1000000 + rng() % 8999999);
            c["mobile"] = false;
            c["email"] = "cliente" + std::to_string(id) + "@example.com";
            c["property_product_pricelist"] = ordered_json::array({1 + int(rng() % 200), "Tarifa"});
            partners.push_back(std::move(c));
        }
        store.writePartners(OfflineRows::fromObjects(partners));
    }
    std::vector<ordered_json> pricelists;
    for (int id = 1; id <= 200; ++id)
        pricelists.push_back({{"id", id}, {"name", "Tarifa " + std::to_string(id)}, {"currency_id", {1, "HNL"}}});
    store.writePricelists(OfflineRows::fromObjects(pricelists));
    store.writeMeta({{"last_sync", "2026-12-16T07:00:00.000"}, {"products", count}, {"partners", 20000}, {"pricelists", 200}});
    return store.directory();
}

int catalogSizeArgument(int argc, char **argv)
{
    if (argc < 2)
        return 50000;
    QString text = QString::fromLocal8Bit(argv[1]).trimmed().toLower();
    int factor = 1;
    if (text.endsWith(QLatin1Char('k'))) {
        factor = 1000;
        text.chop(1);
    }
    const int n = text.toInt() * factor;
    return n > 0 ? n : 50000;
}

long long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

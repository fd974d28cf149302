/*
 * Fills an offline store with a synthetic product catalogue, 20,000 partners, 200 price lists and
 * a meta record. Products come in one of two shapes: texts of words drawn by rank from a partly
 * invented vocabulary, or hardware-store articles put together from families of kinds, sizes,
 * packs and uses. One generator with a fixed seed runs through the products and then the partners,
 * so a draw added, removed or moved changes the values of the rows after it. Rows are collected
 * first and handed to the store one table at a time. Small helpers read size and shape from the
 * command line, name the resulting figures and measure resident memory.
 */
#include "catalog_generator.h"

#include "services/offline/offline_rows.h"
#include "services/offline/offline_store.h"

#include <QByteArray>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <random>
#include <unistd.h>

using nlohmann::ordered_json;

namespace {

// The position in this list is the word's rank, and so its frequency: "tornillo" is drawn about
// twice as often as "tuerca" and six times as often as "codo". Reordering the list changes the
// texts and how many products a query hits. Accents, fractions and the two-letter "de" give
// folding and short words something to work on.
const char *kCommonWords[] = {
    "tornillo", "tuerca",      "arandela",   "válvula",   "tubo",      "codo",       "llave",   "cable",       "cinta",
    "pintura",  "brocha",      "rodillo",    "martillo",  "clavo",     "broca",      "sierra",  "lija",        "pegamento",
    "silicón",  "manguera",    "bomba",      "grifo",     "ducha",     "lámpara",    "foco",    "interruptor", "enchufe",
    "caja",     "tapa",        "unión",      "reducción", "niple",     "abrazadera", "candado", "bisagra",     "cerrojo",
    "acero",    "galvanizado", "inoxidable", "cobre",     "latón",     "plástico",   "PVC",     "blanco",      "negro",
    "rojo",     "azul",        "grande",     "pequeño",   "mediano",   "de",         "para",    "con",         "3/8",
    "1/2",      "3/4",         "10mm",       "12mm",      "eléctrico", "hidráulico", "jardín",  "baño",        "cocina",
    "exterior", "piña"};
// Invented words are two to four of these joined together, such as "cato" or "miralo". The 40
// entries allow far more combinations than the vocabulary needs. Changing the list changes the
// invented words, and with them the texts of the zipf shape.
const char *kSyllables[] = {"ca", "to",  "mi",  "ra",  "lo",  "pe",  "su",  "ne",  "bri", "tra", "que", "gui", "ña",  "lá",
                            "zo", "fer", "man", "col", "ter", "vi",  "dor", "sa",  "ble", "cu",  "ró",  "ti",  "gal", "pre",
                            "mo", "é",   "ba",  "fi",  "nu",  "pla", "rés", "cha", "ja",  "xo",  "lí",  "der"};
// Counts the common words too: 65 of them leave 2935 to invent. With weights of 1/rank the total
// weight is about 8.58, so the first word takes some 12 percent of the draws and the 65 common
// ones together a little over half.
constexpr int kVocabularySize = 3000;

// Words drawn by rank with probability about 1/rank.
class ZipfWords {
public:
    // Copies the words out, so the vocabulary may be a temporary that is gone once the constructor
    // returns.
    explicit ZipfWords(const CatalogVocabulary &vocabulary)
    {
        for (const QString &w : vocabulary.words())
            _words.push_back(w.toStdString());
        double total = 0;
        // Each entry is the running sum of the weights: 1, 1.5, 1.83, 2.08 and so on. Ranks start
        // at 1 because the weight divides by them. The sums rise strictly, which the binary search
        // in draw() relies on.
        for (std::size_t r = 1; r <= _words.size(); ++r)
            _cumulative.push_back(total += 1.0 / double(r));
    }
    // Picks a point on the summed weights and returns the word whose slice it falls into. The
    // reference points into _words and lives as long as this object. The vocabulary must not be
    // empty.
    const std::string &draw(std::mt19937 &rng) const
    {
        const double u = std::uniform_real_distribution<double>(0, _cumulative.back())(rng);
        // The first sum above u belongs to the drawn word: u = 0.4 gives the first word, u = 1.2
        // the second, whose slice runs from 1 to 1.5.
        const auto it = std::upper_bound(_cumulative.begin(), _cumulative.end(), u);
        // Rounding can make the distribution return its upper bound, for which upper_bound gives
        // end(). The limit then yields the last word rather than an index past it.
        return _words[std::min<std::size_t>(std::size_t(it - _cumulative.begin()), _words.size() - 1)];
    }

private:
    std::vector<std::string> _words;
    // Runs parallel to _words: entry i is the sum of the weights up to and including word i.
    std::vector<double> _cumulative;
};

// Joins n separate draws with spaces, so a word may occur more than once in a text. For n = 0 the
// result is empty.
std::string words(const ZipfWords &zipf, std::mt19937 &rng, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ' ';
        out += zipf.draw(rng);
    }
    // Works on a single byte. The cast is needed because bytes of accented letters can be negative
    // as char, which toupper does not accept. In a UTF-8 locale a word that starts with such a
    // letter stays in lower case.
    if (!out.empty())
        out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// Random bytes hardly compress, so these pictures keep their full weight in a stored file. 4608
// bytes are 1536 groups of three and give 6144 Base64 characters without padding. Each picture
// uses up 4608 draws of the shared generator.
std::string picture(std::mt19937 &rng)
{
    // Leaving the bytes uninitialized is fine only because the loop below writes each of them.
    QByteArray bytes(4608, Qt::Uninitialized); // 6 KB of Base64
    for (char &c : bytes)
        c = char(rng());
    return bytes.toBase64().toStdString();
}

// ---- The real shape: a store's catalogue in Spanish ---------------------------------------

template <std::size_t N> const char *pick(std::mt19937 &rng, const char *const (&list)[N]) { return list[rng() % N]; }

// One kind of article with the wordings it can take. Each of the four lists needs at least one
// entry, because realProduct() takes a draw modulo the list's size. The pointers refer to string
// literals, so nothing has to be freed. "Tornillo", with 6 kinds and 8 sizes, gives 48 basic names
// before material, brand, pack and model are added.
struct Family {
    const char *prefix; // of the internal reference
    const char *noun;
    std::vector<const char *> kinds;
    std::vector<const char *> sizes;
    // The entry "unidad" is compared by its exact text in realProduct(): it is left out of the
    // name but still appears in the sentence on presentation.
    std::vector<const char *> packs;
    // Used only in the "Ideal para" sentence, so they reach the description but not the name or
    // the sale text.
    std::vector<const char *> uses;
};

// The order matters: realProduct() favours the front of the list, so a family moved up appears on
// more products. The table is built on the first call and shared by the later ones.
const std::vector<Family> &families()
{
    static const std::vector<Family> all = {
        {"FER",
         "Tornillo",
         {"autorroscante cabeza plana", "para madera cabeza redonda", "hexagonal grado 5", "tirafondo",
          "para tablayeso punta broca", "de máquina cabeza avellanada"},
         {"6 x 1/2 pulg", "8 x 1 pulg", "8 x 1-1/2 pulg", "10 x 2 pulg", "1/4 x 1 pulg", "3/8 x 2 pulg", "M6 x 20 mm",
          "M8 x 40 mm"},
         {"caja 100 u", "bolsa 50 u", "caja 500 u", "paquete 25 u", "unidad"},
         {"carpintería", "estructuras metálicas", "tablayeso", "muebles", "techos de lámina"}},
        {"FER",
         "Tuerca",
         {"hexagonal", "de seguridad con nylon", "mariposa", "ciega", "de presión"},
         {"1/4 pulg", "5/16 pulg", "3/8 pulg", "1/2 pulg", "M6", "M8", "M10"},
         {"bolsa 100 u", "caja 200 u", "unidad"},
         {"anclajes", "maquinaria", "estructuras"}},
        {"FER",
         "Arandela",
         {"plana", "de presión", "de hule", "de nylon"},
         {"1/4 pulg", "3/8 pulg", "1/2 pulg", "M8", "M10"},
         {"bolsa 100 u", "caja 250 u"},
         {"anclajes", "plomería", "maquinaria"}},
        {"FER",
         "Clavo",
         {"con cabeza", "sin cabeza", "para concreto", "para techo con arandela", "galvanizado para lámina"},
         {"1 pulg", "1-1/2 pulg", "2 pulg", "2-1/2 pulg", "3 pulg", "4 pulg"},
         {"libra", "caja 1 kg", "caja 5 kg", "bolsa 500 g"},
         {"carpintería", "encofrado", "techos", "construcción"}},
        {"FER",
         "Ancla",
         {"de expansión", "plástica con tornillo", "química", "tipo mariposa para tablayeso"},
         {"1/4 pulg", "5/16 pulg", "3/8 pulg", "1/2 pulg", "6 mm", "8 mm", "10 mm"},
         {"bolsa 25 u", "caja 50 u", "unidad"},
         {"fijaciones en concreto", "tablayeso", "bloque hueco"}},
        {"HER",
         "Martillo",
         {"de uña", "de bola", "de goma", "demoledor", "de carpintero con mango de fibra"},
         {"8 oz", "16 oz", "20 oz", "3 lb", "4 lb"},
         {"unidad"},
         {"carpintería", "mecánica", "albañilería", "demolición ligera"}},
        {"HER",
         "Destornillador",
         {"plano", "de estrella", "de precisión", "de impacto", "juego de 6 piezas"},
         {"1/8 x 3 pulg", "1/4 x 4 pulg", "5/16 x 6 pulg", "PH1", "PH2"},
         {"unidad", "juego"},
         {"electricidad", "mecánica", "electrónica"}},
        {"HER",
         "Llave",
         {"ajustable", "combinada", "de tubo", "Allen hexagonal", "de cruz para llantas", "de presión"},
         {"8 pulg", "10 pulg", "12 pulg", "14 pulg", "3/8 pulg", "1/2 pulg", "3/4 pulg", "13 mm", "17 mm"},
         {"unidad", "juego de 10 piezas"},
         {"plomería", "mecánica automotriz", "mantenimiento industrial"}},
        {"HER",
         "Sierra",
         {"de arco", "caladora", "circular", "para metal", "de costilla", "copa bimetálica"},
         {"12 pulg", "24 dientes", "7-1/4 pulg", "2 pulg", "1-1/2 pulg"},
         {"unidad"},
         {"cortes en madera", "cortes en metal", "instalaciones eléctricas"}},
        {"HER",
         "Broca",
         {"para concreto", "para metal HSS", "para madera tipo paleta", "escalonada", "SDS plus"},
         {"1/8 pulg", "3/16 pulg", "1/4 pulg", "3/8 pulg", "1/2 pulg", "6 mm", "10 mm"},
         {"unidad", "juego de 13 piezas", "estuche de 5 piezas"},
         {"perforación de concreto", "metalmecánica", "carpintería"}},
        {"HER",
         "Taladro",
         {"percutor", "inalámbrico", "rotomartillo", "de banco"},
         {"1/2 pulg 750 W", "3/8 pulg 550 W", "20 V", "12 V", "SDS plus 800 W"},
         {"unidad", "con maletín y 2 baterías"},
         {"perforación de concreto", "madera y metal", "trabajo profesional"}},
        {"HER",
         "Esmeriladora",
         {"angular", "de banco", "recta"},
         {"4-1/2 pulg 820 W", "7 pulg 2200 W", "6 pulg 1/2 HP"},
         {"unidad"},
         {"corte y desbaste de metal", "pulido", "taller"}},
        {"HER",
         "Cinta métrica",
         {"con freno", "de fibra de vidrio", "magnética"},
         {"3 m", "5 m", "8 m", "30 m", "50 m"},
         {"unidad"},
         {"construcción", "carpintería", "topografía"}},
        {"HER",
         "Nivel",
         {"de burbuja", "láser de líneas", "torpedo magnético", "de manguera"},
         {"9 pulg", "24 pulg", "48 pulg", "15 m"},
         {"unidad"},
         {"albañilería", "instalación de muebles", "construcción"}},
        {"HER",
         "Alicate",
         {"universal", "de punta", "de corte diagonal", "pelacables", "de presión"},
         {"6 pulg", "7 pulg", "8 pulg", "10 pulg"},
         {"unidad"},
         {"electricidad", "mecánica", "trabajos generales"}},
        {"PLO",
         "Tubo",
         {"PVC presión", "PVC sanitario", "CPVC agua caliente", "galvanizado", "de cobre tipo M", "PEX"},
         {"1/2 pulg x 6 m", "3/4 pulg x 6 m", "1 pulg x 6 m", "2 pulg x 6 m", "4 pulg x 6 m", "SDR 26", "SDR 17"},
         {"unidad", "tramo"},
         {"conducción de agua potable", "drenaje", "agua caliente", "riego"}},
        {"PLO",
         "Codo",
         {"PVC 90 grados", "PVC 45 grados", "CPVC 90 grados", "galvanizado 90 grados", "de cobre"},
         {"1/2 pulg", "3/4 pulg", "1 pulg", "2 pulg", "4 pulg"},
         {"unidad", "bolsa 10 u"},
         {"instalaciones hidráulicas", "drenaje"}},
        {"PLO",
         "Llave de paso",
         {"de bola", "de compuerta", "angular", "de jardín"},
         {"1/2 pulg", "3/4 pulg", "1 pulg"},
         {"unidad"},
         {"control de agua", "lavamanos e inodoros", "jardín"}},
        {"PLO",
         "Válvula",
         {"check", "de bola PVC", "de flotador", "reguladora de presión", "de alivio"},
         {"1/2 pulg", "3/4 pulg", "1 pulg", "2 pulg"},
         {"unidad"},
         {"cisternas", "bombas de agua", "calentadores"}},
        {"PLO",
         "Grifo",
         {"para lavamanos monomando", "para cocina cuello de ganso", "de pared", "para lavadero"},
         {"cromado", "acero inoxidable", "negro mate"},
         {"unidad", "con mangueras"},
         {"baño", "cocina", "lavandería"}},
        {"PLO",
         "Ducha",
         {"de teléfono", "eléctrica", "fija cuadrada", "con brazo"},
         {"4 temperaturas", "8 pulg", "5 funciones"},
         {"unidad"},
         {"baño", "hoteles"}},
        {"PLO",
         "Pegamento",
         {"para PVC", "para CPVC", "de contacto", "epóxico", "instantáneo"},
         {"1/4 galón", "1/8 galón", "118 ml", "25 ml", "3 g"},
         {"lata", "tubo", "frasco"},
         {"tubería de PVC", "madera y laminados", "reparaciones"}},
        {"PLO",
         "Cinta teflón",
         {"industrial", "de alta densidad"},
         {"1/2 pulg x 10 m", "3/4 pulg x 15 m"},
         {"rollo", "paquete 10 u"},
         {"sellado de roscas"}},
        {"PLO",
         "Bomba",
         {"periférica", "centrífuga", "sumergible", "presurizadora"},
         {"1/2 HP", "1 HP", "2 HP", "110 V", "220 V"},
         {"unidad"},
         {"cisternas", "pozos", "riego", "presión del hogar"}},
        {"ELE",
         "Cable",
         {"THHN", "dúplex", "de uso rudo", "coaxial RG6", "UTP categoría 6"},
         {"calibre 12", "calibre 14", "calibre 10", "2 x 16", "3 x 12"},
         {"rollo 100 m", "rollo 50 m", "metro"},
         {"instalaciones residenciales", "extensiones", "redes de datos", "televisión"}},
        {"ELE",
         "Interruptor",
         {"sencillo", "doble", "de tres vías", "con luz piloto", "termomagnético"},
         {"15 A", "20 A", "30 A", "1 polo", "2 polos"},
         {"unidad"},
         {"instalaciones residenciales", "tableros eléctricos"}},
        {"ELE",
         "Tomacorriente",
         {"doble polarizado", "GFCI", "con USB", "de 220 V"},
         {"15 A", "20 A", "blanco", "marfil"},
         {"unidad"},
         {"cocinas y baños", "oficinas", "instalaciones residenciales"}},
        {"ELE",
         "Foco",
         {"LED", "ahorrador espiral", "LED tipo vela", "LED de filamento"},
         {"9 W", "12 W", "15 W", "E27 luz blanca", "E27 luz cálida"},
         {"unidad", "paquete 4 u"},
         {"iluminación residencial", "comercios"}},
        {"ELE",
         "Lámpara",
         {"LED de techo", "de emergencia", "solar para jardín", "reflector LED", "panel LED empotrable"},
         {"18 W", "24 W", "50 W", "100 W", "60 x 60 cm"},
         {"unidad"},
         {"bodegas", "oficinas", "exteriores", "iluminación de emergencia"}},
        {"ELE",
         "Extensión",
         {"eléctrica", "de uso rudo", "con supresor de picos", "multicontacto"},
         {"3 m", "5 m", "10 m", "6 salidas"},
         {"unidad"},
         {"oficina", "taller", "hogar"}},
        {"ELE",
         "Caja",
         {"eléctrica rectangular", "octagonal", "de registro", "para breaker"},
         {"2 x 4 pulg", "4 x 4 pulg", "4 circuitos", "8 circuitos"},
         {"unidad", "bolsa 10 u"},
         {"instalaciones eléctricas", "tableros"}},
        {"PIN",
         "Pintura",
         {"de aceite", "látex acrílica", "epóxica", "anticorrosiva", "para tráfico", "elastomérica para techos"},
         {"blanco", "negro", "gris perla", "rojo óxido", "azul colonial", "verde bosque", "marfil"},
         {"galón", "cubeta 5 galones", "1/4 galón", "litro"},
         {"paredes interiores", "estructuras metálicas", "fachadas", "señalización vial", "techos"}},
        {"PIN",
         "Brocha",
         {"de cerda natural", "de nylon", "angular"},
         {"1 pulg", "2 pulg", "3 pulg", "4 pulg"},
         {"unidad", "juego de 3 piezas"},
         {"pintura de aceite", "barnices", "látex"}},
        {"PIN",
         "Rodillo",
         {"de felpa", "de espuma", "texturizador"},
         {"9 pulg", "4 pulg", "con bandeja"},
         {"unidad"},
         {"paredes", "techos", "acabados"}},
        {"PIN",
         "Lija",
         {"para agua", "para madera", "de banda", "en disco con velcro"},
         {"grano 80", "grano 120", "grano 220", "grano 400", "4-1/2 pulg"},
         {"pliego", "paquete 10 u", "unidad"},
         {"madera", "metal", "carrocería"}},
        {"PIN",
         "Sellador",
         {"de silicón transparente", "acrílico", "de poliuretano", "para concreto"},
         {"280 ml", "300 ml", "galón"},
         {"cartucho", "unidad"},
         {"ventanas", "baños", "juntas de concreto"}},
        {"CON",
         "Cemento",
         {"gris de uso general", "blanco", "de secado rápido"},
         {"42.5 kg", "25 kg", "5 kg"},
         {"saco", "bolsa"},
         {"obras de albañilería", "acabados", "reparaciones"}},
        {"CON",
         "Varilla",
         {"corrugada grado 40", "corrugada grado 60", "lisa", "roscada"},
         {"3/8 pulg x 6 m", "1/2 pulg x 6 m", "1/4 pulg x 6 m", "3/8 pulg x 1 m"},
         {"unidad", "quintal"},
         {"refuerzo de concreto", "columnas y vigas"}},
        {"CON",
         "Lámina",
         {"de zinc acanalada", "de fibrocemento", "galvanizada lisa", "policarbonato alveolar", "aluzinc"},
         {"calibre 26", "calibre 28", "8 pies", "10 pies", "12 pies"},
         {"unidad"},
         {"techos", "cerramientos", "bodegas"}},
        {"CON",
         "Bloque",
         {"de concreto", "decorativo", "de ventilación"},
         {"15 x 20 x 40 cm", "10 x 20 x 40 cm", "20 x 20 x 40 cm"},
         {"unidad", "millar"},
         {"paredes", "muros de carga"}},
        {"SEG",
         "Candado",
         {"de latón", "de acero laminado", "de combinación", "de arco largo"},
         {"30 mm", "40 mm", "50 mm", "60 mm"},
         {"unidad", "juego de 3 con llave maestra"},
         {"portones", "bodegas", "casilleros"}},
        {"SEG",
         "Cerradura",
         {"de pomo", "de manija", "de sobreponer", "digital"},
         {"acero inoxidable", "latón antiguo", "níquel satinado"},
         {"unidad"},
         {"puertas interiores", "puertas principales", "oficinas"}},
        {"SEG",
         "Bisagra",
         {"de libro", "de cazoleta", "para portón", "piano"},
         {"3 pulg", "3-1/2 pulg", "4 pulg", "35 mm"},
         {"par", "unidad", "bolsa 10 u"},
         {"puertas", "muebles de cocina", "portones"}},
        {"SEG",
         "Guantes",
         {"de nitrilo", "de carnaza", "de látex", "anticorte"},
         {"talla M", "talla L", "talla XL"},
         {"par", "caja 100 u"},
         {"protección industrial", "limpieza", "soldadura"}},
        {"JAR",
         "Manguera",
         {"reforzada", "de jardín expandible", "para riego por goteo"},
         {"1/2 pulg x 15 m", "5/8 pulg x 25 m", "3/4 pulg x 30 m"},
         {"rollo", "unidad"},
         {"riego de jardines", "lavado de vehículos"}},
        {"JAR",
         "Pala",
         {"cuadrada", "redonda", "jardinera", "para nieve"},
         {"mango largo", "mango corto", "mango de fibra"},
         {"unidad"},
         {"agricultura", "construcción", "jardinería"}},
        {"JAR",
         "Machete",
         {"recto", "curvo", "cañero"},
         {"18 pulg", "22 pulg", "24 pulg"},
         {"unidad"},
         {"agricultura", "limpieza de terrenos"}},
        {"JAR",
         "Fertilizante",
         {"granulado 15-15-15", "foliar", "orgánico", "urea 46 %"},
         {"1 kg", "5 kg", "45 kg", "1 litro"},
         {"bolsa", "saco", "frasco"},
         {"hortalizas", "césped", "árboles frutales"}},
        {"LIM",
         "Escoba",
         {"de plástico", "de palma", "industrial", "para exteriores"},
         {"mango de madera", "mango metálico", "60 cm"},
         {"unidad"},
         {"limpieza del hogar", "bodegas", "patios"}},
        {"LIM",
         "Desinfectante",
         {"multiusos", "con cloro", "aromatizado", "industrial"},
         {"1 litro", "galón", "500 ml"},
         {"botella", "galón"},
         {"pisos", "baños", "cocinas"}},
    };
    return all;
}

// Drawn twice for a product: once as its own brand, for the name and the sale text, and once for
// the "Compatible con la línea" sentence. A brand can therefore occur in the text of another
// brand's product.
const char *const kBrands[] = {
    "Fortex",  "Arcón",    "Valmar",     "Tecnoplast", "Ducal",     "Herramex", "Pintuval",  "Lumitek",  "Hidrosur",
    "Maderal", "Galvaco",  "Electrocen", "Aquaflux",   "Rocaforte", "Tuboplas", "Seguritec", "Jardinia", "Brillomax",
    "Solvex",  "Trébol",   "Macizo",     "Condor",     "Pumex",     "Norteña",  "Cobalto",   "Tenaz",    "Vulcano",
    "Lumbre",  "Ferromar", "Punta Fina", "Selloflex",  "Plastimed", "Alcázar",  "Ibérica",   "Cumbre",   "Zafiro"};
const char *const kMaterials[] = {
    "acero al carbono", "acero inoxidable", "acero galvanizado", "aluminio",       "latón",          "bronce", "PVC rígido",
    "polipropileno",    "nylon reforzado",  "fibra de vidrio",   "madera de pino", "hierro fundido", "cobre"};
// This list and the ones after it supply the ends of fixed sentences, such as "Acabado " or "Se
// recomienda ". Entries are worded to read on from there and carry no full stop, which the
// sentence adds.
const char *const kFinishes[] = {
    "cromado", "galvanizado en caliente", "pintado al horno", "niquelado", "zincado", "anodizado", "mate", "brillante"};
const char *const kColours[] = {"blanco", "negro",    "gris",         "rojo", "azul",
                                "verde",  "amarillo", "transparente", "café", "naranja"};
const char *const kCountries[] = {"México",         "Colombia",  "China",  "Brasil", "España",
                                  "Estados Unidos", "Guatemala", "Taiwán", "Italia"};
const char *const kNorms[] = {"ASTM A307", "ASTM D1785",   "NTC 1500",     "UL 94",
                              "ISO 9001",  "NOM-003-SCFI", "ANSI B18.2.1", "DIN 933"};
const char *const kAdvice[] = {"aplicar sobre superficies limpias y secas",
                               "usar equipo de protección personal",
                               "almacenar en un lugar fresco y seco",
                               "no exceder la carga indicada",
                               "mantener fuera del alcance de los niños",
                               "leer el instructivo antes de usar",
                               "apretar a mano y dar un cuarto de vuelta con llave",
                               "limpiar con agua y jabón después de usar"};
// Technical words that few products carry.
const char *const kRareWords[] = {
    "antisarro",     "autonivelante",   "termofusión",      "ignífugo",        "antideslizante", "hidrorrepelente",
    "autoadhesivo",  "termocontraíble", "bicomponente",     "autoextinguible", "antivandálico",  "ultravioleta",
    "dieléctrico",   "antimicrobiano",  "biodegradable",    "antiestático",    "ergonómico",     "reforzado con kevlar",
    "tropicalizado", "anticondensante", "fotoluminiscente", "oleorresistente", "antióxido",      "hermético"};

// Gives upper-case letters, a dash and digits: 2 and 3 could give "KD-407". Nothing prevents the
// same code from coming up twice.
std::string alphaCode(std::mt19937 &rng, int letters, int digits)
{
    std::string out;
    for (int i = 0; i < letters; ++i)
        out += char('A' + rng() % 26);
    out += '-';
    for (int i = 0; i < digits; ++i)
        out += char('0' + rng() % 10);
    return out;
}

// Twelve digits, of which ten are drawn, followed by the EAN-13 check digit computed from them.
std::string ean13(std::mt19937 &rng)
{
    std::string digits = "74";
    for (int i = 0; i < 10; ++i)
        digits += char('0' + rng() % 10);
    int sum = 0;
    // Counted from the left, the digits weigh 1 and 3 in turn. If the ten drawn digits were all 0,
    // the sum would be 7 + 4 * 3 = 19.
    for (int i = 0; i < 12; ++i)
        sum += (digits[std::size_t(i)] - '0') * (i % 2 ? 3 : 1);
    // The check digit fills the sum up to the next multiple of ten: 19 needs 1. The outer modulo
    // turns the 10 that a sum such as 40 would give into 0.
    return digits + char('0' + (10 - sum % 10) % 10);
}

// Draws the parts of a product once and reuses them across its fields, so name, description and
// sale text agree on material, pack, brand and model. Optional parts are drawn only when they
// apply, so products use up different numbers of draws.
ordered_json realProduct(std::mt19937 &rng, int id)
{
    const std::vector<Family> &all = families();
    // Some families are far more common than others.
    const std::size_t familyIndex = std::min<std::size_t>(
        all.size() - 1, std::size_t(std::pow(double(rng() % 10000) / 10000.0, 2.0) * double(all.size())));
    const Family &f = all[familyIndex];
    const auto from = [&](const std::vector<const char *> &list) { return std::string(list[rng() % list.size()]); };
    const std::string brand = pick(rng, kBrands);
    const std::string material = pick(rng, kMaterials);
    // Noun, kind and size are in each name; what follows is added by chance, material to one name
    // in three and brand to one in two.
    std::string name = std::string(f.noun) + " " + from(f.kinds) + " " + from(f.sizes);
    if (rng() % 3 == 0)
        name += " " + material;
    if (rng() % 2 == 0)
        name += " " + brand;
    const std::string pack = from(f.packs);
    if (pack != "unidad")
        name += " " + pack;
    // Stays empty for products without a model, which the "Compatible" sentence below tests for.
    std::string model;
    if (rng() % 2 == 0) {
        model = alphaCode(rng, 2, 3 + int(rng() % 2));
        name += " modelo " + model;
    }
    // One product in five carries further references, spread over its three texts: the first in
    // the name, the others in the description and the last again in the sale text.
    const bool severalCodes = rng() % 5 == 0;
    std::vector<std::string> others;
    if (severalCodes) {
        // Gives two to four codes. About two in three are three letters with four to six digits,
        // the rest 13-digit barcodes.
        for (int n = 2 + int(rng() % 3); n > 0; --n)
            others.push_back(rng() % 3 ? alphaCode(rng, 3, 4 + int(rng() % 3)) : ean13(rng));
        name += " ref. " + others.front();
    }
    // About one product in twelve gets a rare word. It sits in the material sentence, so it
    // reaches the texts only if the shuffle puts that sentence in a place that is used.
    const std::string rare = rng() % 12 == 0 ? std::string(pick(rng, kRareWords)) : std::string();

    // All twelve sentences are built, though only a few are used. Entries in braces are evaluated
    // from left to right, so moving one changes which draws the others get. Pack, material and
    // model repeat those of the name, while the size is drawn anew. The guarantee runs from 3 to
    // 24 months.
    std::vector<std::string> sentences = {
        "Ideal para " + from(f.uses) + ".",
        "Fabricado en " + material + " de alta resistencia" + (rare.empty() ? std::string() : ", " + rare) + ".",
        std::string("Acabado ") + pick(rng, kFinishes) + ", resistente a la corrosión y a la humedad.",
        "Presentación: " + pack + ".",
        "Medida: " + from(f.sizes) + ".",
        "Garantía de " + std::to_string(3 + rng() % 22) + " meses contra defectos de fabricación.",
        rng() % 2 ? "Para uso en interiores y exteriores." : "Uso recomendado en interiores.",
        std::string("Cumple la norma ") + pick(rng, kNorms) + ".",
        std::string("Color ") + pick(rng, kColours) + ".",
        std::string("Se recomienda ") + pick(rng, kAdvice) + ".",
        std::string("Producto importado de ") + pick(rng, kCountries) + ".",
        "Compatible con la línea " + std::string(pick(rng, kBrands)) + (model.empty() ? std::string() : " " + model) + ".",
    };
    // The first sentence is left out of the shuffle, so each description opens with what the
    // article is for.
    std::shuffle(sentences.begin() + 1, sentences.end(), rng);
    // Joins n sentences from a starting place, wrapping round at the end of the list. The
    // parameter hides the picker of the same name declared above.
    const auto paragraph = [&](int n, std::size_t from) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            if (i)
                out += ' ';
            out += sentences[(from + std::size_t(i)) % sentences.size()];
        }
        return out;
    };
    // Takes sentences 0 to 3 at most, while the sale text takes 5 and 6 at most, so the two share
    // none. Changing either start or length can make them overlap.
    std::string description = paragraph(1 + int(rng() % 4), 0);
    std::string sale = std::string(f.noun) + " " + brand + ". " + paragraph(1 + int(rng() % 2), 5);
    if (severalCodes) {
        description += " Códigos alternos:";
        // Starts at 1 because the first code is already in the name. There are at least two codes
        // here, so the list is not empty. With codes A, B and C the name has A, the description
        // lists "B, C" and the sale text ends with C.
        for (std::size_t i = 1; i < others.size(); ++i)
            description += (i > 1 ? ", " : " ") + others[i];
        description += ".";
        sale += " Equivale a " + others.back() + ".";
    }

    // The family's prefix with six digits, such as FER-123456. It is drawn even when the product
    // ends up without a code. Repeats are possible, so only the id identifies a product.
    const std::string code = std::string(f.prefix) + "-" + std::to_string(100000 + rng() % 900000);
    const bool hasCode = rng() % 10 != 0;
    ordered_json p;
    p["id"] = id;
    p["name"] = name;
    // The bracketed code appears only when default_code holds one as well, so the two fields
    // agree.
    p["display_name"] = hasCode ? "[" + code + "] " + name : name;
    // A missing text is stored as false, not as an empty string, so readers of these rows must
    // accept both types. Both branches are wrapped in ordered_json because the conditional
    // operator needs a common type.
    p["default_code"] = hasCode ? ordered_json(code) : ordered_json(false);
    p["barcode"] = rng() % 8 ? ordered_json(ean13(rng)) : ordered_json(false);
    // Drawn in whole cents, from 0.00 to 2499.99.
    p["lst_price"] = double(rng() % 250000) / 100.0;
    p["sale_ok"] = true;
    p["uom_id"] = ordered_json::array({1, "Unidad"});
    p["taxes_id"] = ordered_json::array({1});
    // Seven products in ten keep the description and eight in ten the sale text, chosen
    // independently. Alternate codes placed in a text that is dropped are lost with it.
    p["description"] = rng() % 10 < 7 ? ordered_json(description) : ordered_json(false);
    p["description_sale"] = rng() % 10 < 8 ? ordered_json(sale) : ordered_json(false);
    p["qty_available"] = double(rng() % 500);
    p["virtual_available"] = double(rng() % 500);
    // The id decides, without a draw: 3, 6, 9 and so on have a picture. The others hold an empty
    // string here, not false.
    p["image_small"] = id % 3 == 0 ? picture(rng) : std::string();
    return p;
}

} // namespace

// Puts the common words first, in their order, and fills up with invented ones. It has a generator
// of its own, so the vocabulary does not depend on the size or shape of the catalogue.
CatalogVocabulary::CatalogVocabulary()
{
    // Starts with the common words, so an invented word can repeat neither them nor an earlier
    // invention.
    QSet<QString> seen;
    for (const char *w : kCommonWords) {
        _words << QString::fromUtf8(w);
        seen.insert(_words.back());
    }
    std::mt19937 rng(4242);
    constexpr int syllables = int(sizeof(kSyllables) / sizeof(kSyllables[0]));
    // A repeated word is dropped and another drawn, so the loop may turn more often than words are
    // added. It ends because the syllables allow over two million sequences for fewer than 3000
    // places. Raising the size or shortening the syllable list should keep that margin.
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

// Writes products, partners, price lists and meta in that order and returns the store's own
// directory, which callers should use rather than assume it equals dataFolder. Only the number of
// products follows count. For count = 0 the product table is written without rows.
QString writeSyntheticCatalog(const QString &dataFolder, int count, CatalogShape shape)
{
    // The fixed seed makes repeated runs of a build with the same count and shape work on the same
    // rows, so their timings can be compared.
    std::mt19937 rng(20261216);
    // The braces matter: with parentheses this line would declare a function instead of an object.
    const ZipfWords zipf{CatalogVocabulary()};
    const OfflineStore store = OfflineStore::open(dataFolder);
    if (shape == CatalogShape::real) {
        OfflineRows::Builder products;
        for (int id = 1; id <= count; ++id)
            products.append(realProduct(rng, id));
        store.writeProducts(products.finish());
    } else {
        OfflineRows::Builder products;
        for (int id = 1; id <= count; ++id) {
            // Three to six words.
            const std::string name = words(zipf, rng, 3 + int(rng() % 4));
            // Two letters and a number from 1000 to 90999, for example "KD-4070".
            const std::string code = std::string(1, char('A' + rng() % 26)) + char('A' + rng() % 26) + "-"
                                     + std::to_string(1000 + rng() % 90000);
            char barcode[16];
            // The limit keeps the number within 32 bits and ten digits, and the format pads it
            // with zeros: 42 gives 7500000000042. Those 13 characters and the terminating zero fit
            // the 16 bytes. The last digit is drawn like the others, not computed as in ean13().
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
            // Half of the products get 8 to 17 words here, and two in three get 5 to 12 in the
            // sale text below. Words are drawn only for the texts that are kept, so a changed
            // share shifts the rows after it.
            p["description"] = rng() % 2 ? ordered_json(words(zipf, rng, 8 + int(rng() % 10))) : ordered_json(false);
            p["description_sale"] = rng() % 3 ? ordered_json(words(zipf, rng, 5 + int(rng() % 8))) : ordered_json(false);
            p["qty_available"] = double(rng() % 500);
            p["virtual_available"] = double(rng() % 500);
            // One product in five has a picture, against one in three in the real shape, so the
            // memory and file sizes of the two shapes differ for this reason too.
            p["image_small"] = id % 5 == 0 ? picture(rng) : std::string();
            products.append(p);
        }
        store.writeProducts(products.finish());
    }
    {
        std::vector<ordered_json> partners;
        // The number of partners is fixed and stands again in the meta record below; change both
        // together. The generator goes on from where the products left it, so partner values
        // depend on count and shape as well.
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
            // The id varies from 0 to 17 while the name stays the same, so partners can be told
            // apart by state only through the id.
            c["state_id"] = ordered_json::array({int(rng() % 18), "Francisco Morazán"});
            c["country_id"] = ordered_json::array({96, "Honduras"});
            // Adds 1000000 to 9999998, so seven digits follow the 2 in each number.
            c["phone"] = "+504 2" + std::to_string(1000000 + rng() % 8999999);
            c["mobile"] = false;
            c["email"] = "cliente" + std::to_string(id) + "@example.com";
            // Ids run from 1 to 200 and have to match the price lists written below, or partners
            // would refer to lists that do not exist.
            c["property_product_pricelist"] = ordered_json::array({1 + int(rng() % 200), "Tarifa"});
            partners.push_back(std::move(c));
        }
        store.writePartners(OfflineRows::fromObjects(partners));
    }
    std::vector<ordered_json> pricelists;
    // nlohmann turns a braced list into an object when each element is a pair that starts with a
    // string, and into an array otherwise. The outer braces therefore give an object and {1,
    // "HNL"} an array of id and name, the form the other references use.
    for (int id = 1; id <= 200; ++id)
        pricelists.push_back({{"id", id}, {"name", "Tarifa " + std::to_string(id)}, {"currency_id", {1, "HNL"}}});
    store.writePricelists(OfflineRows::fromObjects(pricelists));
    // The counts for partners and price lists repeat the loop limits above by hand. The sync time
    // is a constant, so it does not vary between runs.
    store.writeMeta({{"last_sync", "2026-12-16T07:00:00.000"}, {"products", count}, {"partners", 20000}, {"pricelists", 200}});
    return store.directory();
}

// Reads the second argument, ignoring case and surrounding spaces. Anything but "real", including
// a misspelling or no argument, gives the zipf shape without a message.
CatalogShape catalogShapeArgument(int argc, char **argv)
{
    return argc > 2 && QString::fromLocal8Bit(argv[2]).trimmed().toLower() == QLatin1String("real") ? CatalogShape::real
                                                                                                    : CatalogShape::zipf;
}

// Shortens whole thousands: 50000 gives "50k" and 1500 stays "1500". The real shape adds its
// suffix, as in "50k_real", so figures of the two shapes do not share a name.
QString catalogFigureName(int products, CatalogShape shape)
{
    const QString size = products % 1000 == 0 ? QString::number(products / 1000) + QLatin1Char('k') : QString::number(products);
    return shape == CatalogShape::real ? size + QStringLiteral("_real") : size;
}

// Accepts a plain number or one with a k, so "20k" and "20000" mean the same. Text that is not a
// whole number, such as "1.5k", becomes 0 in toInt() and, like zero or a negative number, falls
// back to 50000.
int catalogSizeArgument(int argc, char **argv)
{
    if (argc < 2)
        return 50000;
    QString text = QString::fromLocal8Bit(argv[1]).trimmed().toLower();
    int factor = 1;
    if (text.endsWith(QLatin1Char('k'))) {
        factor = 1000;
        // The letter has to go before the conversion, since toInt() rejects a text with anything
        // left after the digits.
        text.chop(1);
    }
    const int n = text.toInt() * factor;
    return n > 0 ? n : 50000;
}

// Linux only: the second field of statm is the number of resident pages, so 2560 pages of 4096
// bytes give 10485760. A result of 0 means the figure could not be read, not that no memory is in
// use.
long long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

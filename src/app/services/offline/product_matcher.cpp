/*
 * Grades product rows against search terms and writes the verdict into copies of the rows. Search
 * terms are cleaned and deduplicated, each is graded against five text fields of a row, and the
 * best hit is then weighed against match keys the row may already carry. Comparisons run on
 * upper-case text with accents folded, mostly reduced to letters and digits, so case, spacing and
 * punctuation seldom matter. No state passes between calls except constant tables built on first
 * use.
 */
#include "services/offline/product_matcher.h"

#include "services/server_values.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>

using nlohmann::ordered_json;

namespace {

const std::array<const char *, 5> kFields = {"barcode", "default_code", "name", "description", "description_sale"};

// The weight multiplies the quality of a hit, so hits of one type are told apart by field: an
// exact name scores 0.9 and an exact barcode 1.0.
double fieldWeight(const QString &field)
{
    if (field == u"barcode")
        return 1.0;
    if (field == u"default_code")
        return 0.98;
    if (field == u"name")
        return 0.9;
    if (field == u"description_sale")
        return 0.79;
    if (field == u"description")
        return 0.74;
    return 0.75;
}

QString fieldLabel(const QString &field)
{
    if (field == u"barcode")
        return QStringLiteral("Código de barras");
    if (field == u"default_code")
        return QStringLiteral("Referencia interna");
    if (field == u"name")
        return QStringLiteral("Nombre");
    if (field == u"description")
        return QStringLiteral("Descripción interna");
    if (field == u"description_sale")
        return QStringLiteral("Descripción para cliente");
    return QStringLiteral("Coincidencia");
}

// Looked up with normalised words, so entries must be upper case and without accents: "artículo"
// is found as ARTICULO.
const QSet<QString> &stopWords()
{
    static const QSet<QString> words = {"DE",   "DEL",      "LA",          "LAS",    "EL",         "LOS",      "PARA",
                                        "POR",  "CON",      "SIN",         "UNA",    "UNO",        "UN",       "Y",
                                        "EN",   "THE",      "FOR",         "WITH",   "FROM",       "PRODUCTO", "PRODUCT",
                                        "ITEM", "ARTICULO", "DESCRIPCION", "CODIGO", "REFERENCIA", "MODELO",   "SERIAL"};
    return words;
}

// Knows upper-case letters only; a lower-case accented letter passes through unchanged, so callers
// convert the case first.
QChar foldAccent(QChar c)
{
    switch (c.unicode()) {
    case u'Á':
    case u'À':
    case u'Ä':
    case u'Â':
        return u'A';
    case u'É':
    case u'È':
    case u'Ë':
    case u'Ê':
        return u'E';
    case u'Í':
    case u'Ì':
    case u'Ï':
    case u'Î':
        return u'I';
    case u'Ó':
    case u'Ò':
    case u'Ö':
    case u'Ô':
        return u'O';
    case u'Ú':
    case u'Ù':
    case u'Ü':
    case u'Û':
        return u'U';
    case u'Ñ':
        return u'N';
    default:
        return c;
    }
}

// U+FEFF, the byte-order mark, is not white space to isSpace, so it is tested separately.
bool isBlank(QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; }

// Runs of white space as one blank, trimmed.
QString collapse(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (QChar c : text) {
        if (isBlank(c)) {
            // A blank is only remembered here and written before the next visible character, which
            // drops leading and trailing blanks without a separate trim.
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank)
            out += u' ';
        pendingBlank = false;
        out += c;
    }
    return out;
}

QString plainText(const ordered_json &value)
{
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return ServerValues::text(value);
}

const ordered_json *member(const ordered_json &row, const char *key)
{
    if (!row.is_object())
        return nullptr;
    const auto it = row.find(key);
    return it == row.end() ? nullptr : &*it;
}

bool present(const ordered_json *v) { return v && !v->is_null(); }

QString memberText(const ordered_json &row, const char *key)
{
    const ordered_json *v = member(row, key);
    return present(v) ? plainText(*v) : QString();
}

// Collects terms in order of arrival, skipping those that are too short, stop words or repeats.
// Repeats are judged by compact form, so "AB-12" and "ab 12" are one term and the first spelling
// stays.
class TermList {
public:
    explicit TermList(int limit) : _limit(limit) { }
    bool full() const { return _out.size() >= _limit; }
    void add(const QString &value, int cut)
    {
        const QString v = collapse(value);
        const QString key = ProductMatcher::compact(v);
        if (key.size() < 3 || _seen.contains(key) || stopWords().contains(ProductMatcher::normalize(v)))
            return;
        _seen.insert(key);
        _out.append(v.size() > cut ? v.left(cut) : v);
    }
    // Callers may add several terms between two checks of full(), so the surplus is cut off here.
    QStringList take() { return _out.mid(0, _limit); }

private:
    int _limit;
    QStringList _out;
    QSet<QString> _seen;
};

} // namespace

// Null and booleans mean no text. Of an array with two or more elements the second is taken, so
// [7, "Mesa"] gives "Mesa".
QString ProductMatcher::_text(const ordered_json &value)
{
    if (value.is_null() || value.is_boolean())
        return {};
    if (value.is_array() && value.size() >= 2)
        return plainText(value[1]).trimmed();
    return plainText(value).trimmed();
}

QString ProductMatcher::normalize(const QString &value)
{
    QString upper = value.toUpper();
    for (QChar &c : upper)
        c = foldAccent(c);
    return collapse(upper);
}

QString ProductMatcher::normalize(const ordered_json &value) { return normalize(_text(value)); }

// Converting a whole string to upper case can lengthen it (ß becomes SS), so each character is
// converted alone here. _excerpt depends on the positions staying the same.
QString ProductMatcher::foldSameLength(const QString &value)
{
    QString out = value;
    for (QChar &c : out)
        c = isBlank(c) ? QChar(u' ') : foldAccent(c.toUpper());
    return out;
}

// Letters that do not fold to A-Z are dropped, so a text in another script may come out empty;
// callers treat that as nothing to compare.
QString ProductMatcher::compact(const QString &value)
{
    const QString n = normalize(value);
    QString out;
    out.reserve(n.size());
    for (QChar c : n)
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            out += c;
    return out;
}

// Dots, underscores, slashes and hyphens stay inside a word, so a reference such as AB-12/3 is not
// split. The pattern needs no lower-case letters because the text is normalised first.
QStringList ProductMatcher::_words(const QString &value)
{
    static const QRegularExpression separators(QStringLiteral("[^A-Z0-9._/-]+"));
    return normalize(value).split(separators, Qt::SkipEmptyParts);
}

// Caps the length because the edit distance costs the product of both lengths.
QString ProductMatcher::_clip(const QString &value) { return value.size() > 180 ? value.left(180) : value; }

// Levenshtein distance turned into a share of the longer text: MESA and MESAS differ by one edit,
// giving 1 - 1/5 = 0.8. Texts beyond the clip length are judged by their beginnings only.
double ProductMatcher::_editSimilarity(const QString &a, const QString &b)
{
    if (a == b)
        return 1.0;
    if (a.isEmpty() || b.isEmpty())
        return 0.0;
    const QString x = _clip(a), y = _clip(b);
    std::vector<int> previous(std::size_t(y.size()) + 1), current(std::size_t(y.size()) + 1);
    for (qsizetype j = 0; j <= y.size(); ++j)
        previous[std::size_t(j)] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int cost = x[i - 1] == y[j - 1] ? 0 : 1;
            current[std::size_t(j)] = std::min(
                {previous[std::size_t(j)] + 1, current[std::size_t(j - 1)] + 1, previous[std::size_t(j - 1)] + cost});
        }
        // After the swap the finished row is in `previous`, which is why the result is read from
        // there.
        std::swap(previous, current);
    }
    const double d = previous[std::size_t(y.size())];
    return 1.0 - d / double(std::max(x.size(), y.size()));
}

// Compares the term with the whole value and then with runs of neighbouring words about as long as
// the term, keeping the best result. MESA ROBLE thus scores about 0.91 against the run MESA ROBLES
// inside a longer name, where the whole text would score far lower.
double ProductMatcher::_bestTextSimilarity(const QString &term, const QString &value)
{
    const QString a = normalize(term), b = normalize(value);
    if (a.isEmpty() || b.isEmpty())
        return 0.0;
    double best = _editSimilarity(_clip(a), _clip(b));
    const QStringList wa = _words(a), wb = _words(b);
    if (wa.isEmpty() || wb.isEmpty())
        return best;
    const qsizetype n = wa.size();
    int comparisons = 0;
    // The run may be one word shorter or longer than the term, which tolerates a missing or extra
    // word; the lower bound of 1 avoids empty runs for one-word terms.
    for (const qsizetype w : {std::max<qsizetype>(1, n - 1), n, n + 1}) {
        if (w > wb.size())
            continue;
        for (qsizetype j = 0; j <= wb.size() - w; ++j) {
            best = std::max(best, _editSimilarity(a, wb.mid(j, w).join(u' ')));
            // The counter spans all run lengths, so a long description costs at most 42
            // comparisons here, and a nearly perfect result ends the search early.
            if (++comparisons >= 42 || best >= 0.995)
                return best;
        }
    }
    return best;
}

// Maps letters that look like digits onto those digits, so codes that differ only by such a
// confusion become equal: OIL-5B and 01158 both give 01158.
QString ProductMatcher::_codeSignature(const QString &value)
{
    QString c = compact(value);
    for (QChar &ch : c) {
        switch (ch.unicode()) {
        case u'O':
        case u'Q':
            ch = u'0';
            break;
        case u'I':
        case u'L':
            ch = u'1';
            break;
        case u'Z':
            ch = u'2';
            break;
        case u'S':
            ch = u'5';
            break;
        case u'B':
            ch = u'8';
            break;
        default:
            break;
        }
    }
    return c;
}

// Tries the strictest grade first: equal compact forms, then containment, then similarity. No
// value means the term does not match this field at all.
std::optional<ProductMatcher::Quality> ProductMatcher::_quality(const QString &term, const QString &value, const QString &field)
{
    const QString a = compact(term), b = compact(value);
    if (a.isEmpty() || b.isEmpty())
        return std::nullopt;
    if (a == b)
        return Quality{QStringLiteral("exact"), 1.0};
    const qsizetype s = std::min(a.size(), b.size()), l = std::max(a.size(), b.size());
    // Quality grows with the share of the longer text that is covered: 4 of 8 characters give 0.8
    // + 0.17 * 0.5 = 0.885.
    if (s >= 3 && (a.contains(b) || b.contains(a)))
        return Quality{QStringLiteral("partial"), std::min(0.97, 0.8 + 0.17 * double(s) / double(std::max<qsizetype>(1, l)))};
    // Codes are compared as compact strings without the word runs used for prose. Barcodes need
    // more agreement: two wrong characters in eight give 0.75, which fails for a barcode but
    // passes for an internal reference.
    if (field == u"barcode" || field == u"default_code") {
        if (s >= 4 && _codeSignature(a) == _codeSignature(b))
            return Quality{QStringLiteral("similar"), 0.94};
        const double e = _editSimilarity(a, b);
        if (s >= 4 && e >= (field == u"barcode" ? 0.8 : 0.67))
            return Quality{QStringLiteral("similar"), e};
        return std::nullopt;
    }
    // Takes the original texts rather than the compact ones, since the word runs need the word
    // boundaries.
    const double t = _bestTextSimilarity(term, value);
    if (s >= 4 && t >= (field == u"name" ? 0.64 : 0.69))
        return Quality{QStringLiteral("similar"), t};
    return std::nullopt;
}

// Explicit values go in first and so take precedence when the limit is tight. Each line of the
// free text then adds itself, its useful words and short phrases made of them.
QStringList ProductMatcher::extractTerms(const QStringList &values, int limit, const QString &text)
{
    TermList out(limit);
    for (const QString &v : values) {
        out.add(v, 120);
        if (out.full())
            return out.take();
    }
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
    const QStringList lines = text.split(lineBreaks);
    for (qsizetype i = 0; i < lines.size() && i < 80; ++i) {
        const QString line = collapse(lines[i]);
        // A longer line is not added as a whole, but its words and phrases still are.
        if (line.size() >= 3 && line.size() <= 140)
            out.add(line, 120);
        QStringList kept;
        for (const QString &word : _words(line)) {
            if (compact(word).size() >= 3 && !stopWords().contains(normalize(word)))
                kept.append(word);
            if (kept.size() == 14)
                break;
        }
        for (const QString &word : kept)
            out.add(word, 120);
        // Phrases join words left after filtering, so MESA DE ROBLE also yields MESA ROBLE. With
        // fewer than n words the signed upper bound is negative and the loop does not run.
        for (qsizetype n = 2; n <= 3; ++n)
            for (qsizetype j = 0; j <= kept.size() - n && j < 8; ++j)
                out.add(kept.mid(j, n).join(u' '), 120);
        if (out.full())
            break;
    }
    return out.take();
}

// Widens each term into several search values: the term, its words, and pieces from its start, end
// and middle. A piece can still occur in a product text that differs from the term elsewhere.
QStringList ProductMatcher::candidateSearchValues(const QStringList &terms)
{
    QStringList out;
    QSet<QString> seen;
    const auto add = [&](const QString &value) {
        const QString v = collapse(value);
        if (compact(v).size() < 3)
            return;
        // Repeats are judged by the normalised text, not the compact form, so AB-12 and AB12 both
        // remain as separate search values.
        const QString k = normalize(v);
        if (seen.contains(k) || stopWords().contains(k))
            return;
        seen.insert(k);
        out.append(v.size() > 80 ? v.left(80) : v);
    };
    for (qsizetype i = 0; i < terms.size() && i < 45; ++i) {
        const QString &t = terms[i];
        add(t);
        for (const QString &word : _words(t))
            if (compact(word).size() >= 3)
                add(word);
        const QString c = compact(t), n = normalize(t);
        if (c.size() >= 5 && n.size() >= 5) {
            // The piece is a little over half the text, within 4 to 8 characters. For 12
            // characters k is 7, so the first and last pieces overlap by two.
            const qsizetype k = std::max<qsizetype>(4, std::min<qsizetype>(8, n.size() / 2 + 1));
            add(n.left(std::min(k, n.size())));
            add(n.mid(std::max<qsizetype>(0, n.size() - k)));
        }
        if (c.size() >= 6) {
            // The same on the compact form, plus a middle piece: ABCDEF123456 has k = 6 and gives
            // ABCDEF, 123456 and DEF123.
            const qsizetype k = std::max<qsizetype>(4, std::min<qsizetype>(8, c.size() / 2));
            add(c.left(k));
            add(c.mid(c.size() - k));
            add(c.mid(std::max<qsizetype>(0, (c.size() - k) / 2), k));
        }
        if (out.size() >= 24)
            break;
    }
    return out.mid(0, 24);
}

int ProductMatcher::_typeOrder(const QString &type)
{
    if (type == u"exact")
        return 3;
    if (type == u"partial")
        return 2;
    return 1;
}

std::optional<QString> ProductMatcher::_validType(const ordered_json &value)
{
    const QString t = plainText(value);
    if (t == u"exact" || t == u"partial" || t == u"similar")
        return t;
    return std::nullopt;
}

// Accepts numbers sent as text, so "87.5" gives 87.5. Unparsable or non-finite text counts as 0,
// which the ranking reads as no score.
double ProductMatcher::_asDouble(const ordered_json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_null())
        return 0;
    bool ok = false;
    const double parsed = plainText(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? parsed : 0;
}

QString ProductMatcher::_messageFor(const QString &type, const QString &label)
{
    const QString l = label.toLower();
    if (type == u"exact")
        return QStringLiteral("Coincidencia exacta en ") + l + u'.';
    if (type == u"partial")
        return QStringLiteral("No es exacta; coincide parcialmente en ") + l + u'.';
    return QStringLiteral("No es exacta; es una opción similar por ") + l + u'.';
}

// Shortens a long value to a window around the term, starting up to 55 characters before it. With
// the term at 100 in a text of 400, characters 45 to 234 are shown with dots on both sides. An
// empty term is found at 0 and shows the beginning.
QString ProductMatcher::_excerpt(const QString &value, const QString &term)
{
    const QString s = collapse(value);
    if (s.size() <= 190)
        return s;
    // Located on a same-length folding, so the position is one in s.
    const qsizetype p = foldSameLength(s).indexOf(collapse(foldSameLength(term)));
    // Similar matches often do not occur literally in the value; the beginning is shown instead,
    // 187 characters plus three dots.
    if (p < 0) {
        QString head = s.left(187);
        while (!head.isEmpty() && isBlank(head.back()))
            head.chop(1);
        return head + QStringLiteral("...");
    }
    const qsizetype start = std::clamp<qsizetype>(p - 55, 0, s.size());
    const qsizetype end = std::min(s.size(), start + 190);
    return (start > 0 ? QStringLiteral("...") : QString()) + s.mid(start, end - start).trimmed()
           + (end < s.size() ? QStringLiteral("...") : QString());
}

// Each row goes through four steps: find its best own hit, compare that with the judgement already
// in the row, write the match keys, and collect it for sorting. Without usable terms the result is
// empty, even for rows that carry a judgement.
std::vector<ordered_json> ProductMatcher::rankCandidates(const std::vector<ordered_json> &candidates, int limit,
                                                         const QStringList &terms)
{
    const QStringList T = extractTerms(terms, 60);
    if (T.isEmpty())
        return {};
    // Parallel to T by index, so the compact forms are computed once rather than for every row.
    QStringList compactTerms;
    for (const QString &term : T)
        compactTerms.append(compact(term));

    std::vector<RankedProduct> ranked;
    for (const ordered_json &candidate : candidates) {
        // A candidate that is not an object becomes an empty row, which finds no hit and no hint
        // and is dropped below.
        ordered_json row = candidate.is_object() ? candidate : ordered_json::object();
        std::optional<ProductHit> best;
        QStringList matched;
        QSet<QString> matchedKeys;
        for (qsizetype t = 0; t < T.size(); ++t) {
            for (const char *fieldName : kFields) {
                const ordered_json *raw = member(row, fieldName);
                const QString value = raw ? _text(*raw) : QString();
                if (value.isEmpty())
                    continue;
                const QString field = QString::fromLatin1(fieldName);
                const std::optional<Quality> q = _quality(T[t], value, field);
                if (!q)
                    continue;
                const ProductHit hit{q->matchType, q->quality, fieldWeight(field) * q->quality, field, T[t], value};
                // The match type outranks the score, so an exact description (0.74) beats a
                // partial barcode (up to 0.97). On a complete tie the earlier hit stays.
                if (!best || _typeOrder(hit.matchType) > _typeOrder(best->matchType)
                    || (_typeOrder(hit.matchType) == _typeOrder(best->matchType)
                        && (hit.weightedScore > best->weightedScore
                            || (hit.weightedScore == best->weightedScore && hit.quality > best->quality))))
                    best = hit;
                // A term found in several fields counts once, because the number of matched terms
                // raises the score.
                if (!matchedKeys.contains(compactTerms[t])) {
                    matchedKeys.insert(compactTerms[t]);
                    matched.append(T[t]);
                }
            }
        }

        const ordered_json *hintTypeValue = member(row, "match_type");
        const std::optional<QString> hintType = hintTypeValue ? _validType(*hintTypeValue) : std::nullopt;
        const ordered_json *hintScoreValue = member(row, "match_score");
        const double hintScore = hintScoreValue ? _asDouble(*hintScoreValue) : 0.0;
        // Hint scores run to 100 while qualities run to 1; the lower bound keeps a hint without a
        // score from having zero quality.
        const double hintQuality = std::clamp(hintScore / 100.0, 0.01, 1.0);
        bool serverJudged = false;
        if (!best) {
            // Without a hit of its own, a row survives only on a valid hint type or a positive
            // hint score.
            if (!hintType && !(hintScore > 0))
                continue;
            best = ProductHit{hintType.value_or(QStringLiteral("similar")),
                              hintQuality,
                              hintQuality,
                              memberText(row, "matched_field"),
                              QString(),
                              memberText(row, "matched_value")};
            serverJudged = true;
        }

        // Each matched term after the first adds 2 points, up to 8. A partial name of quality
        // 0.885 with three matched terms gives 79.65 + 4 = 83.65.
        double score = best->weightedScore * 100.0 + std::min(8.0, 2.0 * std::max<double>(0, double(matched.size()) - 1));
        // Keeps the score in line with the type: exact is raised to at least 96, partial held to
        // 95 and similar to 89. An exact description therefore moves from 74 to 96.
        if (best->matchType == u"exact")
            score = std::max(score, 96.0);
        else if (best->matchType == u"partial")
            score = std::min(score, 95.0);
        else
            score = std::min(score, 89.0);

        // The row's own judgement wins only with a stronger type, or with the same type and a
        // higher score. Its score is then taken as it is, outside the limits above, and missing
        // field or value details come from the local hit.
        if (hintType
            && (_typeOrder(*hintType) > _typeOrder(best->matchType)
                || (_typeOrder(*hintType) == _typeOrder(best->matchType) && hintScore > score))) {
            const ordered_json *field = member(row, "matched_field");
            const ordered_json *value = member(row, "matched_value");
            best = ProductHit{*hintType,   hintQuality,
                              hintQuality, present(field) ? plainText(*field) : best->matchedField,
                              best->term,  present(value) ? plainText(*value) : best->matchedValue};
            score = hintScore;
            serverJudged = true;
        }

        // The row's source and message describe its own judgement, so they are used only when that
        // judgement was adopted; otherwise they could explain a different match.
        const auto serverText = [&](const char *key) -> std::optional<QString> {
            const ordered_json *v = member(row, key);
            if (!serverJudged || !present(v))
                return std::nullopt;
            const QString text = plainText(*v);
            return text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text);
        };
        const QString source = serverText("match_source").value_or(fieldLabel(best->matchedField));
        const QString message = serverText("match_message").value_or(_messageFor(best->matchType, source));

        ordered_json price = 0;
        if (const ordered_json *p = member(row, "price"); present(p))
            price = *p;
        else if (const ordered_json *lst = member(row, "lst_price"); present(lst))
            price = *lst;
        // ordered_json keeps members in a vector, so adding a key can move the others. Pointers
        // obtained from member() must not be used from here on, which is why the price was copied
        // and the hints were read beforehand.
        row["price"] = price;
        // The stored score is rounded and limited to 1 to 100, while sorting uses the unrounded
        // one, which can exceed 100 through the bonus.
        row["match_score"] = std::clamp<qint64>(qint64(std::round(score)), 1, 100);
        row["match_source"] = source.toStdString();
        row["match_type"] = best->matchType.toStdString();
        row["is_exact"] = best->matchType == u"exact";
        row["match_message"] = message.toStdString();
        row["matched_field"] = best->matchedField.toStdString();
        row["matched_value"] = _excerpt(best->matchedValue, best->term).toStdString();
        ordered_json terms8 = ordered_json::array();
        for (qsizetype i = 0; i < matched.size() && i < 8; ++i)
            terms8.push_back(matched[i].toStdString());
        row["matched_terms"] = std::move(terms8);
        ranked.push_back({std::move(row), best->matchType, score});
    }

    // Rows equal in type and score keep the order in which the candidates came.
    std::stable_sort(ranked.begin(), ranked.end(), [](const RankedProduct &a, const RankedProduct &b) {
        const int ta = _typeOrder(a.matchType), tb = _typeOrder(b.matchType);
        return ta != tb ? ta > tb : a.score > b.score;
    });
    std::vector<ordered_json> out;
    // A zero or negative limit returns nothing.
    for (std::size_t i = 0; i < ranked.size() && int(i) < limit; ++i)
        out.push_back(std::move(ranked[i].product));
    return out;
}

/*
 * Checks JSON text in one recursive pass without building a tree, and decodes string tokens from
 * text that has passed it. The checker's steps hand a cursor along: value picks a reader by the
 * first byte, array and object call value again, and a null cursor travels back up to refuse the
 * whole text. Besides the verdict, run can note where the objects of a top-level array lie. The
 * decoding functions make no grammar checks of their own, so the check has to come first.
 */
#include "services/offline/json_scan.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace JsonScan {
namespace {

// value, array and object call one another, so this limit also bounds the stack that hostile or
// broken nesting can use.
constexpr int kMaxDepth = 512;

// Bytes that end the fast run inside a string: quote, backslash, control and non-ASCII.
constexpr std::array<bool, 256> makeSpecial()
{
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
    return t;
}
constexpr std::array<bool, 256> kSpecial = makeSpecial();

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The checking pass. Each step takes the position it starts at and answers the position just
// past what it read, or null when the text breaks the grammar there.
class Checker {
public:
    explicit Checker(std::string_view text)
        : _begin(reinterpret_cast<const unsigned char *>(text.data())), _end(_begin + text.size())
    { }

    // Accepts an optional UTF-8 byte order mark, then exactly one value with nothing but blanks
    // around it. On a failure the spans collected so far are dropped with the result, so a caller
    // never sees a partial list.
    ArrayScan run(bool listObjects)
    {
        ArrayScan result;
        Cursor p = _begin;
        if (_end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
            p += 3;
        p = space(p);
        if (p < _end && *p == '[') {
            p = array(p, listObjects ? &result.objects : nullptr, 1);
            result.root = Root::Array;
        } else {
            p = value(p, 1);
            result.root = Root::Other;
        }
        if (!p || space(p) != _end)
            return {};
        return result;
    }

private:
    using Cursor = const unsigned char *;

    Cursor space(Cursor p) const
    {
        // Compact text has none: a byte above the blank ends it at once.
        while (p < _end && *p <= ' ' && isSpace(*p))
            ++p;
        return p;
    }

    Cursor literal(Cursor p, const char *word, std::size_t n) const
    {
        return std::size_t(_end - p) >= n && std::memcmp(p, word, n) == 0 ? p + n : nullptr;
    }

    // Expects blanks to be skipped already. A byte that starts no other kind of value falls
    // through to number, which refuses it unless it is a minus sign or a digit.
    Cursor value(Cursor p, int depth)
    {
        if (p >= _end)
            return nullptr;
        switch (*p) {
        case '"':
            return string(p);
        case '{':
            return object(p, depth + 1);
        case '[':
            // Nested arrays get no list, so only direct elements of the top-level array are
            // recorded.
            return array(p, nullptr, depth + 1);
        case 't':
            return literal(p, "true", 4);
        case 'f':
            return literal(p, "false", 5);
        case 'n':
            return literal(p, "null", 4);
        default:
            return number(p);
        }
    }

    Cursor array(Cursor p, std::vector<Span> *objects, int depth)
    {
        if (depth > kMaxDepth)
            return nullptr;
        p = space(p + 1); // after '['
        // The empty array is accepted only here, right after the opening bracket. After a comma
        // the loop demands a value, so "[1,]" is refused.
        if (p < _end && *p == ']')
            return p + 1;
        for (;;) {
            const Cursor start = p;
            p = value(p, depth);
            if (!p)
                return nullptr;
            // Offsets count from the start of the text, including a byte order mark. In [{"a":1},
            // 2] the span is offset 1, length 7, and the 2 is checked but not listed.
            if (objects && *start == '{')
                objects->push_back({std::size_t(start - _begin), std::size_t(p - start)});
            p = space(p);
            if (p >= _end)
                return nullptr;
            if (*p == ']')
                return p + 1;
            if (*p != ',')
                return nullptr;
            p = space(p + 1);
        }
    }

    Cursor object(Cursor p, int depth)
    {
        if (depth > kMaxDepth)
            return nullptr;
        p = space(p + 1); // after '{'
        if (p < _end && *p == '}')
            return p + 1;
        for (;;) {
            // A quote is required on each round, so a trailing comma before the closing brace
            // fails here.
            if (p >= _end || *p != '"' || !(p = string(p)))
                return nullptr;
            p = space(p);
            if (p >= _end || *p != ':')
                return nullptr;
            p = value(space(p + 1), depth);
            if (!p)
                return nullptr;
            p = space(p);
            if (p >= _end)
                return nullptr;
            if (*p == '}')
                return p + 1;
            if (*p != ',')
                return nullptr;
            p = space(p + 1);
        }
    }

    Cursor digits(Cursor p) const
    {
        while (p < _end && isDigit(*p))
            ++p;
        return p;
    }

    Cursor number(Cursor p) const
    {
        const Cursor start = p;
        if (p < _end && *p == '-')
            ++p;
        if (p >= _end)
            return nullptr;
        // A leading zero stands alone: for "01" the cursor stops at the 1, where the caller
        // expects a separator or the end and refuses the text.
        if (*p == '0')
            ++p;
        else if (*p >= '1' && *p <= '9')
            p = digits(p);
        else
            return nullptr;
        if (p < _end && *p == '.') {
            ++p;
            if (p >= _end || !isDigit(*p))
                return nullptr;
            p = digits(p);
        }
        bool negativeExponent = false, exponent = false;
        if (p < _end && (*p == 'e' || *p == 'E')) {
            exponent = true;
            ++p;
            if (p < _end && (*p == '+' || *p == '-'))
                negativeExponent = *p++ == '-';
            if (p >= _end || !isDigit(*p))
                return nullptr;
            p = digits(p);
        }
        // Like the JSON library, reject numbers whose value overflows a double (1e400). Only a
        // number with an exponent or with very many digits can.
        if (!exponent && p - start <= 300)
            return p;
        return fitsInDouble(reinterpret_cast<const char *>(start), reinterpret_cast<const char *>(p), negativeExponent) ? p
                                                                                                                        : nullptr;
    }

    static bool fitsInDouble(const char *begin, const char *end, bool negativeExponent)
    {
        double value = 0;
        const auto [rest, error] = std::from_chars(begin, end, value);
        // from_chars reports overflow and underflow with the same error, so the exponent's sign
        // tells them apart: 1e400 is refused, while 1e-400 is accepted as a value too small to
        // represent.
        if (error == std::errc::result_out_of_range)
            return negativeExponent;
        return error == std::errc() && rest == end && std::isfinite(value);
    }

    // Four hex digits from p as a code unit; -1 when they are not.
    int hex4(Cursor p) const
    {
        if (_end - p < 4)
            return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(p[i]);
            if (h < 0)
                return -1;
            v = v * 16 + h;
        }
        return v;
    }

    // From the backslash.
    Cursor escape(Cursor p) const
    {
        if (++p >= _end)
            return nullptr;
        switch (*p++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return p;
        case 'u': {
            const int unit = hex4(p);
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                return nullptr;
            p += 4;
            if (unit < 0xD800 || unit > 0xDBFF)
                return p;
            if (_end - p < 2 || p[0] != '\\' || p[1] != 'u')
                return nullptr;
            const int low = hex4(p + 2);
            return low >= 0xDC00 && low <= 0xDFFF ? p + 6 : nullptr;
        }
        default:
            return nullptr;
        }
    }

    // One UTF-8 sequence of two to four bytes.
    Cursor utf8(Cursor p) const
    {
        const unsigned char c = *p;
        int extra;
        // These bounds apply to the second byte only. They narrow after E0 and F0 to refuse
        // overlong forms, after ED to refuse encoded surrogates, and after F4 to stay within
        // U+10FFFF. Lead bytes C0, C1 and F5 upwards are refused outright.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return nullptr;
        }
        // The sequence takes extra + 1 bytes, so this refuses one cut off by the end of the text
        // before any of its later bytes is read.
        if (_end - p <= extra)
            return nullptr;
        if (p[1] < lo || p[1] > hi)
            return nullptr;
        for (int i = 2; i <= extra; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return nullptr;
        return p + extra + 1;
    }

    // From the opening quote.
    Cursor string(Cursor p) const
    {
        const Cursor end = _end;
        ++p;
        for (;;) {
#if defined(__SSE2__) || defined(_M_X64)
            // 16 bytes at a time: a byte is special when it is a quote, a backslash, or below
            // 0x20 as a signed value (control characters and every non-ASCII byte).
            while (end - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i special = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                    _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
                // Bit i of the mask stands for byte i, so the count of trailing zeros is the
                // distance to the first special byte. The jump skips the bytewise scan, as that
                // byte is already found.
                if (const auto mask = unsigned(_mm_movemask_epi8(special))) {
                    p += std::countr_zero(mask);
                    goto special;
                }
                p += 16;
            }
#endif
            // Handles the last bytes, fewer than 16, or the whole string where SSE2 is not
            // available.
            while (p < end && !kSpecial[*p])
                ++p;
            if (p >= end)
                return nullptr;
#if defined(__SSE2__) || defined(_M_X64)
        special:
#endif
            if (*p == '"')
                return p + 1;
            // A raw control character is refused; an escape or a UTF-8 sequence is checked and
            // stepped over, and then the fast run resumes behind it.
            p = *p == '\\' ? escape(p) : *p < 0x20 ? nullptr : utf8(p);
            if (!p)
                return nullptr;
        }
    }

    const unsigned char *const _begin;
    const unsigned char *const _end;
};

// Picks the shortest encoding for the code point: U+20AC falls in the three-byte range and gives
// E2 82 AC. It does not look for surrogates, so the caller has to combine pairs first.
void appendUtf8(std::string &out, unsigned cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Needs four hex digits at i; the -1 that hexValue gives for other characters is not handled here.
unsigned hexAt(std::string_view s, std::size_t i)
{
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k)
        v = v * 16 + unsigned(hexValue(static_cast<unsigned char>(s[i + k])));
    return v;
}

} // namespace

ArrayScan scanArray(std::string_view text) { return Checker(text).run(true); }

bool isValid(std::string_view text) { return Checker(text).run(false).root != Root::Invalid; }

// The token must include both quotes and have passed the checker, since the escapes are read
// without bounds checks.
std::string decodeUtf8(std::string_view token)
{
    std::string out;
    const std::string_view body = token.substr(1, token.size() - 2);
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        const char e = body[++i];
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            unsigned cp = hexAt(body, i + 1);
            // i stands on the "u", so adding 4 leaves it on the last hex digit and the loop's own
            // increment moves past it.
            i += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // The second escape's backslash and "u" lie at i + 1 and i + 2, so its digits
                // start at i + 3.
                const unsigned low = hexAt(body, i + 3);
                i += 6;
                // Each surrogate carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, cp);
            break;
        }
        default:
            // An escaped quote, backslash or slash stands for itself.
            out += e;
            break;
        }
    }
    return out;
}

QString decodeString(std::string_view token)
{
    // Without a backslash the bytes between the quotes are already the text, which saves the
    // intermediate string.
    if (token.find('\\') == std::string_view::npos)
        return QString::fromUtf8(token.data() + 1, qsizetype(token.size()) - 2);
    const std::string utf8 = decodeUtf8(token);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

namespace detail {

// Expects pos at an opening bracket and answers the position just past its partner: for "[{}]" the
// depth runs 1, 2, 1, 0 and the result is 4. Braces and square brackets share one counter, which
// is enough for text already checked.
std::size_t skipNested(std::string_view text, std::size_t pos)
{
    int depth = 0;
    for (std::size_t i = pos; i < text.size();) {
        const char d = text[i];
        if (d == '"') {
            // Strings are stepped over whole, so brackets inside them do not change the depth.
            i = skipString(text, i);
            continue;
        }
        if (d == '{' || d == '[')
            ++depth;
        else if ((d == '}' || d == ']') && --depth == 0)
            return i + 1;
        ++i;
    }
    // A bracket that is never closed takes in the rest of the text.
    return text.size();
}

} // namespace detail
} // namespace JsonScan

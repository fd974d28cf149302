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

class Checker {
public:
    explicit Checker(std::string_view text)
        : _p(reinterpret_cast<const unsigned char *>(text.data())), _begin(_p), _end(_p + text.size())
    { }

    ArrayScan run(bool listObjects)
    {
        ArrayScan result;
        if (_end - _p >= 3 && _p[0] == 0xEF && _p[1] == 0xBB && _p[2] == 0xBF)
            _p += 3;
        space();
        if (_p < _end && *_p == '[') {
            if (!array(listObjects ? &result.objects : nullptr, 1))
                return {};
            result.root = Root::Array;
        } else {
            if (!value(1))
                return {};
            result.root = Root::Other;
        }
        space();
        if (_p != _end)
            return {};
        return result;
    }

private:
    void space()
    {
        while (_p < _end && isSpace(*_p))
            ++_p;
    }

    bool literal(const char *word, std::size_t n)
    {
        if (std::size_t(_end - _p) < n || std::memcmp(_p, word, n) != 0)
            return false;
        _p += n;
        return true;
    }

    bool value(int depth)
    {
        if (_p >= _end)
            return false;
        switch (*_p) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(nullptr, depth + 1);
        case '"':
            return string();
        case 't':
            return literal("true", 4);
        case 'f':
            return literal("false", 5);
        case 'n':
            return literal("null", 4);
        default:
            return number();
        }
    }

    bool array(std::vector<Span> *objects, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        ++_p; // '['
        space();
        if (_p < _end && *_p == ']') {
            ++_p;
            return true;
        }
        for (;;) {
            const unsigned char *start = _p;
            if (!value(depth))
                return false;
            if (objects && *start == '{')
                objects->push_back({std::size_t(start - _begin), std::size_t(_p - start)});
            space();
            if (_p >= _end)
                return false;
            if (*_p == ']') {
                ++_p;
                return true;
            }
            if (*_p != ',')
                return false;
            ++_p;
            space();
        }
    }

    bool object(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        ++_p; // '{'
        space();
        if (_p < _end && *_p == '}') {
            ++_p;
            return true;
        }
        for (;;) {
            if (_p >= _end || *_p != '"' || !string())
                return false;
            space();
            if (_p >= _end || *_p != ':')
                return false;
            ++_p;
            space();
            if (!value(depth))
                return false;
            space();
            if (_p >= _end)
                return false;
            if (*_p == '}') {
                ++_p;
                return true;
            }
            if (*_p != ',')
                return false;
            ++_p;
            space();
        }
    }

    bool number()
    {
        const unsigned char *start = _p;
        if (!numberSyntax())
            return false;
        return fitsInDouble(reinterpret_cast<const char *>(start), reinterpret_cast<const char *>(_p));
    }

    // Like the JSON library, reject numbers whose value overflows a double (1e400). Only a
    // number with an exponent or with very many digits can.
    static bool fitsInDouble(const char *begin, const char *end)
    {
        bool exponent = false, negativeExponent = false;
        for (const char *c = begin; c < end; ++c) {
            if (*c == 'e' || *c == 'E') {
                exponent = true;
                negativeExponent = c + 1 < end && c[1] == '-';
            }
        }
        if (!exponent && end - begin <= 300)
            return true;
        double value = 0;
        const auto [rest, error] = std::from_chars(begin, end, value);
        if (error == std::errc::result_out_of_range)
            return negativeExponent;
        return error == std::errc() && rest == end && std::isfinite(value);
    }

    bool numberSyntax()
    {
        if (_p < _end && *_p == '-')
            ++_p;
        if (_p >= _end)
            return false;
        if (*_p == '0') {
            ++_p;
        } else if (*_p >= '1' && *_p <= '9') {
            while (_p < _end && isDigit(*_p))
                ++_p;
        } else {
            return false;
        }
        if (_p < _end && *_p == '.') {
            ++_p;
            if (_p >= _end || !isDigit(*_p))
                return false;
            while (_p < _end && isDigit(*_p))
                ++_p;
        }
        if (_p < _end && (*_p == 'e' || *_p == 'E')) {
            ++_p;
            if (_p < _end && (*_p == '+' || *_p == '-'))
                ++_p;
            if (_p >= _end || !isDigit(*_p))
                return false;
            while (_p < _end && isDigit(*_p))
                ++_p;
        }
        return true;
    }

    int hex4()
    {
        if (_end - _p < 4)
            return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(_p[i]);
            if (h < 0)
                return -1;
            v = v * 16 + h;
        }
        _p += 4;
        return v;
    }

    bool escape()
    {
        ++_p; // backslash
        if (_p >= _end)
            return false;
        switch (*_p++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return true;
        case 'u': {
            const int unit = hex4();
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u')
                    return false;
                _p += 2;
                const int low = hex4();
                return low >= 0xDC00 && low <= 0xDFFF;
            }
            return true;
        }
        default:
            return false;
        }
    }

    bool utf8()
    {
        const unsigned char c = *_p;
        int extra;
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
            return false;
        }
        if (_end - _p <= extra)
            return false;
        if (_p[1] < lo || _p[1] > hi)
            return false;
        for (int i = 2; i <= extra; ++i)
            if (_p[i] < 0x80 || _p[i] > 0xBF)
                return false;
        _p += extra + 1;
        return true;
    }

    bool string()
    {
        // A local cursor: stores through `_p` would otherwise be reloaded after every byte read.
        const unsigned char *p = _p + 1; // after the opening quote
        const unsigned char *const end = _end;
        for (;;) {
#if defined(__SSE2__) || defined(_M_X64)
            // 16 bytes at a time: a byte is special when it is a quote, a backslash, or below
            // 0x20 as a signed value (control characters and every non-ASCII byte).
            while (end - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i special = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                    _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
                const int mask = _mm_movemask_epi8(special);
                if (mask) {
                    p += std::countr_zero(unsigned(mask));
                    break;
                }
                p += 16;
            }
#endif
            while (p < end && !kSpecial[*p])
                ++p;
            if (p >= end) {
                _p = p;
                return false;
            }
            const unsigned char c = *p;
            if (c == '"') {
                _p = p + 1;
                return true;
            }
            _p = p;
            if (c == '\\') {
                if (!escape())
                    return false;
            } else if (c < 0x20 || !utf8()) {
                return false;
            }
            p = _p;
        }
    }

    const unsigned char *_p;
    const unsigned char *_begin;
    const unsigned char *_end;
};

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
            i += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                const unsigned low = hexAt(body, i + 3);
                i += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, cp);
            break;
        }
        default:
            out += e;
            break;
        }
    }
    return out;
}

QString decodeString(std::string_view token)
{
    if (token.find('\\') == std::string_view::npos)
        return QString::fromUtf8(token.data() + 1, qsizetype(token.size()) - 2);
    const std::string utf8 = decodeUtf8(token);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

namespace detail {

std::size_t skipNested(std::string_view text, std::size_t pos)
{
    int depth = 0;
    for (std::size_t i = pos; i < text.size();) {
        const char d = text[i];
        if (d == '"') {
            i = skipString(text, i);
            continue;
        }
        if (d == '{' || d == '[')
            ++depth;
        else if ((d == '}' || d == ']') && --depth == 0)
            return i + 1;
        ++i;
    }
    return text.size();
}

} // namespace detail
} // namespace JsonScan

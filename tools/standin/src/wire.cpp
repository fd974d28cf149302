/*
 * Helpers for text and bytes that go over HTTP: URL and form coding, HTML escaping, hex output,
 * random tokens, HMAC-SHA1 and dates, plus one that cuts this process's own open TCP connections.
 * The text helpers keep no state between calls and return new strings. parseForm() builds on
 * urlDecode(), while randomHex() and hmacSha1Hex() share one hex writer. shutdownConnections()
 * instead acts on the whole process, finding sockets through /proc/self/fd, so it depends on
 * Linux.
 */
#include "wire.h"

#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace standin::wire {

namespace {
// Returns -1 for anything that is not a hex digit, which urlDecode() uses to detect a broken
// escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string toHex(const unsigned char *data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Gives the port in host byte order, or -1 for other address families such as Unix sockets, which
// therefore match no real port.
int portOf(const sockaddr_storage &a)
{
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port);
    return -1;
}
} // namespace

std::string urlDecode(const std::string &text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // An escape cut off by the end of the text counts as invalid. Broken escapes are kept
            // as they are: "a%2Gb" comes out unchanged.
            const int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                // Decoded bytes skip the plus rule below, so "%2B" yields a real plus sign even in
                // form data.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (c == '+' && plusIsSpace) ? ' ' : c;
    }
    return out;
}

std::string urlEncode(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would be invalid for isalnum and would index
    // outside the digit table. A space becomes "%20".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Splits first and decodes afterwards, so an encoded "%26" or "%3D" stays part of its value. Order
// and repeated names are kept: "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y).
std::vector<std::pair<std::string, std::string>> parseForm(const std::string &text)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        if (!part.empty()) {
            const size_t eq = part.find('=');
            if (eq == std::string::npos)
                out.emplace_back(urlDecode(part, true), std::string());
            else
                out.emplace_back(urlDecode(part.substr(0, eq), true), urlDecode(part.substr(eq + 1), true));
        }
        start = end + 1;
    }
    return out;
}

// Works in a single pass, so the ampersands it writes are not escaped again. Both quote kinds are
// covered, which lets the result stand inside a quoted attribute.
std::string htmlEscape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&#34;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The result has two characters per byte, so 8 gives 16. It throws when the generator fails rather
// than return the zero-filled buffer.
std::string randomHex(size_t bytes)
{
    std::string buf(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(buf.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return toHex(reinterpret_cast<const unsigned char *>(buf.data()), bytes);
}

std::string hmacSha1Hex(const std::string &key, const std::string &message)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Lengths are passed explicitly, so key and message may contain zero bytes. The result is 40
    // hex digits.
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(message.data()),
         message.size(), out, &len);
    return toHex(out, len);
}

std::string httpDate(long long unixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // Converts to UTC, as the fixed "GMT" suffix requires; 0 gives "Thu, 01 Jan 1970 00:00:00
    // GMT".
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

std::string lower(std::string text)
{
    for (auto &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Ends connections with the given local port and returns how many were shut down. A negative
// peerPort matches any peer; if the directory cannot be opened the result is 0.
int shutdownConnections(int localPort, int peerPort)
{
    int ended = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return 0;
    while (dirent *e = readdir(dir)) {
        char *endp = nullptr;
        const long fd = std::strtol(e->d_name, &endp, 10);
        // Skips "." and "..", which are not numbers, and the descriptor that this scan itself
        // uses.
        if (!endp || *endp != '\0' || fd == dirfd(dir))
            continue;
        struct stat st { };
        if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        // getpeername fails on a listening socket, so the listener on the same local port is left
        // running.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&local), &ll) != 0
            || getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&peer), &pl) != 0)
            continue;
        if (portOf(local) != localPort || (peerPort >= 0 && portOf(peer) != peerPort))
            continue;
        // Uses shutdown, not close: the descriptor stays with its owner, who notices the end on
        // the next read or write and closes it. Closing it here could let the number be reused
        // while the owner still holds it.
        if (shutdown(static_cast<int>(fd), SHUT_RDWR) == 0)
            ++ended;
    }
    closedir(dir);
    return ended;
}

} // namespace standin::wire

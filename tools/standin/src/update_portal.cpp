#include "standin/update_portal.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace standin {

// Gives two lowercase hex digits per digest byte, high half first, so 0xA7 becomes "a7" and the
// whole result has 64 characters.
std::string sha256Hex(const std::string &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    static const char *hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < len; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

namespace {

// Owns both OpenSSL objects. Either pointer can still be null if makeCredentials() throws halfway,
// which both free functions accept.
struct Credentials {
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    ~Credentials()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

void addExtension(X509 *cert, int nid, const char *value)
{
    // The certificate stands as both issuer and subject because it signs itself. The value "hash"
    // is computed from the subject's public key, so the key must already be set on the certificate
    // by then.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("update portal: certificate extension");
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1 and localhost, valid for a day.
void makeCredentials(Credentials &out)
{
    out.key = EVP_EC_gen("P-256");
    out.cert = X509_new();
    if (!out.key || !out.cert)
        throw std::runtime_error("update portal: key generation");
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert),
                     long(std::chrono::system_clock::now().time_since_epoch().count() & 0x7fffffff));
    // Starting an hour back keeps the certificate valid for a client whose clock runs a little
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(out.cert), 24 * 3600);
    X509_set_pubkey(out.cert, out.key);
    X509_NAME *name = X509_get_subject_name(out.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Standin Update Portal"), -1, -1,
                               0);
    X509_set_issuer_name(out.cert, name);
    addExtension(out.cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(out.cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(out.cert, NID_ext_key_usage, "serverAuth");
    // Clients check the host they connect to against this list, so it must cover the address that
    // origin() returns.
    addExtension(out.cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(out.cert, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the fields and extensions set above.
    if (!X509_sign(out.cert, out.key, EVP_sha256()))
        throw std::runtime_error("update portal: signing");
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Sleeps in 5 ms steps instead of once for the full time, so a stalled response ends soon after
// the destructor sets the flag.
void pause(const std::atomic<bool> &stopping, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

// The handlers, providers and thread hold a raw pointer to this object, so it must outlive the
// thread; the destructor's join ensures that. Members are destroyed in reverse order, so the
// server goes before the credentials.
struct UpdatePortal::Impl {
    Credentials credentials;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};

    // Guards the fields declared below it, which the caller and the server's threads share. The
    // stop flag is atomic because providers poll it without this lock.
    mutable std::mutex mutex;
    int latestStatus = 200;
    std::string latestBody = R"({"ok":true,"update_available":false})";
    std::map<std::string, std::string> latestHeaders;
    int latestStallMs = 0;
    std::string installerPath;
    // Shared and immutable, so a download can go on reading its bytes after setInstaller() has put
    // another installer in place.
    std::shared_ptr<const std::string> installer = std::make_shared<const std::string>();
    std::string installerDigest = sha256Hex({});
    DownloadFaults faults;
    std::vector<LoggedRequest> log;

    // Takes the mutex itself, so a handler must call it before locking; the mutex is not
    // recursive.
    void record(const httplib::Request &req)
    {
        LoggedRequest entry;
        entry.path = req.path;
        // The query is cut from the raw target and stays undecoded: "/a?x=1%202" is logged as
        // "x=1%202".
        const auto mark = req.target.find('?');
        entry.query = mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
        // Names are lowercased so lookups need not care how the client spelled them. If a header
        // is repeated, the last value wins.
        for (const auto &[key, value] : req.headers)
            entry.headers[lower(key)] = value;
        std::lock_guard lock(mutex);
        log.push_back(std::move(entry));
    }

    void latest(const httplib::Request &req, httplib::Response &res)
    {
        record(req);
        std::lock_guard lock(mutex);
        res.status = latestStatus;
        for (const auto &[key, value] : latestHeaders)
            res.set_header(key, value);
        // The provider runs after this handler has returned and released the lock, so it works on
        // its own copy of the body and stall time.
        auto body = std::make_shared<std::string>(latestBody);
        const int stallMs = latestStallMs;
        res.set_content_provider(body->size(), "application/json",
                                 [this, body, stallMs](size_t offset, size_t length, httplib::DataSink &sink) {
                                     const size_t half = body->size() / 2;
                                     // With a stall set, the default 36-byte body goes out as
                                     // bytes 0 to 17, then the call at offset 18 pauses before
                                     // sending the rest.
                                     if (stallMs > 0 && offset >= half && offset > 0)
                                         pause(stopping, stallMs);
                                     size_t end = offset + length;
                                     if (stallMs > 0 && offset < half)
                                         end = std::min(end, std::max<size_t>(half, 1));
                                     return !stopping && sink.write(body->data() + offset, end - offset);
                                 });
    }

    void download(const httplib::Request &req, httplib::Response &res)
    {
        record(req);
        // Ranges are answered here, never by the library.
        const_cast<httplib::Request &>(req).ranges.clear();
        std::shared_ptr<const std::string> bytes;
        std::string digest;
        DownloadFaults f;
        bool drop = false;
        {
            // Bytes, digest and faults are copied under one lock, so the ETag always belongs to
            // the bytes being sent.
            std::lock_guard lock(mutex);
            if (req.path != installerPath) {
                res.status = 404;
                return;
            }
            bytes = installer;
            digest = installerDigest;
            f = faults;
            // A drop is used up when the request arrives, even if the answer turns out to be a
            // 416.
            if (faults.dropTimes > 0 && faults.dropAfterBytes >= 0) {
                drop = true;
                --faults.dropTimes;
            }
        }
        const auto size = std::int64_t(bytes->size());
        std::int64_t offset = 0;
        int status = 200;
        // Only the open-ended form is honoured. "bytes=0-99" or "bytes=-5" does not match and gets
        // the full file with status 200.
        static const std::regex rangePattern(R"(^bytes=(\d+)-$)");
        std::smatch match;
        const std::string range = req.get_header_value("Range");
        const std::string ifRange = req.get_header_value("If-Range");
        // An If-Range value must equal the quoted digest sent as ETag. After the installer has
        // changed, an old tag no longer matches and the client gets the whole new file instead of
        // a mixed one.
        if (!f.ignoreRange && std::regex_match(range, match, rangePattern)
            && (ifRange.empty() || ifRange == "\"" + digest + "\"")) {
            const std::int64_t from = std::stoll(match[1]);
            if (from >= size) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
            // For a 100-byte installer, "bytes=40-" gives offset 40, status 206, "bytes 40-99/100"
            // and a 60-byte body.
            offset = from;
            status = 206;
            if (!f.omitContentRange)
                res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/"
                                                    + std::to_string(f.wrongTotal >= 0 ? f.wrongTotal : size));
        }
        if (f.forceStatus) {
            status = f.forceStatus;
            offset = 0;
        }
        res.status = status;
        res.set_header("ETag", "\"" + digest + "\"");
        res.set_header("Accept-Ranges", "bytes");
        // This length is announced to the client. With 100 bytes, offset 40 and 5 extra bytes it
        // is 65, and positions 60 to 64 are filled with 'X'.
        const std::int64_t length = size - offset + f.extraBytes;
        res.set_content_provider(
            size_t(length), "application/octet-stream",
            [this, bytes, offset, size, f, drop, stalled = false](size_t at, size_t, httplib::DataSink &sink) mutable {
                // Positions count from the start of this response, not of the file, so on a
                // resumed download the stall and drop limits are measured from the resume point.
                const auto pos = std::int64_t(at);
                if (f.stallMs > 0 && !stalled && f.stallAfterBytes >= 0 && pos >= f.stallAfterBytes) {
                    stalled = true;
                    pause(stopping, f.stallMs);
                }
                // Returning false makes the library give up the connection, so the client receives
                // fewer bytes than announced.
                if (stopping || (drop && pos >= f.dropAfterBytes))
                    return false;
                std::int64_t end = std::min<std::int64_t>(pos + 16384, size - offset + f.extraBytes);
                if (drop)
                    end = std::min(end, f.dropAfterBytes);
                // Ending a piece exactly at the stall point makes the next call start there. With
                // a limit of 20000, pieces cover 0 to 16383 and 16384 to 19999, then the pause
                // comes.
                if (f.stallMs > 0 && !stalled && f.stallAfterBytes > pos)
                    end = std::min(end, f.stallAfterBytes);
                std::string piece;
                for (std::int64_t i = pos; i < end; ++i)
                    piece += offset + i < size ? (*bytes)[size_t(offset + i)] : 'X';
                return sink.write(piece.data(), piece.size());
            });
    }
};

UpdatePortal::UpdatePortal() : _impl(std::make_unique<Impl>())
{
    // Everything that can fail is done before the thread starts: if this constructor throws, the
    // destructor does not run and nothing would join the thread.
    makeCredentials(_impl->credentials);
    _impl->server = std::make_unique<httplib::SSLServer>(_impl->credentials.cert, _impl->credentials.key);
    if (!_impl->server->is_valid())
        throw std::runtime_error("update portal: TLS server not valid");
    Impl *impl = _impl.get();
    _impl->server->Get(R"(/brixalon/apps/api/v1/[^/]+/latest)",
                       [impl](const httplib::Request &req, httplib::Response &res) { impl->latest(req, res); });
    _impl->server->Get(R"(/brixalon/apps/download/.*)",
                       [impl](const httplib::Request &req, httplib::Response &res) { impl->download(req, res); });
    // The system picks a free port. Binding here, not in the thread, means the port is known
    // before the constructor returns.
    _impl->port = _impl->server->bind_to_any_port("127.0.0.1");
    if (_impl->port <= 0)
        throw std::runtime_error("update portal: cannot bind");
    _impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // stop() before the accept loop runs would leave the thread listening on a closed socket.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!_impl->server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdatePortal::~UpdatePortal()
{
    // Must be set before the join, which would otherwise wait until running stalls had lasted
    // their full time.
    _impl->stopping = true;
    _impl->server->stop();
    if (_impl->thread.joinable())
        _impl->thread.join();
}

std::string UpdatePortal::origin() const { return "https://127.0.0.1:" + std::to_string(_impl->port); }

int UpdatePortal::port() const { return _impl->port; }

std::string UpdatePortal::certificatePem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, _impl->credentials.cert);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // The memory belongs to the BIO, so the text is copied out before the BIO is freed.
    std::string pem(data, size_t(len));
    BIO_free(bio);
    return pem;
}

void UpdatePortal::setLatestAnswer(int status, std::string body, std::map<std::string, std::string> headers, int stallMs)
{
    std::lock_guard lock(_impl->mutex);
    _impl->latestStatus = status;
    _impl->latestBody = std::move(body);
    _impl->latestHeaders = std::move(headers);
    _impl->latestStallMs = stallMs;
}

void UpdatePortal::setInstaller(const std::string &path, std::string bytes)
{
    std::lock_guard lock(_impl->mutex);
    _impl->installerPath = path;
    // The digest has to be taken before the bytes are moved away on the next line.
    _impl->installerDigest = sha256Hex(bytes);
    _impl->installer = std::make_shared<const std::string>(std::move(bytes));
}

std::string UpdatePortal::installerSha256() const
{
    std::lock_guard lock(_impl->mutex);
    return _impl->installerDigest;
}

void UpdatePortal::setDownloadFaults(const DownloadFaults &faults)
{
    std::lock_guard lock(_impl->mutex);
    // Replaces the whole set, including the count of drops left. Downloads already under way keep
    // the copy they took.
    _impl->faults = faults;
}

std::vector<UpdatePortal::LoggedRequest> UpdatePortal::requests() const
{
    // Returns a copy, so the caller can read it while new requests are being logged.
    std::lock_guard lock(_impl->mutex);
    return _impl->log;
}

void UpdatePortal::clearRequests()
{
    std::lock_guard lock(_impl->mutex);
    _impl->log.clear();
}

} // namespace standin

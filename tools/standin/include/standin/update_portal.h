#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// A stand-in of the company's update portal over HTTPS on 127.0.0.1, on threads of its own:
// the latest-release endpoint and installer downloads with Range and If-Range (the installer's
// SHA-256 as entity tag), answering 206, 200 or 416, plus the faults the tests need.
class UpdatePortal {
public:
    // Faults of the installer downloads; every field at its default serves correctly.
    struct DownloadFaults {
        std::int64_t dropAfterBytes = -1; // cut the connection after this many body bytes
        int dropTimes = 0; // ... on this many of the coming downloads
        std::int64_t stallAfterBytes = -1; // stop sending for stallMs after this many body bytes
        int stallMs = 0;
        std::int64_t wrongTotal = -1; // total announced in content-range
        bool omitContentRange = false; // 206 without content-range
        std::int64_t extraBytes = 0; // bytes sent beyond the installer
        bool ignoreRange = false; // always answer 200 with the whole file
        int forceStatus = 0; // answer this status with the whole file
    };

    struct LoggedRequest {
        std::string path;
        std::string query; // raw query text
        std::map<std::string, std::string> headers; // names in lower case
    };

    UpdatePortal();
    ~UpdatePortal();
    UpdatePortal(const UpdatePortal &) = delete;
    UpdatePortal &operator=(const UpdatePortal &) = delete;

    // "https://127.0.0.1:<port>"
    std::string origin() const;
    int port() const;
    // The portal's self-signed certificate (PEM), to be trusted by the client under test.
    std::string certificatePem() const;

    // Answer of GET /brixalon/apps/api/v1/<app>/latest. `stallMs` pauses after half the body.
    void setLatestAnswer(int status, std::string body, std::map<std::string, std::string> headers = {}, int stallMs = 0);
    // Serves `bytes` at `path` (under /brixalon/apps/download/).
    void setInstaller(const std::string &path, std::string bytes);
    // Lower-case hexadecimal SHA-256 of the served installer.
    std::string installerSha256() const;
    void setDownloadFaults(const DownloadFaults &faults);

    std::vector<LoggedRequest> requests() const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256Hex(const std::string &bytes);

} // namespace standin

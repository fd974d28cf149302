#pragma once

// Small text helpers of the stand-in's HTTP side.

#include <string>
#include <utility>
#include <vector>

namespace standin::wire {

std::string urlDecode(const std::string &text, bool plusIsSpace);
std::string urlEncode(const std::string &text);
std::vector<std::pair<std::string, std::string>> parseForm(const std::string &text);
std::string htmlEscape(const std::string &text);
std::string randomHex(size_t bytes);
std::string hmacSha1Hex(const std::string &key, const std::string &message);
std::string httpDate(long long unixSeconds);
std::string lower(std::string text);

// Ends the accepted connection of this process whose local port is `localPort` and whose peer
// port is `peerPort` (-1: every connection on that local port). Returns how many were ended.
int shutdownConnections(int localPort, int peerPort);

} // namespace standin::wire

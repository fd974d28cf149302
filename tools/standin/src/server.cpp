/*
 * Runs an in-process HTTP server that answers like an Odoo server, from records, users and reports
 * held in memory, and misbehaves on request. An httplib worker reads a request, logs it, applies
 * the first matching fault and passes it to the router, which ends in a JSON call, a web page or a
 * report. Data is shared through one recursive lock, so routed requests run one at a time, while a
 * second lock and a condition variable let stop() wake requests that are waiting. A model call
 * needs a defined model and a session signed in to a listed database, and its record changes are
 * rolled back if it throws. Set-up calls may come before or after start().
 */
#include "standin/server.h"

#include "idle_close.h"
#include "model_store.h"
#include "wire.h"

#include <httplib.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

// Handed to posix_spawnp so that openssl inherits the environment of this process.
extern char **environ;

namespace standin {

// ---------------------------------------------------------------------------------------------
// Small public types

RpcError::RpcError(std::string n, std::string m, json a)
    : std::runtime_error(n + ": " + m), name(std::move(n)), message(std::move(m)), arguments(std::move(a))
{ }

// Takes effect before routing: the session is erased and the same request then goes on, so a model
// call is answered as expired.
Fault Fault::expireSession()
{
    Fault f;
    f.kind = FaultKind::ExpireSession;
    return f;
}
// The error goes out in a JSON-RPC envelope with HTTP status 200. `code` is the code inside the
// error object, not the HTTP status.
Fault Fault::rpcError(std::string name, std::string message, int code)
{
    Fault f;
    f.kind = FaultKind::RpcError;
    f.errorName = std::move(name);
    f.message = std::move(message);
    f.code = code;
    return f;
}
// Replaces the whole answer. The request is logged but not routed, so it changes no data.
Fault Fault::httpStatus(int status, std::string body, std::string contentType)
{
    Fault f;
    f.kind = FaultKind::HttpStatus;
    f.status = status;
    f.body = std::move(body);
    f.contentType = std::move(contentType);
    return f;
}
Fault Fault::nonJson(std::string body)
{
    Fault f;
    f.kind = FaultKind::NonJson;
    f.body = std::move(body);
    return f;
}
// Waits before routing and then answers normally. If the server stops during the wait, the request
// is not routed.
Fault Fault::delay(int ms)
{
    Fault f;
    f.kind = FaultKind::Delay;
    f.delayMs = ms;
    return f;
}
// Sends a 200 head with a chunked body that never brings a byte, then ends it after `ms`. This
// exercises a client's read timeout rather than its connect timeout.
Fault Fault::stallAfterHead(int ms)
{
    Fault f;
    f.kind = FaultKind::StallAfterHead;
    f.delayMs = ms;
    return f;
}
// The request is not routed, so the data stays as it was. Compare dropAfterEffect(), where the
// call runs first.
Fault Fault::drop()
{
    Fault f;
    f.kind = FaultKind::Drop;
    return f;
}
// The call runs and its changes stand, but the client gets no answer. A retry then meets data that
// has already changed.
Fault Fault::dropAfterEffect()
{
    Fault f;
    f.kind = FaultKind::DropAfterEffect;
    return f;
}
Fault Fault::statusAfterEffect(int status)
{
    Fault f;
    f.kind = FaultKind::StatusAfterEffect;
    f.status = status;
    return f;
}
// An empty location sends the client back to the target it asked for.
Fault Fault::redirect(int status, std::string location)
{
    Fault f;
    f.kind = FaultKind::Redirect;
    f.status = status;
    f.location = std::move(location);
    return f;
}
// Throttles the reading of a POST body. It is taken before the body is read, apart from the other
// kinds, so it can combine with one of them on the same request.
Fault Fault::slowRead(int bytesPerSecond)
{
    Fault f;
    f.kind = FaultKind::SlowRead;
    f.bytesPerSecond = bytesPerSecond;
    return f;
}
// A count below zero is not decremented when the fault is taken, so it stays until clearFaults().
// Returns a changed copy, which allows chaining on a temporary.
Fault Fault::always() const
{
    Fault f = *this;
    f.count = -1;
    return f;
}
// The count falls by one for each request that takes the fault, and at 0 the fault is skipped.
// With times(2), the third matching request goes through.
Fault Fault::times(int n) const
{
    Fault f = *this;
    f.count = n;
    return f;
}

// logRequest() stores header names in lower case, so the argument must be lower case to match. The
// first of repeated headers wins, and a missing one gives an empty string.
std::string LoggedRequest::header(const std::string &lowerName) const
{
    for (const auto &[k, v] : headers)
        if (k == lowerName)
            return v;
    return {};
}

// An empty result can mean a missing field or an empty one. Code that must tell them apart walks
// `form` itself, as reportDownload() does for "token".
std::string LoggedRequest::formField(const std::string &name) const
{
    for (const auto &[k, v] : form)
        if (k == name)
            return v;
    return {};
}

// Splits the Cookie header at ';' and each part at its first '='. In "a=1; session_id=xyz" the
// second part loses its leading space and gives "xyz"; a value may itself contain '='.
std::string LoggedRequest::cookieValue(const std::string &name) const
{
    std::stringstream ss(cookie);
    std::string part;
    while (std::getline(ss, part, ';')) {
        const auto b = part.find_first_not_of(' ');
        if (b == std::string::npos)
            continue;
        part = part.substr(b);
        const auto eq = part.find('=');
        if (eq != std::string::npos && part.substr(0, eq) == name)
            return part.substr(eq + 1);
    }
    return {};
}

// Returns a reference to a shared null when there is no parsed object or no "params" key, so
// callers test is_object() first. Otherwise it points into `parsed` and lives as long as this
// request.
const json &LoggedRequest::params() const
{
    static const json none;
    if (parsed && parsed->is_object() && parsed->contains("params"))
        return (*parsed)["params"];
    return none;
}

// ---------------------------------------------------------------------------------------------
// Server state

namespace {

struct Session {
    std::string db;
    // An anonymous session, made by webPage(), exists so that a CSRF token has a session id to
    // belong to. Model calls treat it as expired.
    int uid = 0; // 0: not signed in
};

struct Report {
    std::string model;
    ReportRenderer renderer;
    std::string title;
};

// Names that callKw() lets through to standardMethod(). A name added here needs a branch there, or
// the call ends in the throw at the end of that method.
const std::set<std::string> kStandardMethods = {"search_read", "search", "search_count", "read",        "create",
                                                "write",       "unlink", "fields_get",   "name_search", "name_get"};

// One year in seconds, added to the present time to form the expiry inside a CSRF token.
constexpr long long kCsrfLifetime = 365LL * 24 * 3600;

json errorData(const std::string &name, const std::string &message, const json &arguments)
{
    json data = json::object();
    data["name"] = name;
    data["debug"] = "Traceback (most recent call last):\n  File \"/opt/odoo/odoo/http.py\", line 1589, in _serve_db\n"
                    "    return service_model.retrying(self._serve_ir_http, self.env)\n"
                    + name + ": " + message + "\n";
    data["message"] = message;
    // Without explicit arguments the message becomes the one argument, as it does for a Python
    // exception raised with a single string.
    data["arguments"] = arguments.is_null() ? json::array({message}) : arguments;
    data["context"] = json::object();
    return data;
}

// Builds the "error" member of a JSON-RPC answer. The outer message depends on the code alone,
// while the exception's own name and message go under "data".
json errorObject(int code, const std::string &name, const std::string &message, const json &arguments = nullptr)
{
    json e = json::object();
    e["code"] = code;
    e["message"] = code == 100 ? "Odoo Session Expired" : code == 404 ? "404: Not Found" : "Odoo Server Error";
    e["data"] = errorData(name, message, arguments);
    return e;
}

std::string werkzeugPage(int status, const std::string &title, const std::string &text)
{
    return "<!doctype html>\n<html lang=en>\n<title>" + std::to_string(status) + " " + title + "</title>\n<h1>" + title
           + "</h1>\n<p>" + text + "</p>\n";
}

} // namespace

// Holds the server's state and request handling. `mu` guards the data members, `waitMu` guards
// `stopping`, and the request counter is atomic. Code that needs both the data and a wait does the
// wait without holding `mu`, so a delayed request does not block the others.
struct Server::Impl {
    explicit Impl(Server &s, Options o) : self(s), options(std::move(o)) { }

    // Gives sessionInfo() the base URL and is handed to registered methods in their CallRequest,
    // so that they can call the public API.
    Server &self;
    // Must stay declared before `store`, whose initializer reads odooVersion; members are
    // initialized in order of declaration.
    Options options;
    // Recursive because registered methods, routes and renderers run while it is held and may call
    // public Server functions, which lock it again. A plain mutex would deadlock there.
    mutable std::recursive_mutex mu;

    // Transport
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    int port = 0;
    // Separate from `mu` so that stop() can wake waiting requests without first waiting for a
    // routed call to finish.
    std::mutex waitMu;
    std::condition_variable waitCv;
    bool stopping = false;
    // Counts requests inside handle(). The body is read before that, so a slow read is not counted
    // yet.
    std::atomic<int> inProgress{0};
    // Not empty only while a certificate made by start() exists. stop() uses it to tell its own
    // files from those the caller supplied.
    std::string tlsDir;
    // Null unless the idle-close option has a positive time, so users test it first.
    std::unique_ptr<IdleCloser> idleCloser;

    // Data
    std::vector<std::string> databases;
    // When false, listing databases is answered with AccessDenied; signing in to a known name
    // still works.
    bool listing = true;
    // Keyed by database name. addUser() keeps one entry per uid within a database.
    std::map<std::string, std::vector<User>> users;
    std::map<std::string, Session> sessions;
    // Key of the CSRF digests, drawn anew for each Server object. Tokens stay valid across stop()
    // and start() of one object, but not between two.
    std::string secret = wire::randomHex(32);
    ModelStore store{options.odooVersion};
    // Model name, then method name. These handlers are looked up before the standard methods and
    // so can override them.
    std::map<std::string, std::map<std::string, Method>> methods;
    // Entries of the form "model/method" that block a standard method on one model.
    std::set<std::string> removed;
    std::map<std::string, RecordRule> rules;
    std::map<std::string, Report> reports;
    std::map<std::string, JsonRoute> jsonRoutes;
    // Searched in the order added, so the earliest matching entry with uses left wins. Spent
    // entries stay in the list with count 0.
    std::vector<std::pair<std::string, Fault>> faults;
    std::vector<LoggedRequest> log;

    // --- helpers -------------------------------------------------------------------------
    bool waitFor(int ms)
    {
        std::unique_lock lk(waitMu);
        // The predicate's value comes back negated: true means the full time passed, false that
        // the server is stopping. Once `stopping` is set, later calls return false without
        // waiting.
        return !waitCv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return stopping; });
    }

    // The pointer leads into the user list, so it holds only until addUser() changes the list of
    // that database. Null means an unknown database or uid.
    const User *findUser(const std::string &db, int uid) const
    {
        const auto it = users.find(db);
        if (it == users.end())
            return nullptr;
        for (const User &u : it->second)
            if (u.uid == uid)
                return &u;
        return nullptr;
    }

    // The token is the 40 hex digits of an HMAC-SHA1 over session id and expiry, then "o", then
    // the expiry in seconds. validCsrf() takes it apart again, so the two must change together.
    std::string csrfToken(const std::string &sid) const
    {
        const long long maxTs = static_cast<long long>(std::time(nullptr)) + kCsrfLifetime;
        return wire::hmacSha1Hex(secret, sid + std::to_string(maxTs)) + "o" + std::to_string(maxTs);
    }

    bool validCsrf(const std::string &sid, const std::string &token) const
    {
        // Hex digits contain no 'o', so in a well-formed token the separator stands at index 40,
        // right after the digest.
        const auto o = token.rfind('o');
        if (sid.empty() || o == std::string::npos || o != 40)
            return false;
        const std::string ts = token.substr(o + 1);
        // Digits only, and at most 12 of them, keep std::stoll from throwing on bad or overlong
        // text.
        if (ts.empty() || ts.find_first_not_of("0123456789") != std::string::npos || ts.size() > 12)
            return false;
        if (std::stoll(ts) < static_cast<long long>(std::time(nullptr)))
            return false;
        // The digest is computed again from the session id and the expiry in the token, so a token
        // of another session or with a changed expiry does not match.
        return wire::hmacSha1Hex(secret, sid + ts) == token.substr(0, o);
    }

    // Prefers the display name of a res.company record when that model is defined. Otherwise id 3
    // gives "Company 3".
    std::string companyName(int id) const
    {
        if (store.has("res.company")) {
            const std::string n = store.displayName("res.company", id);
            if (!n.empty())
                return n;
        }
        return "Company " + std::to_string(id);
    }

    json userContext(const User &u) const
    {
        json c = json::object();
        c["lang"] = u.lang;
        // An unset time zone is sent as false rather than "", since Odoo uses false for empty
        // values.
        c["tz"] = u.tz.empty() ? json(false) : json(u.tz);
        c["uid"] = u.uid;
        return c;
    }

    // Used both for the sign-in answer and for get_session_info, so the two agree. The shape
    // follows the configured version, and clients that read companies must cope with both forms
    // built here.
    json sessionInfo(const std::string &db, const User &u) const
    {
        const int v = options.odooVersion;
        std::vector<Company> companies = u.companies;
        // A user without a company list still belongs to its own company, so the lists below have
        // at least one entry.
        if (companies.empty())
            companies.push_back({u.companyId, companyName(u.companyId)});
        std::string currentName = companyName(u.companyId);
        // The name in the user's own list wins over the one found by companyName().
        for (const auto &c : companies)
            if (c.id == u.companyId)
                currentName = c.name;
        json info = json::object();
        info["uid"] = u.uid;
        info["is_system"] = u.isAdmin;
        info["is_admin"] = u.isAdmin;
        info["user_context"] = userContext(u);
        info["db"] = db;
        // With this option off, both version fields are left out and a client has to manage
        // without them.
        if (options.reportsVersion) {
            info["server_version"] = std::to_string(v) + ".0";
            info["server_version_info"] = json::array({v, 0, 0, "final", 0, ""});
        }
        info["support_url"] = "https://www.odoo.com/buy";
        info["name"] = u.name;
        info["username"] = u.login;
        info["partner_display_name"] = u.name;
        if (v < 17)
            info["company_id"] = u.companyId;
        info["partner_id"] = u.partnerId;
        info["web.base.url"] = self.baseUrl();
        info["active_ids_limit"] = 20000;
        json uc = json::object();
        // Up to 14 companies are arrays: id 3 named "A" gives [3, "A"], in a list of such pairs.
        // Later versions give the bare id 3 as current and an object keyed "3" holding id, name
        // and sequence.
        if (v <= 14) {
            uc["current_company"] = json::array({u.companyId, currentName});
            json all = json::array();
            for (const auto &c : companies)
                all.push_back(json::array({c.id, c.name}));
            uc["allowed_companies"] = all;
        } else {
            uc["current_company"] = u.companyId;
            json all = json::object();
            // Sequence numbers rise from 10 in list order. They carry that order, which the JSON
            // object keyed by id text does not.
            int seq = 10;
            for (const auto &c : companies) {
                json entry = json::object();
                entry["id"] = c.id;
                entry["name"] = c.name;
                entry["sequence"] = seq++;
                all[std::to_string(c.id)] = entry;
            }
            uc["allowed_companies"] = all;
        }
        info["user_companies"] = uc;
        info["display_switch_company_menu"] = companies.size() > 1;
        return info;
    }

    std::string sessionCookie(const std::string &sid) const
    {
        // Seven days, 604800 seconds. Expires and Max-Age are both derived from it so that they
        // agree. It limits the browser's copy; the session itself has no expiry here.
        const long long maxAge = 7LL * 24 * 3600;
        return "session_id=" + sid + "; Expires=" + wire::httpDate(std::time(nullptr) + maxAge)
               + "; Max-Age=" + std::to_string(maxAge) + "; HttpOnly; Path=/";
    }

    // --- responses -----------------------------------------------------------------------
    static void sendJson(httplib::Response &res, const json &body, int status = 200)
    {
        // The replace handler in the dump below substitutes invalid UTF-8. A strict dump would
        // throw on such a string in a record and lose the answer.
        res.status = status;
        // Sent uncompressed, as Odoo sends it: httplib compresses (brotli at its slowest) only
        // the bare "application/json".
        res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
    }

    // Echoes the request's id so the client can pair the answer; it is null when the request had
    // none.
    static json envelope(const json &id)
    {
        json e = json::object();
        e["jsonrpc"] = "2.0";
        e["id"] = id;
        return e;
    }

    static void sendResult(httplib::Response &res, const json &id, const json &result)
    {
        json e = envelope(id);
        // A null result leaves the key out altogether, so session/destroy answers with just
        // "jsonrpc" and "id".
        if (!result.is_null())
            e["result"] = result;
        sendJson(res, e);
    }

    // The HTTP status stays 200 unless given, because a failed JSON-RPC call is still a delivered
    // answer. sendNotFound() passes 404.
    static void sendError(httplib::Response &res, const json &id, const json &error, int status = 200)
    {
        json e = envelope(id);
        e["error"] = error;
        sendJson(res, e, status);
    }

    static void sendHtml(httplib::Response &res, int status, const std::string &html)
    {
        res.status = status;
        res.set_content(html, "text/html; charset=utf-8");
    }

    // Up to version 15 a request with a JSON content type gets its 404 as a JSON-RPC error; other
    // requests and later versions get an HTML page. The HTTP status is 404 in both cases.
    void sendNotFound(const httplib::Request &req, httplib::Response &res, const json &id)
    {
        const bool jsonRequest = wire::lower(req.get_header_value("Content-Type")).find("json") != std::string::npos;
        if (jsonRequest && options.odooVersion <= 15) {
            sendError(res, id,
                      errorObject(404, "werkzeug.exceptions.NotFound",
                                  "404 Not Found: The requested URL was not found on the server. If you entered the "
                                  "URL manually please check your spelling and try again."),
                      404);
            return;
        }
        sendHtml(res, 404,
                 werkzeugPage(404, "Not Found",
                              "The requested URL was not found on the server. If you entered the URL manually please "
                              "check your spelling and try again."));
    }

    void redirectToLogin(const httplib::Request &req, httplib::Response &res)
    {
        // Older versions answer with 302 and newer ones with 303, which tells the client to follow
        // with GET.
        res.status = options.odooVersion <= 15 ? 302 : 303;
        // The whole target is percent-encoded, so its own '?' and '&' do not end the redirect
        // parameter. webPage() decodes it again after sign-in.
        res.set_header("Location", "/web/login?redirect=" + wire::urlEncode(req.target));
        res.set_content(werkzeugPage(res.status, "Redirecting...", "You should be redirected automatically."),
                        "text/html; charset=utf-8");
    }

    // --- request entry -------------------------------------------------------------------
    LoggedRequest logRequest(const httplib::Request &req)
    {
        LoggedRequest l;
        l.method = req.method;
        l.path = req.path;
        // The query is cut from the raw target and kept encoded; parseForm() decodes it where it
        // is needed.
        const auto q = req.target.find('?');
        l.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        for (const auto &[k, v] : req.headers)
            l.headers.emplace_back(wire::lower(k), v);
        l.body = req.body;
        l.cookie = req.get_header_value("Cookie");
        const std::string type = wire::lower(req.get_header_value("Content-Type"));
        if (type.find("json") != std::string::npos) {
            // Parsing without exceptions: malformed JSON leaves `parsed` unset, which jsonRoute()
            // later answers with status 400. The request is logged either way.
            json parsed = json::parse(req.body, nullptr, false);
            if (!parsed.is_discarded())
                l.parsed = parsed;
        }
        if (type.find("application/x-www-form-urlencoded") != std::string::npos)
            l.form = wire::parseForm(req.body);
        if (l.parsed) {
            const json &p = l.params();
            if (p.is_object()) {
                // Copied out for fault matching and requestsTo(). Values that are not strings
                // leave the fields empty.
                if (p.contains("model") && p["model"].is_string())
                    l.model = p["model"].get<std::string>();
                if (p.contains("method") && p["method"].is_string())
                    l.rpcMethod = p["method"].get<std::string>();
            }
        }
        return l;
    }

    // One line of the request log file: the sign-in's login and database, a model call's
    // arguments; bodies are left out (they carry passwords).
    static std::string logLine(const LoggedRequest &l)
    {
        std::string line = l.method + " " + l.path;
        const json &p = l.params();
        // Requests without an object of parameters, such as page loads, are logged as method and
        // path alone.
        if (!p.is_object())
            return line;
        if (!l.model.empty())
            line += " " + l.model + "/" + l.rpcMethod;
        for (const char *key : {"db", "login"})
            if (p.contains(key) && p[key].is_string())
                line += std::string(" ") + key + "=" + p[key].get<std::string>();
        // Each value is cut after 4000 bytes, so a large upload does not swell the log.
        for (const char *key : {"args", "kwargs"})
            if (p.contains(key))
                line += std::string(" ") + key + "="
                        + p[key].dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 4000);
        return line;
    }

    void appendToLogFile(const LoggedRequest &l)
    {
        // Opened and closed for each request, so a line is handed to the system at once. handle()
        // calls this under `mu`, which keeps lines whole and in the order of the in-memory log.
        std::ofstream file(options.requestLogFile, std::ios::app | std::ios::binary);
        file << logLine(l) << '\n';
    }

    // Finds the first matching fault and uses up one of its turns. The caller must hold `mu`. A
    // target is "*", an exact path, or "model/method" such as "res.partner/write".
    std::optional<Fault> takeFault(const LoggedRequest &l)
    {
        const std::string mm = l.model + "/" + l.rpcMethod;
        // Other JSON routes may also carry "model" and "method" parameters; a model/method target
        // applies to call_kw paths alone.
        const bool isCall = l.path.rfind("/web/dataset/call_kw", 0) == 0;
        for (auto &[target, fault] : faults) {
            // Slow reads are left for takeReadFault(), which ran before the body arrived. Taking
            // one here would spend it twice.
            if (fault.count == 0 || fault.kind == FaultKind::SlowRead)
                continue;
            if (target == "*" || target == l.path || (isCall && target == mm)) {
                if (fault.count > 0)
                    --fault.count;
                // Returned as a copy, so the caller can go on using it after the lock is released
                // and the list changes.
                return fault;
            }
        }
        return std::nullopt;
    }

    // The body is read before the request is known, so a slow read matches on the path alone.
    std::optional<Fault> takeReadFault(const std::string &path)
    {
        static const std::string callPrefix = "/web/dataset/call_kw/";
        // From "/web/dataset/call_kw/res.partner/write" this leaves "res.partner/write". The bare
        // call_kw path names no model, so there a slow read must target the path or "*".
        const std::string mm = path.rfind(callPrefix, 0) == 0 ? path.substr(callPrefix.size()) : std::string();
        // Locks on its own because it runs while the body is being read, before handle() takes the
        // lock.
        std::lock_guard lk(mu);
        for (auto &[target, fault] : faults) {
            if (fault.count == 0 || fault.kind != FaultKind::SlowRead)
                continue;
            if (target == "*" || target == path || (!mm.empty() && target == mm)) {
                if (fault.count > 0)
                    --fault.count;
                return fault;
            }
        }
        return std::nullopt;
    }

    // Reads the body through `reader`, at the rate of a slow-read fault when one applies.
    bool readBody(const httplib::Request &req, const httplib::ContentReader &reader, std::string &body)
    {
        const std::optional<Fault> fault = takeReadFault(req.path);
        // At least 1 byte per second, since 0 here means unthrottled and is also the divisor
        // below.
        const int rate = fault ? std::max(fault->bytesPerSecond, 1) : 0;
        const auto start = std::chrono::steady_clock::now();
        size_t read = 0;
        // Returning false from this callback aborts the read. The reader then returns false too,
        // and start()'s handler does not pass the request on.
        return reader([&](const char *data, size_t length) {
            body.append(data, length);
            read += length;
            if (rate == 0)
                return true;
            // The time by which this many bytes may have arrived. At 1000 bytes per second, 2500
            // bytes are due 2500 ms after the start. Measuring from the start rather than per
            // block keeps rounding and late wake-ups from adding up.
            const auto due = start + std::chrono::milliseconds(static_cast<long long>(read) * 1000 / rate);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            // Already late means no wait. If the server stops during the wait, waitFor() gives
            // false and the read ends.
            return wait.count() <= 0 || waitFor(static_cast<int>(wait.count()));
        });
    }

    // Empty without a cookie, which matches no session since stored ids are random hex.
    std::string sessionIdOf(const LoggedRequest &l) const { return l.cookieValue("session_id"); }

    // Order matters here: the request is logged first, then a fault is taken, and only then is it
    // routed. The log therefore also shows requests that a fault answered or dropped.
    void handle(const httplib::Request &req, httplib::Response &res)
    {
        ++inProgress;
        // Decrements the counter on each way out, the early returns and exceptions included.
        struct Done {
            std::atomic<int> &n;
            ~Done() { --n; }
        } done{inProgress};
        LoggedRequest l = logRequest(req);
        std::optional<Fault> fault;
        {
            // Logging and taking the fault share one lock, so limited faults are used up in the
            // order of the log. The lock ends before a delay starts.
            std::lock_guard lk(mu);
            log.push_back(l);
            if (!options.requestLogFile.empty())
                appendToLogFile(l);
            fault = takeFault(l);
        }
        const json id = l.parsed && l.parsed->is_object() && l.parsed->contains("id") ? (*l.parsed)["id"] : json();
        if (fault) {
            switch (fault->kind) {
            case FaultKind::Delay:
                // A false result means the server is stopping, so the request ends without
                // touching the data.
                if (!waitFor(fault->delayMs))
                    return;
                break;
            // Falls out of the switch to the normal routing below, where the missing session is
            // noticed.
            case FaultKind::ExpireSession: {
                std::lock_guard lk(mu);
                sessions.erase(sessionIdOf(l));
                break;
            }
            case FaultKind::RpcError:
                sendError(res, id, errorObject(fault->code, fault->errorName, fault->message));
                return;
            case FaultKind::HttpStatus:
                res.status = fault->status;
                res.set_content(fault->body, fault->contentType);
                return;
            case FaultKind::NonJson:
                res.status = 200;
                res.set_content(fault->body, "text/html; charset=utf-8");
                return;
            case FaultKind::StallAfterHead: {
                // Copied by value because httplib calls the provider after this function has
                // returned and `fault` is gone.
                const int ms = fault->delayMs;
                res.status = 200;
                res.set_chunked_content_provider("application/json", [this, ms](size_t, httplib::DataSink &) {
                    waitFor(ms);
                    // False tells httplib that the body failed, so the connection ends without the
                    // final chunk and the client sees a cut-off answer.
                    return false;
                });
                return;
            }
            case FaultKind::Drop:
                wire::shutdownConnections(port, req.remote_port);
                res.status = 500;
                return;
            // Holds the lock over both steps, so no other request sees the changed data before the
            // connection is shut down.
            case FaultKind::DropAfterEffect: {
                std::lock_guard lk(mu);
                route(req, res, l, id);
                wire::shutdownConnections(port, req.remote_port);
                return;
            }
            case FaultKind::StatusAfterEffect: {
                std::lock_guard lk(mu);
                route(req, res, l, id);
                // Overwrites the status and body that route() set. Headers it added, such as a new
                // session cookie, remain.
                res.status = fault->status;
                res.set_content(werkzeugPage(fault->status, "Bad Gateway", "The proxy got no valid answer."),
                                "text/html; charset=utf-8");
                return;
            }
            case FaultKind::Redirect:
                res.status = fault->status;
                res.set_header("Location", fault->location.empty() ? req.target : fault->location);
                res.set_content(werkzeugPage(fault->status, "Redirecting...", "You should be redirected automatically."),
                                "text/html; charset=utf-8");
                return;
            // takeFault() does not return this kind; the case completes the switch.
            case FaultKind::SlowRead:
                break;
            }
        }
        // Held for the whole call, custom handlers and report renderers included, so a slow one
        // holds up the other requests.
        std::lock_guard lk(mu);
        route(req, res, l, id);
    }

    // Picks the handler by exact path or prefix; what does not match gets a 404. The caller must
    // hold `mu`, because the handlers read and change shared data without locking.
    void route(const httplib::Request &req, httplib::Response &res, const LoggedRequest &l, const json &id)
    {
        const std::string &p = l.path;
        const bool post = req.method == "POST";
        // JSON endpoints, registered ones included, accept POST alone. A GET on the same path
        // falls through to the 404.
        if (post
            && (p == "/web/session/authenticate" || p == "/web/session/get_session_info" || p == "/web/session/destroy"
                || p == "/web/database/list" || p == "/web/dataset/call_kw" || p.rfind("/web/dataset/call_kw/", 0) == 0
                || jsonRoutes.count(p))) {
            jsonRoute(req, res, l, id);
            return;
        }
        if (req.method == "GET" && (p == "/web" || p == "/web/"))
            return webPage(res, l, false);
        if (req.method == "GET" && p == "/web/login")
            return webPage(res, l, true);
        if (req.method == "GET" && p.rfind("/report/pdf/", 0) == 0)
            return reportPdf(req, res, l);
        if (post && p == "/report/download")
            return reportDownload(req, res, l);
        sendNotFound(req, res, id);
    }

    // --- JSON routes -----------------------------------------------------------------------
    void jsonRoute(const httplib::Request &req, httplib::Response &res, const LoggedRequest &l, const json &id)
    {
        // Two causes lead here: a content type that is not JSON, or a JSON type with a malformed
        // body. Both answer 400 but with different text.
        if (!l.parsed) {
            const bool jsonType = wire::lower(req.get_header_value("Content-Type")).find("json") != std::string::npos;
            sendHtml(res, 400,
                     werkzeugPage(400, "Bad Request",
                                  jsonType
                                      ? "Invalid JSON data"
                                      : "Request inferred type is compatible with ['http'] but " + l.path + " is type=json"));
            return;
        }
        // Missing or non-object params become an empty object, so the calls below can use
        // contains() and report the missing argument themselves.
        const json params = l.params().is_object() ? l.params() : json::object();
        try {
            const json result = jsonCall(res, l, params);
            sendResult(res, id, result);
        } catch (const RpcError &e) {
            // The exception name alone decides: the session exception gets code 100, by which
            // clients know to sign in again, and other errors get 200.
            const bool expired = e.name == "odoo.http.SessionExpiredException";
            sendError(res, id, errorObject(expired ? 100 : 200, e.name, e.message, e.arguments));
        } catch (const std::exception &e) {
            // Catches what handlers throw besides RpcError, such as a JSON type error, so the
            // client still gets a JSON-RPC error.
            sendError(res, id, errorObject(200, "builtins.Exception", e.what()));
        }
    }

    // The name must match the one jsonRoute() compares with, or the error would carry code 200
    // instead of 100.
    [[noreturn]] static void sessionExpired() { throw RpcError("odoo.http.SessionExpiredException", "Session expired"); }

    // Returns the result or throws; jsonRoute() turns either into an answer. The order sets who
    // may call what: registered routes, sign-in and the database list come before the session
    // check, the rest after it.
    json jsonCall(httplib::Response &res, const LoggedRequest &l, const json &params)
    {
        const std::string &p = l.path;
        // Found before the built-in paths, so a registered route can also replace one of them. No
        // session is needed.
        if (const auto route = jsonRoutes.find(p); route != jsonRoutes.end())
            return route->second(params);
        if (p == "/web/session/authenticate")
            return authenticate(res, l, params);
        if (p == "/web/database/list") {
            if (!listing)
                throw RpcError("odoo.exceptions.AccessDenied", "Access Denied");
            json list = json::array();
            for (const auto &d : databases)
                list.push_back(d);
            return list;
        }
        const auto it = sessions.find(sessionIdOf(l));
        // Works without a signed-in session too, and repeating it does no harm. Null leads to an
        // answer without "result".
        if (p == "/web/session/destroy") {
            if (it != sessions.end())
                sessions.erase(it);
            return nullptr;
        }
        if (it == sessions.end() || it->second.uid == 0)
            sessionExpired();
        // A copy, since a registered method may clear the sessions while it runs and would leave a
        // reference dangling.
        const Session s = it->second;
        const User *u = findUser(s.db, s.uid);
        if (!u)
            sessionExpired();
        if (p == "/web/session/get_session_info")
            return sessionInfo(s.db, *u);
        // A failed call changes nothing, as a rolled-back request on a real server.
        store.begin();
        try {
            json result = callKw(s, *u, params);
            // Reached only if the call returned normally. The result is already built, so it shows
            // the data as the call left it.
            store.commit();
            return result;
        } catch (...) {
            // Undo first, then rethrow, so that jsonRoute() still builds the error answer from the
            // original exception.
            store.rollback();
            throw;
        }
    }

    json authenticate(httplib::Response &res, const LoggedRequest &l, const json &params)
    {
        // The first missing name in this order is the one reported. An empty value passes here and
        // fails later.
        for (const char *k : {"db", "login", "password"})
            if (!params.contains(k))
                throw RpcError("builtins.TypeError",
                               std::string("authenticate() missing 1 required positional argument: '") + k + "'");
        // Values of another type count as empty text, so they end as an unknown database or a
        // refused sign-in rather than a type error.
        auto text = [&](const char *k) { return params[k].is_string() ? params[k].get<std::string>() : std::string(); };
        const std::string db = text("db"), login = text("login"), password = text("password");
        // Checked before users[db], which would otherwise create an entry for an unknown name.
        if (std::find(databases.begin(), databases.end(), db) == databases.end())
            throw RpcError("odoo.exceptions.AccessError", "Database not found.");
        const User *found = nullptr;
        // An empty password does not match even a user stored with one. If several users fit, the
        // last one wins.
        for (const User &u : users[db])
            if (u.login == login && !password.empty() && u.password == password)
                found = &u;
        if (!found)
            throw RpcError("odoo.exceptions.AccessDenied", "Access Denied");
        // Signing in replaces the session: the old id stops working and a new one goes out in the
        // cookie. CSRF tokens made for the old id no longer match.
        sessions.erase(sessionIdOf(l));
        const std::string sid = wire::randomHex(20);
        sessions[sid] = Session{db, found->uid};
        res.set_header("Set-Cookie", sessionCookie(sid));
        return sessionInfo(db, *found);
    }

    // --- call_kw -------------------------------------------------------------------------------
    json callKw(const Session &s, const User &u, const json &params)
    {
        // The four keys must be present. An "args" or "kwargs" of the wrong type is later replaced
        // by an empty one instead of refused.
        for (const char *k : {"model", "method", "args", "kwargs"})
            if (!params.contains(k))
                throw RpcError("builtins.TypeError",
                               std::string("call_kw() missing 1 required positional argument: '") + k + "'");
        const std::string model = params["model"].is_string() ? params["model"].get<std::string>() : params["model"].dump();
        const std::string method = params["method"].is_string() ? params["method"].get<std::string>() : params["method"].dump();
        // Refused before the model is looked up, so a registered handler whose name starts with
        // '_' cannot be reached through RPC.
        if (method.empty() || method[0] == '_' || method == "init")
            throw RpcError("odoo.exceptions.AccessError", "Private methods (such as " + method + ") cannot be called remotely.");
        // Holds for registered methods as well: a handler on an undefined model is not reached.
        if (!store.has(model))
            throw RpcError("builtins.KeyError", "'" + model + "'", json::array({model}));
        json kwargs = params["kwargs"].is_object() ? params["kwargs"] : json::object();
        // Starts from the user's own context, and the caller's keys go on top. With a user lang of
        // "es_ES", a call sending {"lang": "en_US"} runs in "en_US" and keeps the user's tz and
        // uid.
        json context = userContext(u);
        if (kwargs.contains("context")) {
            if (kwargs["context"].is_object())
                for (const auto &[k, v] : kwargs["context"].items())
                    context[k] = v;
            // Taken out of kwargs so that handlers find it in one place, the merged `context`.
            kwargs.erase("context");
        }
        const json args = params["args"].is_array() ? params["args"] : json::array();
        CallRequest call{self, s.db, u.uid, model, method, args, kwargs, context};

        const auto mit = methods.find(model);
        if (mit != methods.end()) {
            const auto h = mit->second.find(method);
            if (h != mit->second.end())
                return h->second(call);
        }
        // A standard method can be absent for two reasons: it was removed for this model, or it is
        // name_get, which is not offered from version 17 on.
        const bool standard = kStandardMethods.count(method) && !removed.count(model + "/" + method)
                              && !(method == "name_get" && options.odooVersion >= 17);
        if (!standard) {
            // The wording differs by version, so a client that reads the text meets both forms.
            if (options.odooVersion <= 15)
                throw RpcError("builtins.AttributeError", "'" + model + "' object has no attribute '" + method + "'");
            throw RpcError("builtins.AttributeError", "The method '" + method + "' does not exist on the model '" + model + "'");
        }
        return standardMethod(call, u);
    }

    // Reads one argument as Python would pass it: by keyword first, then by position, else the
    // fallback. An explicit null counts as given and does not become the fallback.
    static json arg(const CallRequest &c, size_t index, const char *name, json fallback = nullptr)
    {
        if (c.kwargs.contains(name))
            return c.kwargs[name];
        if (index < c.args.size())
            return c.args[index];
        return fallback;
    }

    // Null, false and text give no value, which for a limit means no limit, as clients send false
    // for it. A fraction is cut: 80.9 gives 80.
    static std::optional<int> optionalInt(const json &v)
    {
        if (v.is_number())
            return static_cast<int>(v.get<double>());
        return std::nullopt;
    }

    // The model's search, leaving out what its record rule refuses before offset and limit apply.
    std::vector<int> search(const CallRequest &c, const json &domain, int offset, std::optional<int> limit,
                            const std::string &order) const
    {
        const auto rule = rules.find(c.model);
        // Without a rule the store can apply offset and limit itself.
        if (rule == rules.end())
            return store.search(c.model, domain, offset, limit, order, c.context);
        std::vector<int> visible;
        // Fetches all matches unpaged, because paging first would count hidden records. With ids 1
        // to 10 and a rule hiding 1 to 5, offset 2 and limit 2 give 8 and 9.
        for (int id : store.search(c.model, domain, 0, std::nullopt, order, c.context)) {
            const auto rec = store.stored(c.model, id);
            if (rec && rule->second(*rec, c.uid))
                visible.push_back(id);
        }
        // A negative offset counts as 0, and one past the end is held to the size, which gives an
        // empty page.
        const size_t from = std::min(visible.size(), static_cast<size_t>(std::max(offset, 0)));
        const size_t to = limit ? std::min(visible.size(), from + static_cast<size_t>(std::max(*limit, 0))) : visible.size();
        return std::vector<int>(visible.begin() + static_cast<std::ptrdiff_t>(from),
                                visible.begin() + static_cast<std::ptrdiff_t>(to));
    }

    // AccessError unless the model's record rule lets the caller touch every one of `ids`.
    void checkRule(const CallRequest &c, const std::vector<int> &ids) const
    {
        const auto rule = rules.find(c.model);
        if (rule == rules.end())
            return;
        for (int id : ids) {
            // Ids without a record are passed over here. The callers run checkExist() before this
            // to deal with missing ones.
            const auto rec = store.stored(c.model, id);
            // The first refused id throws before the caller reads or changes anything, so the call
            // succeeds for the whole list or not at all.
            if (rec && !rule->second(*rec, c.uid))
                throw RpcError("odoo.exceptions.AccessError",
                               "Debido a restricciones de seguridad, no puede acceder a este registro (" + c.model + ", "
                                   + std::to_string(id) + ").");
        }
    }

    // Implements the built-in methods over the store. The indexes passed to arg() are the
    // positions in each method's Python signature, so they differ between methods and must be kept
    // in step with it.
    json standardMethod(const CallRequest &c, const User &u)
    {
        // Passed to read and fields_get so that the store can take the caller's groups into
        // account.
        const std::set<std::string> groups(u.groups.begin(), u.groups.end());
        const std::string &m = c.method;
        // The ids come from the first positional argument; a keyword "ids" is not looked at.
        auto ids = [&]() {
            if (c.args.empty())
                throw RpcError("builtins.TypeError", m + "() missing 1 required positional argument: 'ids'");
            return ModelStore::toIds(c.args[0]);
        };
        auto text = [](const json &v) { return v.is_string() ? v.get<std::string>() : std::string(); };
        if (m == "search_read") {
            // Positions are domain, fields, offset, limit, order. In "search" there is no fields
            // argument, so offset moves from 2 to 1.
            const auto found = search(c, arg(c, 0, "domain"), optionalInt(arg(c, 2, "offset")).value_or(0),
                                      optionalInt(arg(c, 3, "limit")), text(arg(c, 4, "order")));
            return store.read(c.model, found, arg(c, 1, "fields"), groups);
        }
        if (m == "search") {
            const auto found = search(c, arg(c, 0, "domain"), optionalInt(arg(c, 1, "offset")).value_or(0),
                                      optionalInt(arg(c, 2, "limit")), text(arg(c, 3, "order")));
            // A "count" of true turns the result into a number, taken after offset and limit. With
            // 10 matches and limit 4 it is 4.
            if (arg(c, 4, "count") == true)
                return static_cast<int>(found.size());
            return found;
        }
        // The limit caps the count: 10 matches with limit 4 give 4.
        if (m == "search_count")
            return static_cast<int>(search(c, arg(c, 0, "domain"), 0, optionalInt(arg(c, 1, "limit")), {}).size());
        if (m == "read") {
            const auto list = ids();
            // Existence comes before the record rule, as the rule check says nothing about missing
            // ids.
            store.checkExist(c.model, list, c.uid);
            checkRule(c, list);
            const json fields = c.kwargs.contains("fields") ? c.kwargs["fields"] : c.args.size() > 1 ? c.args[1] : json();
            return store.read(c.model, list, fields, groups);
        }
        if (m == "create") {
            // Looks for "vals_list", then the first positional argument, then "vals".
            const json vals = arg(c, 0, "vals_list", c.kwargs.contains("vals") ? c.kwargs["vals"] : json());
            // The shape of the answer follows the input: a list gives a list of ids, even for one
            // entry, and a single object gives a bare id. If a later entry throws, the rollback in
            // jsonCall() covers the earlier ones.
            if (vals.is_array()) {
                json out = json::array();
                for (const auto &v : vals)
                    out.push_back(store.create(c.model, v));
                return out;
            }
            return store.create(c.model, vals);
        }
        if (m == "write") {
            const auto list = ids();
            store.checkExist(c.model, list, c.uid);
            // Before the write, so a list with one refused record changes none of them.
            checkRule(c, list);
            const json vals = c.kwargs.contains("vals") ? c.kwargs["vals"] : c.args.size() > 1 ? c.args[1] : json();
            store.write(c.model, list, vals);
            return true;
        }
        if (m == "unlink") {
            const auto list = ids();
            store.checkExist(c.model, list, c.uid);
            checkRule(c, list);
            store.unlink(c.model, list);
            return true;
        }
        if (m == "fields_get")
            return store.fieldsGet(c.model, arg(c, 0, "allfields"), arg(c, 1, "attributes"), groups);
        if (m == "name_search") {
            // The default of 100 applies when no limit is sent. An explicit null or false lifts it
            // through optionalInt().
            const json limit = arg(c, 3, "limit", 100);
            // "args" is this method's own name for its domain parameter, not the positional list
            // of the call.
            return store.nameSearch(c.model, text(arg(c, 0, "name", "")), arg(c, 1, "args"),
                                    arg(c, 2, "operator", "ilike").get<std::string>(), optionalInt(limit), c.context);
        }
        if (m == "name_get") {
            const auto list = ids();
            store.checkExist(c.model, list, c.uid);
            json out = json::array();
            for (int i : list)
                out.push_back(json::array({i, store.displayName(c.model, i)}));
            return out;
        }
        // Reached only by a name in kStandardMethods that has no branch above.
        throw RpcError("builtins.AttributeError", "The method '" + m + "' does not exist on the model '" + c.model + "'");
    }

    // --- pages and reports -------------------------------------------------------------------
    const Session *session(const LoggedRequest &l) const
    {
        // The pointer leads into the session map and ends with its entry. It may be an anonymous
        // session, so callers also test uid.
        const auto it = sessions.find(sessionIdOf(l));
        return it == sessions.end() ? nullptr : &it->second;
    }

    // Serves both the home page and the sign-in form, each carrying a CSRF token bound to the
    // visitor's session. It creates an anonymous session when the visitor has none.
    void webPage(httplib::Response &res, const LoggedRequest &l, bool login)
    {
        std::string sid = sessionIdOf(l);
        const Session *s = session(l);
        if (!login && (!s || s->uid == 0)) {
            res.status = 303;
            res.set_header("Location", "/web/login");
            res.set_content(werkzeugPage(303, "Redirecting...", "You should be redirected automatically."),
                            "text/html; charset=utf-8");
            return;
        }
        if (login && s && s->uid != 0) {
            // A signed-in visitor is sent on to the page it asked for.
            for (const auto &[k, v] : wire::parseForm(l.query)) {
                // Follows local paths alone: browsers read a leading "//" as another host. A bare
                // "/" is not followed either, and the form is shown.
                if (k == "redirect" && v.size() > 1 && v[0] == '/' && v[1] != '/') {
                    res.status = 303;
                    res.set_header("Location", v);
                    res.set_content(werkzeugPage(303, "Redirecting...", "You should be redirected automatically."),
                                    "text/html; charset=utf-8");
                    return;
                }
            }
        }
        // An unknown id in the cookie is not adopted; the visitor gets a new one. The token below
        // is made from `sid`, so this must come first.
        if (!s) {
            sid = wire::randomHex(20);
            sessions[sid] = Session{};
            res.set_header("Set-Cookie", sessionCookie(sid));
        }
        const std::string token = csrfToken(sid);
        // The token appears in the script on both pages and again as a hidden field of the form,
        // so a client can read it from either.
        std::string html = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n<title>Odoo</title>\n"
                           "<script type=\"text/javascript\">\n    var odoo = {\n        csrf_token: \""
                           + token + "\",\n        debug: \"\",\n    };\n</script>\n</head>\n<body>\n";
        if (login)
            html += "<form class=\"oe_login_form\" role=\"form\" method=\"post\" action=\"/web/login\">\n"
                    "<input type=\"hidden\" name=\"csrf_token\" value=\""
                    + token
                    + "\"/>\n"
                      "<input type=\"text\" name=\"login\" id=\"login\"/>\n"
                      "<input type=\"password\" name=\"password\" id=\"password\"/>\n"
                      "<button type=\"submit\">Log in</button>\n</form>\n";
        html += "</body>\n</html>\n";
        sendHtml(res, 200, html);
    }

    // "/report/pdf/<name>/<ids>" to the report name and ids; false when malformed.
    static bool parseReportPath(const std::string &path, std::string &name, std::vector<int> &ids)
    {
        // For "/report/pdf/sale.order/7,9" the name is "sale.order" and the ids are 7 and 9. Both
        // outputs may be partly filled when the result is false.
        const std::string prefix = "/report/pdf/";
        if (path.rfind(prefix, 0) != 0)
            return false;
        std::string rest = path.substr(prefix.size());
        // Drops a query, which the url inside a download request may carry. Without one, find()
        // gives npos and the text stays whole.
        rest = rest.substr(0, rest.find('?'));
        const auto slash = rest.find('/');
        if (slash == std::string::npos)
            return false;
        name = rest.substr(0, slash);
        std::stringstream ss(rest.substr(slash + 1));
        std::string part;
        ids.clear();
        while (std::getline(ss, part, ',')) {
            // Nine digits at most keep std::stoi within an int. "7,,9" fails on its empty part,
            // while a trailing comma as in "7," is accepted because getline() yields no last part.
            if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 9)
                return false;
            ids.push_back(std::stoi(part));
        }
        return !name.empty() && !ids.empty();
    }

    // Shared by both report routes and the RPC method. It throws RpcError for an unknown report,
    // and the records are checked before the renderer sees their ids.
    std::string render(const std::string &name, const std::vector<int> &ids)
    {
        const auto it = reports.find(name);
        if (it == reports.end())
            throw RpcError("builtins.ValueError", "Report '" + name + "' not found");
        store.checkExist(it->second.model, ids, 0);
        return it->second.renderer(ids);
    }

    void reportPdf(const httplib::Request &req, httplib::Response &res, const LoggedRequest &l)
    {
        const Session *s = session(l);
        if (!s || s->uid == 0)
            return redirectToLogin(req, res);
        std::string name;
        std::vector<int> ids;
        if (!parseReportPath(l.path, name, ids))
            return sendNotFound(req, res, nullptr);
        try {
            // Set before rendering; if that throws an RpcError, sendHtml() below replaces it with
            // 500.
            res.status = 200;
            res.set_content(render(name, ids), "application/pdf");
        } catch (const RpcError &e) {
            sendHtml(res, 500, werkzeugPage(500, "Internal Server Error", wire::htmlEscape(e.message)));
        }
    }

    void reportDownload(const httplib::Request &req, httplib::Response &res, const LoggedRequest &l)
    {
        const Session *s = session(l);
        if (!s || s->uid == 0)
            return redirectToLogin(req, res);
        // The form field comes first and the query is the fallback. The token must belong to the
        // session in the cookie, so one taken from a page loaded before sign-in fails.
        std::string token = l.formField("csrf_token");
        if (token.empty())
            for (const auto &[k, v] : wire::parseForm(l.query))
                if (k == "csrf_token")
                    token = v;
        if (!validCsrf(sessionIdOf(l), token))
            return sendHtml(res, 400, werkzeugPage(400, "Bad Request", "Session expired (invalid CSRF token)"));
        // Up to version 15 a failed download still has status 200, so a client must look at the
        // body to notice it.
        const int failStatus = options.odooVersion <= 15 ? 200 : 500;
        try {
            // Tests for presence, not content: up to version 14 the field must exist, but an empty
            // value will do.
            bool hasToken = false;
            for (const auto &[k, v] : l.form)
                hasToken = hasToken || k == "token";
            if (options.odooVersion <= 14 && !hasToken)
                throw RpcError("builtins.TypeError", "report_download() missing 1 required positional argument: 'token'");
            // The field holds a JSON array of url and type, such as ["/report/pdf/sale.order/7",
            // "qweb-pdf"]. Malformed JSON parses to a discarded value, which is not an array and
            // fails the next test.
            const json data = json::parse(l.formField("data"), nullptr, false);
            if (!data.is_array() || data.size() < 2 || !data[0].is_string() || !data[1].is_string())
                throw RpcError("builtins.ValueError", "Invalid report data");
            if (data[1].get<std::string>() != "qweb-pdf")
                throw RpcError("builtins.ValueError", "Unsupported report type " + data[1].get<std::string>());
            std::string name;
            std::vector<int> ids;
            if (!parseReportPath(data[0].get<std::string>(), name, ids))
                throw RpcError("builtins.ValueError", "Invalid report url " + data[0].get<std::string>());
            // Rendered before the headers are set, so a failure sends no attachment header along
            // with the error page.
            const std::string pdf = render(name, ids);
            res.status = 200;
            // The filename*= form carries percent-encoded UTF-8, so titles with accents survive.
            // reports[name] adds no entry here because render() has already found the name.
            res.set_header("Content-Disposition", "attachment; filename*=UTF-8''"
                                                      + wire::urlEncode(reports[name].title.empty() ? name : reports[name].title)
                                                      + ".pdf");
            res.set_content(pdf, "application/pdf");
        } catch (const RpcError &e) {
            json err = json::object();
            err["code"] = 200;
            err["message"] = "Odoo Server Error";
            err["data"] = errorData(e.name, e.message, e.arguments);
            // The error object travels as escaped JSON text in an HTML answer; a client must undo
            // the escaping before parsing it.
            sendHtml(res, failStatus, wire::htmlEscape(err.dump()));
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Public API

std::string toBase64(const std::string &bytes)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four output characters for each started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Goes through unsigned char because a plain char of 0x80 or more may be negative and would
    // fill the upper bits.
    auto at = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    // Packs three bytes into 24 bits and cuts them into four 6-bit indexes, so "Man" becomes
    // "TWFu". Comparing i + 2 with the size avoids an underflow on empty input.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
    }
    // One byte is left: its 8 bits fill two characters and '=' pads the rest, so "M" gives "TQ==".
    if (i + 1 == bytes.size()) {
        const unsigned v = at(i) << 16;
        out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        // Two bytes are left: 16 bits fill three characters, so "Ma" gives "TWE=".
        const unsigned v = at(i) << 16 | at(i + 1) << 8;
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
    }
    return out;
}

// Impl keeps a reference to this object, so the two stay paired for life.
Server::Server(Options options) : d(std::make_unique<Impl>(*this, std::move(options))) { }

// stop() returns at once if the server is not running, so an explicit stop() before this is fine.
Server::~Server() { stop(); }

// Brings the server up and returns once it accepts connections. It throws if the certificate or
// the port fails. A running server is left as it is, and after stop() it may be called again.
void Server::start()
{
    if (d->http)
        return;
    if (d->options.https && (d->options.tls.certFile.empty() || d->options.tls.keyFile.empty())) {
        // mkdtemp() writes the final name into this buffer, so it must be an array and not a
        // literal.
        char tmpl[] = "/tmp/standin-tls-XXXXXX";
        if (!mkdtemp(tmpl))
            throw std::runtime_error("cannot create a folder for the certificate");
        d->tlsDir = tmpl;
        d->options.tls = makeSelfSignedCertificate(d->tlsDir);
    }
    // Kept local until the port is bound. If something throws first, `d->http` stays null and the
    // server counts as not started.
    std::unique_ptr<httplib::Server> http;
    if (d->options.https)
        http = std::make_unique<httplib::SSLServer>(d->options.tls.certFile.c_str(), d->options.tls.keyFile.c_str());
    else
        http = std::make_unique<httplib::Server>();
    if (!http->is_valid())
        throw std::runtime_error("the stand-in server could not load its certificate");
    // httplib takes ownership of the pool. A connection holds a worker while it is open, delays
    // included, so 24 also bounds how many are served at once.
    http->new_task_queue = [] { return new httplib::ThreadPool(24); };
    http->set_keep_alive_max_count(1000);
    http->set_keep_alive_timeout(5);
    // A request that crossed an idle close is left unread.
    const auto admitted = [this](const httplib::Request &req) { return !d->idleCloser || d->idleCloser->admit(req.remote_port); };
    auto handler = [this, admitted](const httplib::Request &req, httplib::Response &res) {
        if (admitted(req))
            d->handle(req, res);
    };
    // POST takes the reader form so that readBody() can throttle the incoming body. The request is
    // const, so the body goes into a copy, which handle() then sees as if httplib had read it.
    auto reading = [this, admitted](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        httplib::Request full = req;
        if (admitted(req) && d->readBody(req, reader, full.body))
            d->handle(full, res);
    };
    // One pattern matches all paths, because routing, logging and faults belong to handle().
    for (const char *pattern : {".*"}) {
        http->Get(pattern, handler);
        http->Post(pattern, reading);
        http->Put(pattern, handler);
        http->Patch(pattern, handler);
        http->Delete(pattern, handler);
        http->Options(pattern, handler);
    }
    int port = d->options.port;
    // Port 0 lets the system choose a free one; port() and baseUrl() then report it. Binding
    // before the thread starts lets a failure be thrown to the caller.
    if (port == 0) {
        port = http->bind_to_any_port("127.0.0.1");
        if (port <= 0)
            throw std::runtime_error("the stand-in server could not bind a port");
    } else if (!http->bind_to_port("127.0.0.1", port)) {
        throw std::runtime_error("the stand-in server could not bind port " + std::to_string(port));
    }
    // Comes after binding because the closer needs the real port, and before listening because the
    // request handlers read this pointer without a lock.
    if (d->options.idleClose.afterMs > 0) {
        d->idleCloser = std::make_unique<IdleCloser>(d->options.idleClose, port);
        // httplib's own idle limit (whole seconds) stays out of the way.
        http->set_keep_alive_timeout(d->options.idleClose.afterMs / 1000 + 5);
        // httplib calls its logger once an answer is done, which marks the connection as idle from
        // then on. The lambda holds a raw pointer, so stop() destroys the http object before the
        // closer.
        http->set_logger([closer = d->idleCloser.get()](const httplib::Request &req, const httplib::Response &) {
            closer->answered(req.remote_port);
        });
    }
    {
        std::lock_guard lk(d->waitMu);
        // Cleared for a restart, since a flag left by stop() would make waitFor() return false at
        // once.
        d->stopping = false;
    }
    d->port = port;
    d->http = std::move(http);
    // The thread uses the raw pointer; stop() joins it before resetting `d->http`.
    d->thread = std::thread([srv = d->http.get()] { srv->listen_after_bind(); });
    // httplib's stop() does nothing until the accept loop runs: wait for it.
    while (!d->http->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Order matters: wake the waiting requests, stop listening, shut down the connections, join, and
// only then free the objects the workers used. The data and settings stay for a later start().
void Server::stop()
{
    if (!d->http)
        return;
    {
        // The flag changes under the lock so that a request between testing it and falling asleep
        // cannot miss the notification.
        std::lock_guard lk(d->waitMu);
        d->stopping = true;
    }
    d->waitCv.notify_all();
    if (d->idleCloser)
        d->idleCloser->stop();
    d->http->stop();
    // Minus one instead of a client's port, as the drop faults pass. It comes before the join,
    // which waits for the workers to finish.
    wire::shutdownConnections(d->port, -1);
    if (d->thread.joinable())
        d->thread.join();
    d->http.reset();
    d->idleCloser.reset();
    // Removes only a certificate made by start(); rmdir() needs the folder empty, so the files go
    // first. Clearing the paths makes the next start() create a new pair.
    if (!d->tlsDir.empty()) {
        std::remove(d->options.tls.certFile.c_str());
        std::remove(d->options.tls.keyFile.c_str());
        rmdir(d->tlsDir.c_str());
        d->tlsDir.clear();
        d->options.tls = {};
    }
}

// 0 before the first start(). After stop() it keeps the last number.
int Server::port() const { return d->port; }

// Includes the bound port, so it is useful only after start().
std::string Server::baseUrl() const
{
    return std::string(d->options.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(d->port);
}

// A port option of 0 stays 0 here even while running; port() gives the bound one. The certificate
// paths, however, are filled in by start() and cleared by stop().
const Options &Server::options() const { return d->options; }

// Runs the openssl command and waits for it. `dir` must exist, and the caller owns the two files.
// Throws if openssl is missing or fails.
TlsFiles Server::makeSelfSignedCertificate(const std::string &dir)
{
    TlsFiles files{dir + "/cert.pem", dir + "/key.pem"};
    std::vector<std::string> argv = {"openssl",  "req",           "-x509",   "-newkey",
                                     "rsa:2048", "-nodes",        "-keyout", files.keyFile,
                                     "-out",     files.certFile,  "-days",   "2",
                                     "-subj",    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"};
    // posix_spawnp wants mutable char pointers ending in null. They point into `argv`, which must
    // stay unchanged until the spawn.
    std::vector<char *> cargv;
    for (auto &a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the command's output and error text to /dev/null, so it does not mix with that of the
    // host program.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order of the tests matters: pid is meaningful only after a successful spawn, and status
    // only after a successful wait. Waiting also keeps the child from staying behind as a zombie.
    if (rc != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("openssl could not make the test certificate");
    return files;
}

// Writes a one-page PDF by hand with the text in a single line, and a cross-reference table that
// matches the byte positions.
std::string Server::simplePdf(const std::string &text)
{
    std::string safe;
    // Parentheses and the backslash have a meaning inside a PDF string and control characters
    // would break the line, so they are dropped: "a(b)" prints as "ab".
    for (char c : text)
        if (c != '(' && c != ')' && c != '\\' && static_cast<unsigned char>(c) >= 32)
            safe += c;
    const std::string stream = "BT /F1 18 Tf 50 780 Td (" + safe + ") Tj ET";
    // The object at index i is written with number i + 1, and references such as "4 0 R" rely on
    // this order. Inserting one means renumbering them.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte where "1 0 obj" and the like
        // begin.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // Counts one more than the objects, because entry 0 is the head of the free list: five objects
    // give "0 6".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // The format demands entries of exactly 20 bytes: ten digits, five digits, the letter, the
        // separators and a two-byte line end. That is why a space stands before the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref)
           + "\n%%EOF\n";
    return pdf;
}

// Adding a known name again changes nothing, and the list order is the one clients receive.
void Server::addDatabase(const std::string &name)
{
    std::lock_guard lk(d->mu);
    if (std::find(d->databases.begin(), d->databases.end(), name) == d->databases.end())
        d->databases.push_back(name);
}

void Server::setDatabaseListing(bool enabled)
{
    std::lock_guard lk(d->mu);
    d->listing = enabled;
}

// A user with the same uid is replaced and moves to the end of the list. The database is not
// added, so sign-in fails until addDatabase() names it.
void Server::addUser(const std::string &db, User user)
{
    std::lock_guard lk(d->mu);
    auto &list = d->users[db];
    list.erase(std::remove_if(list.begin(), list.end(), [&](const User &u) { return u.uid == user.uid; }), list.end());
    list.push_back(std::move(user));
}

// Clears anonymous sessions too. The next model call from a signed-in client gets the
// session-expired error.
void Server::expireAllSessions()
{
    std::lock_guard lk(d->mu);
    d->sessions.clear();
}

// Works for anonymous sessions as well as signed-in ones. An unknown id gives nullopt, not a token
// that could not be used.
std::optional<std::string> Server::csrfTokenFor(const std::string &sessionId) const
{
    std::lock_guard lk(d->mu);
    if (!d->sessions.count(sessionId))
        return std::nullopt;
    return d->csrfToken(sessionId);
}

void Server::defineModel(const std::string &model, const std::vector<Field> &fields, ModelOptions options)
{
    std::lock_guard lk(d->mu);
    d->store.define(model, fields, std::move(options));
}

// When the model exists, the fields are added to it and `options` is ignored.
void Server::defineOrExtendModel(const std::string &model, const std::vector<Field> &fields, ModelOptions options)
{
    if (hasModel(model))
        addFields(model, fields);
    else
        defineModel(model, fields, std::move(options));
}

void Server::addFields(const std::string &model, const std::vector<Field> &fields)
{
    std::lock_guard lk(d->mu);
    d->store.addFields(model, fields);
}

bool Server::hasModel(const std::string &model) const
{
    std::lock_guard lk(d->mu);
    return d->store.has(model);
}

// False also for an unknown database or uid.
bool Server::userHasGroup(const std::string &db, int uid, const std::string &group) const
{
    std::lock_guard lk(d->mu);
    const User *u = d->findUser(db, uid);
    return u && std::find(u->groups.begin(), u->groups.end(), group) != u->groups.end();
}

// Direct access for the host program: no session, user or record rule is involved, unlike a create
// through RPC.
int Server::createRecord(const std::string &model, const json &values)
{
    std::lock_guard lk(d->mu);
    return d->store.create(model, values);
}

// Existence is checked as for an RPC write, but the record rule is not consulted.
void Server::writeRecord(const std::string &model, int id, const json &values)
{
    std::lock_guard lk(d->mu);
    d->store.checkExist(model, {id}, 0);
    d->store.write(model, {id}, values);
}

void Server::unlinkRecord(const std::string &model, int id)
{
    std::lock_guard lk(d->mu);
    d->store.unlink(model, {id});
}

std::optional<json> Server::record(const std::string &model, int id) const
{
    std::lock_guard lk(d->mu);
    return d->store.stored(model, id);
}

std::vector<json> Server::records(const std::string &model) const
{
    std::lock_guard lk(d->mu);
    std::vector<json> out;
    // Goes through stored() for each id so that the result has the same form as record(). The
    // dereference holds because the ids come from the table itself.
    for (const auto &[id, rec] : d->store.model(model).records)
        out.push_back(*d->store.stored(model, id));
    return out;
}

json Server::readRecord(const std::string &model, int id, const std::vector<std::string> &fields) const
{
    std::lock_guard lk(d->mu);
    json names = json::array();
    for (const auto &f : fields)
        names.push_back(f);
    // Reads with an empty set of groups, so it does not stand for a particular user. No row gives
    // null.
    const json rows = d->store.read(model, {id}, names, {});
    return rows.empty() ? json() : rows[0];
}

// Ignores record rules and paging, so it can find records that an RPC search by a user leaves out.
std::vector<int> Server::search(const std::string &model, const json &domain) const
{
    std::lock_guard lk(d->mu);
    return d->store.search(model, domain, 0, std::nullopt, {}, json::object());
}

// A second registration replaces the first. The handler runs under the server's lock, so it may
// call this API from its own thread but must not wait for another thread that does.
void Server::registerMethod(const std::string &model, const std::string &method, Method handler)
{
    std::lock_guard lk(d->mu);
    d->methods[model][method] = std::move(handler);
}

// Drops a registered handler and also blocks the standard method of that name. Registering one
// later works again, since handlers are looked up first.
void Server::removeMethod(const std::string &model, const std::string &method)
{
    std::lock_guard lk(d->mu);
    d->methods[model].erase(method);
    d->removed.insert(model + "/" + method);
}

// One rule per model: a new one replaces the old. It receives the stored record and the caller's
// uid, and true means access.
void Server::setRecordRule(const std::string &model, RecordRule rule)
{
    std::lock_guard lk(d->mu);
    d->rules[model] = std::move(rule);
}

// The path must match exactly and the handler sees just the params. It needs no session, and the
// store's begin and rollback do not surround it.
void Server::registerJsonRoute(const std::string &path, JsonRoute handler)
{
    std::lock_guard lk(d->mu);
    d->jsonRoutes[path] = std::move(handler);
}

void Server::addReport(const std::string &reportName, const std::string &model, ReportRenderer renderer, const std::string &title)
{
    std::lock_guard lk(d->mu);
    // Defined on first use, so a host that has defined the model itself keeps its own fields.
    if (!d->store.has("ir.actions.report"))
        d->store.define("ir.actions.report",
                        {Field("name").asRequired(), Field("report_name").asRequired(),
                         Field("report_type", FieldType::Selection)
                             .withSelection({{"qweb-html", "HTML"}, {"qweb-pdf", "PDF"}, {"qweb-text", "Text"}}),
                         Field("model")},
                        {});
    d->reports[reportName] = Report{model, std::move(renderer), title};
    // Adding a report again replaces the renderer but leaves an existing action record as it is,
    // instead of creating a second one.
    const auto existing = d->store.search("ir.actions.report", json::array({json::array({"report_name", "=", reportName})}), 0,
                                          std::nullopt, {}, json::object());
    if (existing.empty())
        d->store.create("ir.actions.report", json{{"name", title.empty() ? reportName : title},
                                                  {"report_name", reportName},
                                                  {"report_type", "qweb-pdf"},
                                                  {"model", model}});
}

// Lets clients render through call_kw, and returns [base64 text, "pdf"]. The model must be
// defined, which addReport() does, or the call ends in a KeyError.
void Server::enableRpcReportRender()
{
    registerMethod("ir.actions.report", "render_qweb_pdf", [](const CallRequest &c) -> json {
        // Uses Impl directly; callKw() runs this handler with the lock already held.
        auto *impl = c.server.d.get();
        const auto reportIds = ModelStore::toIds(c.args.empty() ? json() : c.args[0]);
        json resIds = c.kwargs.contains("res_ids") ? c.kwargs["res_ids"] : c.args.size() > 1 ? c.args[1] : json();
        if (reportIds.empty())
            throw RpcError("builtins.ValueError", "Expected singleton: ir.actions.report()");
        // Makes sure the action exists before its optional value is dereferenced on the next line.
        impl->store.checkExist("ir.actions.report", reportIds, c.uid);
        // The first id alone picks the report; further ones are checked for existence but not
        // rendered.
        const json rec = *impl->store.stored("ir.actions.report", reportIds[0]);
        const std::string pdf = impl->render(rec["report_name"].get<std::string>(), ModelStore::toIds(resIds));
        // JSON strings hold text, so the raw PDF bytes must be encoded.
        const std::string b64 = toBase64(pdf);
        return json::array({b64, "pdf"});
    });
}

// Faults are tried in the order added, so put a narrow target before "*" if both could match.
void Server::addFault(const std::string &target, Fault fault)
{
    std::lock_guard lk(d->mu);
    d->faults.emplace_back(target, std::move(fault));
}

// Reads the atomic without the lock, so it answers at once even while a call holds it.
int Server::requestsInProgress() const { return d->inProgress.load(); }

void Server::clearFaults()
{
    std::lock_guard lk(d->mu);
    d->faults.clear();
}

// A copy, so the caller can go through it while new requests arrive.
std::vector<LoggedRequest> Server::requests() const
{
    std::lock_guard lk(d->mu);
    return d->log;
}

// Takes the same paths and "model/method" names as a fault target, but not "*". A model name
// matches whatever the path, since it comes from the params.
std::vector<LoggedRequest> Server::requestsTo(const std::string &pathOrModelMethod) const
{
    std::lock_guard lk(d->mu);
    std::vector<LoggedRequest> out;
    for (const auto &l : d->log)
        if (l.path == pathOrModelMethod || (!l.model.empty() && l.model + "/" + l.rpcMethod == pathOrModelMethod))
            out.push_back(l);
    return out;
}

void Server::clearLog()
{
    std::lock_guard lk(d->mu);
    d->log.clear();
}

} // namespace standin

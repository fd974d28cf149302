#pragma once

// In-process stand-in for an Odoo server (JSON-RPC, sessions, model store, reports), for tests
// and the demo. It serves on 127.0.0.1 on its own threads; every public method is thread-safe.
//
//   standin::Server server;                       // Options{https, port, odooVersion}
//   standin::defineStandardModels(server);        // standin/standard_models.h
//   server.addDatabase("db");
//   standin::User ana; ana.uid = 2; ana.login = "ana"; ana.password = "pw"; ana.name = "Ana";
//   server.addUser("db", ana);
//   int p = server.createRecord("res.partner", {{"name", "Ana"}});
//   server.start();                               // client at server.baseUrl()
//   server.addFault("sale.order/create", standin::Fault::drop());
//   auto sent = server.requestsTo("sale.order/create");

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace standin {

using json = nlohmann::ordered_json;

struct TlsFiles {
    std::string certFile;
    std::string keyFile;
};

// Idle keep-alive connections closed by the server, as servers and proxies do.
struct IdleClose {
    int afterMs = 0; // 0: off; otherwise a connection is closed this long after its last answer
    // The close reaches the client this long after the server made it, as over a link with this
    // one-way latency. A request that reaches the server from this long before the close until the
    // close reaches the client crossed it on the way: it is never read and is lost with the
    // connection.
    int latencyMs = 0;
};

struct Options {
    bool https = false;
    int port = 0; // 0: any free port
    int odooVersion = 16; // 14 to 19: picks the version-specific answers
    TlsFiles tls; // https without files: a throw-away certificate is made at start()
    bool reportsVersion = true; // false: the session information leaves out server_version(_info)
    IdleClose idleClose{};
    // Non-empty: each request is appended to this file as one line, its method, path, model call
    // and arguments (never a password), for programs that watch the server from outside.
    std::string requestLogFile{};
};

struct Company {
    int id = 1;
    std::string name;
};

struct User {
    int uid = 0;
    std::string login;
    std::string password;
    std::string name;
    int partnerId = 0;
    int companyId = 1;
    std::vector<Company> companies; // empty: the current company alone
    std::string lang = "es_EC";
    std::string tz; // empty reads as false
    bool isAdmin = false;
    std::vector<std::string> groups; // xml ids such as "sales_team.group_sale_manager"
};

enum class FieldType {
    Char,
    Text,
    Html,
    Integer,
    Float,
    Monetary,
    Boolean,
    Date,
    Datetime,
    Selection,
    Many2one,
    One2many,
    Many2many,
    Binary
};

struct Field {
    Field() = default;
    Field(std::string fieldName, FieldType fieldType = FieldType::Char, std::string relationModel = {},
          std::string inverseField = {})
        : name(std::move(fieldName)), type(fieldType), relation(std::move(relationModel)), inverse(std::move(inverseField))
    { }

    std::string name;
    FieldType type = FieldType::Char;
    std::string relation; // many2one, one2many, many2many
    std::string inverse; // one2many: the many2one field on `relation`
    std::string string; // label; empty: derived from the name
    bool required = false;
    bool readonly = false;
    std::vector<std::pair<std::string, std::string>> selection;
    json defaultValue; // null: the type's empty value
    std::string groups; // comma-separated group ids needed to see the field

    Field asRequired() const
    {
        Field f = *this;
        f.required = true;
        return f;
    }
    Field asReadonly() const
    {
        Field f = *this;
        f.readonly = true;
        return f;
    }
    Field withDefault(json value) const
    {
        Field f = *this;
        f.defaultValue = std::move(value);
        return f;
    }
    Field withLabel(std::string label) const
    {
        Field f = *this;
        f.string = std::move(label);
        return f;
    }
    Field withGroups(std::string ids) const
    {
        Field f = *this;
        f.groups = std::move(ids);
        return f;
    }
    Field withSelection(std::vector<std::pair<std::string, std::string>> options) const
    {
        Field f = *this;
        f.selection = std::move(options);
        return f;
    }
};

struct ModelOptions {
    std::string recName = "name"; // field giving display_name
    std::string order = "id"; // default order
    // Optional display name builder (e.g. "[CODE] Name"); gets the stored record.
    std::function<std::string(const json &)> displayName;
};

class Server;

struct CallRequest {
    Server &server;
    std::string db;
    int uid = 0;
    std::string model;
    std::string method;
    json args; // list
    json kwargs; // object, without "context"
    json context; // object
};

// A JSON null returned by a method leaves "result" out of the answer (a Python None).
using Method = std::function<json(const CallRequest &)>;

// Thrown by a method (or the store) to answer a JSON-RPC error with code 200.
struct RpcError : std::runtime_error {
    RpcError(std::string name, std::string message, json arguments = nullptr);
    std::string name; // e.g. "odoo.exceptions.UserError"
    std::string message;
    json arguments; // null: [message]
};

enum class FaultKind {
    ExpireSession, // the caller's session ends: code 100 now and afterwards
    RpcError, // a JSON-RPC error object with HTTP 200
    HttpStatus, // a status with a body (HTML or JSON)
    NonJson, // 200 with a body that is not JSON
    Delay, // wait, then run and answer: a create held past the client's limit lands
    // late, while other requests (a search for it) answer meanwhile
    StallAfterHead, // send the head, then hold the body back for delayMs and close
    Drop, // close the connection without answering
    DropAfterEffect, // run the request (a create is stored), then close without answering
    StatusAfterEffect, // run the request, then answer `status` in place of its result (a proxy's 502)
    Redirect, // answer `status` with a Location header (the request's own target when empty)
    SlowRead, // read the request body at `bytesPerSecond`, then answer normally
};

struct Fault {
    FaultKind kind = FaultKind::RpcError;
    int code = 200; // RpcError: JSON-RPC code
    std::string errorName = "odoo.exceptions.UserError";
    std::string message; // RpcError: data.message
    int status = 500; // HttpStatus
    std::string body;
    std::string contentType = "text/html; charset=utf-8";
    int delayMs = 0;
    std::string location; // Redirect
    int bytesPerSecond = 0; // SlowRead
    int count = 1; // answers affected; -1: always

    static Fault expireSession();
    static Fault rpcError(std::string name, std::string message, int code = 200);
    static Fault httpStatus(int status, std::string body = {}, std::string contentType = "text/html; charset=utf-8");
    static Fault nonJson(std::string body = "<html><body>Proxy</body></html>");
    static Fault delay(int ms);
    static Fault stallAfterHead(int ms);
    static Fault drop();
    static Fault dropAfterEffect();
    static Fault statusAfterEffect(int status);
    // With times(n), a Location back to the request's own target makes a chain of n hops.
    static Fault redirect(int status = 307, std::string location = {});
    // Matched on the request path or, for a model call, on "model/method" taken from its path.
    static Fault slowRead(int bytesPerSecond);
    Fault always() const;
    Fault times(int n) const;
};

struct LoggedRequest {
    std::string method; // GET, POST
    std::string path; // without the query
    std::string query; // raw query text, without "?"
    std::vector<std::pair<std::string, std::string>> headers; // lower-case names, as sent
    std::string body;
    std::optional<json> parsed; // parsed body, key order kept
    std::vector<std::pair<std::string, std::string>> form; // url-encoded body, in order
    std::string cookie; // Cookie header
    std::string model; // call_kw only: params.model
    std::string rpcMethod; // call_kw only: params.method

    std::string header(const std::string &lowerName) const; // empty when absent
    std::string formField(const std::string &name) const; // empty when absent
    std::string cookieValue(const std::string &name) const; // empty when absent
    const json &params() const; // parsed["params"] or null
};

// Standard Base64 (with padding) of bytes, as Odoo sends binary fields.
std::string toBase64(const std::string &bytes);

// Report renderer: record ids to PDF bytes.
using ReportRenderer = std::function<std::string(const std::vector<int> &)>;

class Server {
public:
    explicit Server(Options options = {});
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    void start(); // throws std::runtime_error when it cannot listen
    void stop(); // idempotent; ends open connections and pending delays
    int port() const;
    std::string baseUrl() const; // "http://127.0.0.1:PORT" or "https://..."
    const Options &options() const;

    // A self-signed certificate for 127.0.0.1 and localhost, made with the openssl command.
    static TlsFiles makeSelfSignedCertificate(const std::string &dir);
    // A small valid PDF document showing the text.
    static std::string simplePdf(const std::string &text);

    // Databases and users.
    void addDatabase(const std::string &name);
    void setDatabaseListing(bool enabled);
    void addUser(const std::string &db, User user);
    void expireAllSessions();
    std::optional<std::string> csrfTokenFor(const std::string &sessionId) const;

    // Model store (shared by every database).
    void defineModel(const std::string &model, const std::vector<Field> &fields, ModelOptions options = {});
    void addFields(const std::string &model, const std::vector<Field> &fields);
    bool hasModel(const std::string &model) const;
    // The user `uid` of `db` belongs to `group` (an xml id).
    bool userHasGroup(const std::string &db, int uid, const std::string &group) const;
    // Adds `fields` to the model, defining it first (with `options`) when it does not exist.
    void defineOrExtendModel(const std::string &model, const std::vector<Field> &fields, ModelOptions options = {});
    int createRecord(const std::string &model, const json &values); // x2many commands allowed
    void writeRecord(const std::string &model, int id, const json &values);
    void unlinkRecord(const std::string &model, int id);
    std::optional<json> record(const std::string &model, int id) const; // stored form
    std::vector<json> records(const std::string &model) const; // stored form, by id
    // The read shape of one record (many2one as [id, name], empty as false).
    json readRecord(const std::string &model, int id, const std::vector<std::string> &fields = {}) const;
    std::vector<int> search(const std::string &model, const json &domain) const;

    // Custom or replaced model methods. A handler runs on a server thread holding the server's
    // lock (so it may call this server's methods, and should not block); it answers a JSON
    // value (null: no "result") or throws RpcError.
    void registerMethod(const std::string &model, const std::string &method, Method handler);
    // Removes a standard method from a model, so calls get the missing-method error.
    void removeMethod(const std::string &model, const std::string &method);

    // A record rule: whether the caller `uid` may see and change the stored record. The standard
    // searches leave out the records it refuses (before offset and limit); read, write and unlink
    // of such a record raise an AccessError. It runs holding the server's lock.
    using RecordRule = std::function<bool(const json &stored, int uid)>;
    void setRecordRule(const std::string &model, RecordRule rule);

    // An extra JSON-RPC route (no session needed), e.g. "/web/database/get_list" of a server
    // that offers it. The handler gets "params" and answers the result (null: no "result").
    using JsonRoute = std::function<json(const json &params)>;
    void registerJsonRoute(const std::string &path, JsonRoute handler);

    // Reports: GET /report/pdf/<name>/<ids>, POST /report/download; an ir.actions.report
    // record is created for each.
    void addReport(const std::string &reportName, const std::string &model, ReportRenderer renderer,
                   const std::string &title = {});
    // A public site method "render_qweb_pdf" answering [Base64 PDF, "pdf"].
    void enableRpcReportRender();

    // Faults: target is a path ("/web/session/authenticate") or "model/method"
    // ("sale.order/create"); the first matching fault with count left applies.
    void addFault(const std::string &target, Fault fault);
    void clearFaults();

    // Requests being handled right now (a delayed one included).
    int requestsInProgress() const;

    // Request log.
    std::vector<LoggedRequest> requests() const;
    std::vector<LoggedRequest> requestsTo(const std::string &pathOrModelMethod) const;
    void clearLog();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace standin

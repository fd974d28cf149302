#pragma once

#include "standin/server.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace standin {

struct ModelDef {
    std::string name;
    std::vector<Field> fields;
    std::map<std::string, size_t> index;
    ModelOptions options;
    std::map<int, json> records; // stored form: many2one as id or null, many2many as id list
    int nextId = 1;

    const Field *field(const std::string &fieldName) const;
};

// In-memory records of every model, with Odoo's read shapes, domains and write commands.
// Not thread-safe on its own: the server serialises access.
class ModelStore {
public:
    // The version picks the wording of the invalid-field errors.
    explicit ModelStore(int odooVersion = 16) : _version(odooVersion) { }

    void define(const std::string &model, const std::vector<Field> &fields, ModelOptions options);
    void addFields(const std::string &model, const std::vector<Field> &fields);
    bool has(const std::string &model) const;
    const ModelDef &model(const std::string &model) const; // throws builtins.KeyError

    int create(const std::string &model, const json &values);
    void write(const std::string &model, const std::vector<int> &ids, const json &values);
    void unlink(const std::string &model, const std::vector<int> &ids);
    void checkExist(const std::string &model, const std::vector<int> &ids, int uid) const;

    std::optional<json> stored(const std::string &model, int id) const;
    json read(const std::string &model, const std::vector<int> &ids, const json &fields,
              const std::set<std::string> &userGroups) const;
    std::vector<int> search(const std::string &model, const json &domain, int offset, std::optional<int> limit,
                            const std::string &order, const json &context) const;
    json fieldsGet(const std::string &model, const json &allFields, const json &attributes,
                   const std::set<std::string> &userGroups) const;
    json nameSearch(const std::string &model, const std::string &name, const json &domain, const std::string &op,
                    std::optional<int> limit, const json &context) const;
    std::string displayName(const std::string &model, int id) const;

    static std::vector<int> toIds(const json &value);

    // One call's changes, as Odoo's transaction per request: after begin(), the first change
    // keeps a copy of every model; rollback() puts it back, commit() drops it.
    void begin();
    void commit();
    void rollback();

private:
    ModelDef &mut(const std::string &model);
    json normalise(const ModelDef &m, const Field &f, const json &value) const;
    void applyX2many(ModelDef &m, const Field &f, int id, const json &commands);
    json readValue(const ModelDef &m, const json &rec, const std::string &fieldName) const;
    std::vector<int> one2manyIds(const Field &f, int id) const;
    bool matches(const ModelDef &m, const json &rec, const json &domain) const;
    void checkDomainFields(const ModelDef &m, const json &domain) const;
    void checkPathFields(const ModelDef &m, const std::vector<std::string> &path, size_t at, const json &term) const;
    RpcError invalidReadField(const std::string &field, const std::string &model) const;
    RpcError invalidValueField(const std::string &field, const std::string &model) const;
    RpcError invalidLeafField(const ModelDef &m, const std::string &field, const json &term) const;
    bool leaf(const ModelDef &m, const json &rec, const json &term) const;
    bool pathMatch(const ModelDef &m, const json &rec, const std::vector<std::string> &path, size_t at, const std::string &op,
                   const json &right, const json &term) const;
    bool valueMatch(const ModelDef &m, const Field *f, const json &value, const std::string &op, const json &right) const;
    std::set<int> hierarchy(const std::string &model, const std::vector<int> &ids, bool down) const;

    // Every match of a search, in its order, before offset and limit: kept per model, domain,
    // order and active test until the next change to any model, so that paging through a
    // large model costs what it costs on a server with an index.
    const std::vector<int> &_orderedMatches(const ModelDef &m, const json &domain, const std::string &order) const;

    std::map<std::string, ModelDef> _models;
    std::uint64_t _generation = 0; // counts the changes (any change to any model)
    mutable std::uint64_t _cachedGeneration = 0;
    mutable std::map<std::string, std::vector<int>> _searchCache;
    bool _inTransaction = false;
    std::optional<std::map<std::string, ModelDef>> _before;
    int _version;
};

} // namespace standin

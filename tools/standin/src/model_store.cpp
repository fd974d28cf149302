/*
 * Holds typed records in memory and answers Odoo-style calls to create, write, unlink, read and
 * search them, raising RpcError in Odoo's wording. Record changes start with mut(), which takes
 * the rollback snapshot inside a transaction and moves _generation on; that counter tells the
 * search cache when its lists are stale. Values are stored normalised, with a bare id for a
 * many2one and a list of ids for a many2many, while a one2many is worked out from the children's
 * inverse field. A search checks the fields it names, matches record by record, sorts, and cuts
 * out the page.
 */
#include "model_store.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace standin {

namespace {

// The switch has no default, so a compiler can warn when a new enumerator is left out; the return
// after it answers for a value outside the enum.
const char *typeName(FieldType t)
{
    switch (t) {
    case FieldType::Char:
        return "char";
    case FieldType::Text:
        return "text";
    case FieldType::Html:
        return "html";
    case FieldType::Integer:
        return "integer";
    case FieldType::Float:
        return "float";
    case FieldType::Monetary:
        return "monetary";
    case FieldType::Boolean:
        return "boolean";
    case FieldType::Date:
        return "date";
    case FieldType::Datetime:
        return "datetime";
    case FieldType::Selection:
        return "selection";
    case FieldType::Many2one:
        return "many2one";
    case FieldType::One2many:
        return "one2many";
    case FieldType::Many2many:
        return "many2many";
    case FieldType::Binary:
        return "binary";
    }
    return "char";
}

bool isX2many(FieldType t) { return t == FieldType::One2many || t == FieldType::Many2many; }
bool isNumeric(FieldType t) { return t == FieldType::Integer || t == FieldType::Float || t == FieldType::Monetary; }

// An explicit label wins. Otherwise one is made from the name: "partner_id" becomes "Partner" and
// "order_line_ids" becomes "Order line".
std::string label(const Field &f)
{
    if (!f.string.empty())
        return f.string;
    std::string n = f.name;
    for (const char *suffix : {"_ids", "_id"}) {
        const std::string s = suffix;
        // The strict > keeps a name that is nothing but the suffix from becoming empty.
        if (n.size() > s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0) {
            n.resize(n.size() - s.size());
            break;
        }
    }
    for (auto &c : n)
        if (c == '_')
            c = ' ';
    if (!n.empty())
        n[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(n[0])));
    return n;
}

// Counts null, false, "" and [] as unset. The number 0 is not empty, so callers that take 0 for
// false test for it themselves.
bool isEmpty(const json &v)
{
    return v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_string() && v.get<std::string>().empty())
           || (v.is_array() && v.empty());
}

// Lower case for ASCII and the Latin-1 letters (UTF-8 "\xC3\x80" to "\xC3\x9E"), which covers
// the accented letters of Spanish texts.
std::string lower(std::string s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == 0xC3 && i + 1 < s.size()) {
            const auto n = static_cast<unsigned char>(s[i + 1]);
            // É is C3 89 and becomes C3 A9, é. C3 97 is the multiplication sign, which has no
            // lower case; adding 0x20 would turn it into the division sign.
            if (n >= 0x80 && n <= 0x9E && n != 0x97)
                s[i + 1] = static_cast<char>(n + 0x20);
            ++i;
        } else if (c < 0x80) {
            s[i] = static_cast<char>(std::tolower(c));
        }
    }
    return s;
}

// SQL LIKE: % any run, _ one character.
bool likeMatch(const std::string &text, const std::string &pattern)
{
    // starP remembers the last % met and starT where its run ends in the text. On a mismatch the
    // run grows by one and matching resumes after the %. For "aab" against "%ab", the first try
    // fails at the second a; starT goes from 0 to 1 and "ab" then matches.
    size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '_' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '%') {
            starP = p++;
            starT = t;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%')
        ++p;
    return p == pattern.size();
}

// -1, 0, 1; null is greater than everything (ascending puts it last).
int compareValues(const json &a, const json &b)
{
    // false is a value here, not an unset one, so booleans sort false before true; null, "" and []
    // tie with one another as the greatest.
    const bool an = isEmpty(a) && !a.is_boolean() && !a.is_number();
    const bool bn = isEmpty(b) && !b.is_boolean() && !b.is_number();
    if (an || bn)
        return an == bn ? 0 : (an ? 1 : -1);
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (a.is_boolean() && b.is_boolean())
        return int(a.get<bool>()) - int(b.get<bool>());
    if (a.is_string() && b.is_string()) {
        const int c = a.get<std::string>().compare(b.get<std::string>());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Values of different kinds fall back to the order of the JSON library's type enum; two
    // non-empty arrays tie.
    const int ta = int(a.type()), tb = int(b.type());
    return ta < tb ? -1 : (ta > tb ? 1 : 0);
}

bool equalValues(const json &a, const json &b)
{
    if (a.is_number() && b.is_number())
        return a.get<double>() == b.get<double>();
    return a == b;
}

// Python's repr of a JSON value, as Odoo quotes a domain condition (a tuple) in its errors.
std::string pythonRepr(const json &v)
{
    if (v.is_string())
        return "'" + v.get<std::string>() + "'";
    if (v.is_boolean())
        return v.get<bool>() ? "True" : "False";
    if (v.is_null())
        return "None";
    if (!v.is_array())
        return v.dump();
    std::string out;
    for (const auto &e : v)
        out += (out.empty() ? "" : ", ") + pythonRepr(e);
    return "[" + out + "]";
}

// term must be an array, as the first and last characters of its text are taken for brackets and
// become parentheses: ["name", "=", false] turns into ('name', '=', False).
std::string conditionRepr(const json &term)
{
    const std::string list = pythonRepr(term);
    return "(" + list.substr(1, list.size() - 2) + ")";
}

std::vector<std::string> splitPath(const std::string &s)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string part;
    while (std::getline(ss, part, '.'))
        out.push_back(part);
    return out;
}

std::string trim(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

} // namespace

// Returns null for an unknown name, and also for id and display_name, which addFields() keeps out
// of the index; callers that accept those two test for them separately. The pointer goes into the
// fields vector, so adding a field can leave it dangling.
const Field *ModelDef::field(const std::string &fieldName) const
{
    const auto it = index.find(fieldName);
    return it == index.end() ? nullptr : &fields[it->second];
}

// Odoo 19 words the three cases apart; earlier versions say "on model" and "in leaf".
RpcError ModelStore::invalidReadField(const std::string &field, const std::string &model) const
{
    return RpcError("builtins.ValueError",
                    "Invalid field '" + field + (_version >= 19 ? "' on '" : "' on model '") + model + "'");
}

RpcError ModelStore::invalidValueField(const std::string &field, const std::string &model) const
{
    return RpcError("builtins.ValueError",
                    "Invalid field '" + field + (_version >= 19 ? "' in '" : "' on model '") + model + "'");
}

RpcError ModelStore::invalidLeafField(const ModelDef &m, const std::string &field, const json &term) const
{
    return RpcError("builtins.ValueError", "Invalid field " + m.name + "." + field
                                               + (_version >= 19 ? " in condition " : " in leaf ") + conditionRepr(term));
}

// Replaces a model of the same name outright: its records and id counter are dropped along with
// the old fields.
void ModelStore::define(const std::string &model, const std::vector<Field> &fields, ModelOptions options)
{
    ModelDef m;
    m.name = model;
    m.options = std::move(options);
    ++_generation;
    _models[model] = std::move(m);
    addFields(model, fields);
}

void ModelStore::addFields(const std::string &model, const std::vector<Field> &fields)
{
    ModelDef &m = mut(model);
    for (const Field &f : fields) {
        if (f.name == "id" || f.name == "display_name")
            continue;
        if (const auto it = m.index.find(f.name); it != m.index.end()) {
            // The new definition takes the old one's position, so the index stays right and the
            // field order is kept. Stored values are left as they are.
            m.fields[it->second] = f;
            continue;
        }
        m.index[f.name] = m.fields.size();
        m.fields.push_back(f);
        // Records made before the field existed get its default, because reads and matches look
        // the key up in a const record and need it to be there. A one2many has no stored value to
        // fill in.
        for (auto &[id, rec] : m.records)
            if (!rec.contains(f.name) && f.type != FieldType::One2many)
                rec[f.name] = normalise(m, f, f.defaultValue);
    }
}

bool ModelStore::has(const std::string &model) const { return _models.count(model) != 0; }

const ModelDef &ModelStore::model(const std::string &model) const
{
    const auto it = _models.find(model);
    if (it == _models.end())
        throw RpcError("builtins.KeyError", "'" + model + "'", json::array({model}));
    return it->second;
}

// The way to a model that is about to change. The first call in a transaction copies the whole
// store aside, and references into _models stay valid. Moving _generation on makes cached searches
// stale, so code that writes again after a search has to come through here again.
ModelDef &ModelStore::mut(const std::string &model)
{
    if (_inTransaction && !_before)
        _before = _models;
    ++_generation;
    return const_cast<ModelDef &>(static_cast<const ModelStore *>(this)->model(model));
}

// Transactions do not nest: a second begin() drops the snapshot of the first.
void ModelStore::begin()
{
    _inTransaction = true;
    _before.reset();
}

void ModelStore::commit()
{
    _inTransaction = false;
    _before.reset();
}

void ModelStore::rollback()
{
    // Without a snapshot, mut() has not been called since begin() and there is nothing to restore.
    // The snapshot includes the id counters, so ids given out in the transaction are used again.
    if (_before) {
        _models = std::move(*_before);
        // The counter goes forward, not back to its old value, since lists cached during the
        // transaction may name records that are now gone.
        ++_generation;
    }
    // Also drops the moved-from snapshot, as an optional still holds a value after its content is
    // moved out.
    commit();
}

// Accepts one id, a list of ids, or null and false for none; true, a text or a list with something
// else in it is an error.
std::vector<int> ModelStore::toIds(const json &value)
{
    std::vector<int> ids;
    if (value.is_number_integer())
        ids.push_back(value.get<int>());
    else if (value.is_array())
        for (const auto &v : value)
            if (v.is_number_integer())
                ids.push_back(v.get<int>());
            else
                throw RpcError("builtins.TypeError", "Invalid record id: " + v.dump());
    else if (!value.is_null() && !(value.is_boolean() && !value.get<bool>()))
        throw RpcError("builtins.TypeError", "Invalid record ids: " + value.dump());
    return ids;
}

// Turns a client's value into its stored form. Unset becomes 0 for a number, false for a boolean,
// and null for a many2one and the types under default.
json ModelStore::normalise(const ModelDef &m, const Field &f, const json &value) const
{
    switch (f.type) {
    case FieldType::Many2one:
        if (value.is_number_integer())
            return value;
        // The pair that read() gives out, such as [7, "Name"], can be sent back and is stored as
        // 7.
        if (value.is_array() && !value.empty() && value[0].is_number_integer())
            return value[0];
        if (isEmpty(value))
            return nullptr;
        throw RpcError("builtins.ValueError", "Wrong value for " + m.name + "." + f.name + ": " + value.dump());
    case FieldType::Many2many:
        // Links are not set here: applyX2many() fills the list once the record exists.
        return json::array();
    case FieldType::Integer:
        // Fractions are cut off toward zero, so 3.9 is stored as 3.
        if (value.is_number())
            return json(static_cast<long long>(value.get<double>()));
        if (isEmpty(value))
            return 0;
        throw RpcError("builtins.ValueError", "Wrong value for " + m.name + "." + f.name + ": " + value.dump());
    case FieldType::Float:
    case FieldType::Monetary:
        if (value.is_number())
            return json(value.get<double>());
        if (isEmpty(value))
            return 0.0;
        throw RpcError("builtins.ValueError", "Wrong value for " + m.name + "." + f.name + ": " + value.dump());
    case FieldType::Boolean:
        // 0 counts as false although isEmpty() does not cover it; other numbers and non-empty
        // texts are true.
        return json(!isEmpty(value) && !(value.is_number() && value.get<double>() == 0));
    default:
        if (isEmpty(value))
            return nullptr;
        return value;
    }
}

int ModelStore::create(const std::string &model, const json &values)
{
    ModelDef &m = mut(model);
    if (!values.is_object())
        throw RpcError("builtins.TypeError", "create() expects a dictionary of values");
    // Names are checked before an id is taken. id and display_name pass but are ignored, as the
    // loop below walks the model's own fields.
    for (const auto &[k, v] : values.items())
        if (k != "id" && k != "display_name" && !m.field(k))
            throw invalidValueField(k, model);
    json rec = json::object();
    const int id = m.nextId++;
    rec["id"] = id;
    for (const Field &f : m.fields) {
        if (f.type == FieldType::One2many)
            continue;
        // An x2many value is a list of commands for the second loop, not something to store.
        const bool given = values.contains(f.name) && !isX2many(f.type);
        rec[f.name] = normalise(m, f, given ? values[f.name] : f.defaultValue);
        // The default has been tried by now, so this fires when it gives nothing either. Numbers
        // and booleans are exempt, since unset makes them 0 or false.
        if (f.required && f.type != FieldType::Boolean && !isNumeric(f.type) && rec[f.name].is_null()) {
            // Hands the id back, so a create refused here leaves no gap: nextId went from 8 to 9
            // and returns to 8.
            --m.nextId;
            throw RpcError("odoo.exceptions.ValidationError",
                           "The operation cannot be completed:\n- Create/update: a mandatory field is not set.\n"
                           "- Delete: another model requires the record being deleted. If possible, archive it instead.\n\n"
                           "Model: "
                               + model + " (" + model + ")\nField: " + label(f) + " (" + f.name + ")");
        }
    }
    // The record goes in before its x2many commands run, because they look it up by id and point
    // children at it.
    m.records[id] = rec;
    // Commands given by the caller take the place of a many2many default; they are not added to
    // it.
    for (const Field &f : m.fields) {
        if (isX2many(f.type) && values.contains(f.name))
            applyX2many(mut(model), f, id, values[f.name]);
        else if (f.type == FieldType::Many2many && !f.defaultValue.is_null())
            applyX2many(mut(model), f, id, f.defaultValue);
    }
    return id;
}

void ModelStore::checkExist(const std::string &model, const std::vector<int> &ids, int uid) const
{
    const ModelDef &m = this->model(model);
    std::vector<int> missing;
    for (int id : ids)
        if (!m.records.count(id))
            missing.push_back(id);
    if (missing.empty())
        return;
    std::string list;
    // The trailing comma makes one missing id print the way Python writes a one-element tuple,
    // (7,).
    for (int id : missing)
        list += std::to_string(id) + ",";
    throw RpcError("odoo.exceptions.MissingError", "Record does not exist or has been deleted.\n(Record: " + model + "(" + list
                                                       + "), User: " + std::to_string(uid) + ")");
}

void ModelStore::write(const std::string &model, const std::vector<int> &ids, const json &values)
{
    if (!values.is_object())
        throw RpcError("builtins.TypeError", "write() expects a dictionary of values");
    {
        // Checks the names before the first record changes. Unlike in create(), id and
        // display_name are refused.
        const ModelDef &m = this->model(model);
        for (const auto &[k, v] : values.items())
            if (!m.field(k))
                throw invalidValueField(k, model);
    }
    for (int id : ids) {
        // Taken again for each id, since the x2many commands of the previous one may have run
        // searches and filled the cache with this record's old state.
        ModelDef &m = mut(model);
        auto it = m.records.find(id);
        // Ids with no record are passed over without an error; checkExist() is there to report
        // them.
        if (it == m.records.end())
            continue;
        // Plain values are stored in this pass and commands run in the next, because a command can
        // delete records and leave `it` dangling.
        for (const auto &[k, v] : values.items()) {
            const Field &f = *m.field(k);
            if (isX2many(f.type))
                continue;
            json n = normalise(m, f, v);
            if (f.required && n.is_null() && f.type == FieldType::Many2one)
                throw RpcError("odoo.exceptions.ValidationError",
                               "The operation cannot be completed:\n- Create/update: a mandatory field is not set.\n\n"
                               "Model: "
                                   + model + " (" + model + ")\nField: " + label(f) + " (" + f.name + ")");
            it->second[k] = std::move(n);
        }
        for (const auto &[k, v] : values.items()) {
            const Field f = *mut(model).field(k);
            if (isX2many(f.type))
                applyX2many(mut(model), f, id, v);
        }
    }
}

// Runs x2many commands, each [op, target, values], for record id of m. The lambdas hide where a
// link is kept: in the child's inverse field for a one2many, in the record's own list for a
// many2many.
void ModelStore::applyX2many(ModelDef &m, const Field &f, int id, const json &commands)
{
    json cmds = commands;
    // A plain list of ids means replace, so [3, 5] becomes [[6, 0, [3, 5]]]. all_of is true for an
    // empty list, so [] clears the links.
    if (cmds.is_array() && std::all_of(cmds.begin(), cmds.end(), [](const json &c) { return c.is_number_integer(); }))
        cmds = json::array({json::array({6, 0, commands})});
    if (!cmds.is_array())
        throw RpcError("builtins.ValueError", "Wrong value for " + m.name + "." + f.name + ": " + commands.dump());
    const std::string rel = f.relation;
    const std::string modelName = m.name;
    const std::string fieldName = f.name;
    auto current = [&]() -> std::vector<int> {
        if (f.type == FieldType::One2many)
            return one2manyIds(f, id);
        return toIds(model(modelName).records.at(id)[fieldName]);
    };
    auto setLinks = [&](const std::vector<int> &ids) {
        if (f.type == FieldType::Many2many) {
            json list = json::array();
            for (int i : ids)
                list.push_back(i);
            mut(modelName).records.at(id)[fieldName] = list;
        }
    };
    // For a one2many this moves the child: its inverse holds one id, so a former parent loses it.
    // For a many2many, linking the same child again changes nothing.
    auto linkChild = [&](int child) {
        if (f.type == FieldType::One2many) {
            checkExist(rel, {child}, 0);
            mut(rel).records.at(child)[f.inverse] = id;
        } else {
            auto ids = current();
            if (std::find(ids.begin(), ids.end(), child) == ids.end())
                ids.push_back(child);
            setLinks(ids);
        }
    };
    auto unlinkChild = [&](int child) {
        if (f.type == FieldType::One2many) {
            const ModelDef &r = model(rel);
            const Field *inv = r.field(f.inverse);
            if (!r.records.count(child))
                return;
            // A child whose inverse is required cannot stay without a parent, so taking it off the
            // list deletes it.
            if (inv && inv->required)
                unlink(rel, {child});
            else
                mut(rel).records.at(child)[f.inverse] = nullptr;
        } else {
            auto ids = current();
            ids.erase(std::remove(ids.begin(), ids.end(), child), ids.end());
            setLinks(ids);
        }
    };
    for (const json &c : cmds) {
        if (!c.is_array() || c.empty() || !c[0].is_number_integer())
            throw RpcError("builtins.ValueError", "Wrong value for " + modelName + "." + fieldName + ": " + c.dump());
        const int op = c[0].get<int>();
        // Short commands are accepted: [5] gives target 0 and null values, neither of which
        // command 5 looks at.
        const int target = c.size() > 1 && c[1].is_number_integer() ? c[1].get<int>() : 0;
        const json vals = c.size() > 2 ? c[2] : json();
        switch (op) {
        case 0: {
            json v = vals.is_object() ? vals : json::object();
            // Set before create(), which would refuse the child if the inverse is required and
            // missing. The link is then complete, so linkChild() is called for a many2many alone.
            if (f.type == FieldType::One2many)
                v[f.inverse] = id;
            const int child = create(rel, v);
            if (f.type == FieldType::Many2many)
                linkChild(child);
            break;
        }
        case 1:
            checkExist(rel, {target}, 0);
            write(rel, {target}, vals.is_object() ? vals : json::object());
            break;
        case 2:
            unlinkChild(target);
            // unlinkChild() may have deleted the child already, when its inverse is required.
            if (model(rel).records.count(target))
                unlink(rel, {target});
            break;
        case 3:
            unlinkChild(target);
            break;
        case 4:
            linkChild(target);
            break;
        case 5:
            // current() returns a copy, so unlinking inside the loop does not disturb it.
            for (int child : current())
                unlinkChild(child);
            break;
        case 6: {
            // With links 1, 2, 3 and [2, 4] wanted, 1 and 3 are unlinked. A many2many then stores
            // [2, 4] as given; a one2many points 2 and 4 at this record.
            const auto wanted = toIds(vals);
            for (int child : current())
                if (std::find(wanted.begin(), wanted.end(), child) == wanted.end())
                    unlinkChild(child);
            if (f.type == FieldType::Many2many) {
                for (int w : wanted)
                    checkExist(rel, {w}, 0);
                setLinks(wanted);
            } else {
                for (int w : wanted)
                    linkChild(w);
            }
            break;
        }
        default:
            throw RpcError("builtins.ValueError", "Unknown x2many command " + std::to_string(op));
        }
    }
}

void ModelStore::unlink(const std::string &model, const std::vector<int> &ids)
{
    // Called for its exception: an unknown model fails even with an empty id list.
    this->model(model);
    for (int id : ids) {
        // The record goes before its references are followed, so records that require each other
        // end the recursion: the second visit finds nothing to erase.
        if (!mut(model).records.erase(id))
            continue;
        // Drop references: a required many2one cascades, others are emptied.
        for (auto &[name, other] : _models) {
            // Other models are changed directly here. The mut() call above has already taken the
            // snapshot and moved the generation on, and no search runs before this loop is done.
            for (const Field &f : other.fields) {
                if (f.relation != model)
                    continue;
                // Collected first and unlinked after the loop, because the recursive call erases
                // from the same records that are being walked.
                std::vector<int> cascade;
                for (auto &[rid, rec] : other.records) {
                    if (f.type == FieldType::Many2one && rec[f.name].is_number_integer() && rec[f.name].get<int>() == id) {
                        if (f.required)
                            cascade.push_back(rid);
                        else
                            rec[f.name] = nullptr;
                    } else if (f.type == FieldType::Many2many) {
                        auto list = toIds(rec[f.name]);
                        if (std::find(list.begin(), list.end(), id) != list.end()) {
                            list.erase(std::remove(list.begin(), list.end(), id), list.end());
                            rec[f.name] = list;
                        }
                    }
                }
                if (!cascade.empty())
                    unlink(name, cascade);
            }
        }
    }
}

std::optional<json> ModelStore::stored(const std::string &model, int id) const
{
    const ModelDef &m = this->model(model);
    const auto it = m.records.find(id);
    if (it == m.records.end())
        return std::nullopt;
    // A copy with the one2many ids worked in. Other values keep their stored form: a many2one is a
    // bare id and unset is null, where read() gives [id, name] and false.
    json rec = it->second;
    for (const Field &f : m.fields)
        if (f.type == FieldType::One2many)
            rec[f.name] = one2manyIds(f, id);
    return rec;
}

std::vector<int> ModelStore::one2manyIds(const Field &f, int id) const
{
    std::vector<int> ids;
    const auto it = _models.find(f.relation);
    if (it == _models.end())
        return ids;
    // There is no index from parent to children, so this walks the related model's records.
    for (const auto &[rid, rec] : it->second.records) {
        const auto v = rec.find(f.inverse);
        if (v != rec.end() && v->is_number_integer() && v->get<int>() == id)
            ids.push_back(rid);
    }
    // The search puts the children in the related model's default order, and turning the active
    // test off keeps archived ones in.
    return search(f.relation, json::array({json::array({"id", "in", ids})}), 0, std::nullopt, {}, json{{"active_test", false}});
}

// Tries the model's own function, then its name field, following a many2one to the record it
// points at, and ends with a text like "res.partner,7" when that gives no name. A missing record
// gives an empty text.
std::string ModelStore::displayName(const std::string &model, int id) const
{
    const ModelDef &m = this->model(model);
    const auto it = m.records.find(id);
    if (it == m.records.end())
        return {};
    if (m.options.displayName)
        return m.options.displayName(it->second);
    const auto v = it->second.find(m.options.recName);
    if (v != it->second.end() && v->is_string())
        return v->get<std::string>();
    if (v != it->second.end() && v->is_number_integer()) {
        if (const Field *f = m.field(m.options.recName); f && f->type == FieldType::Many2one)
            return displayName(f->relation, v->get<int>());
    }
    return model + "," + std::to_string(id);
}

// Converts a stored value to what a client reads, where an unset text or many2one is false.
// fieldName must be id, display_name or a field of m, which read() checks beforehand.
json ModelStore::readValue(const ModelDef &m, const json &rec, const std::string &fieldName) const
{
    const int id = rec["id"].get<int>();
    if (fieldName == "id")
        return id;
    if (fieldName == "display_name")
        return displayName(m.name, id);
    const Field &f = *m.field(fieldName);
    // A one2many has no stored entry, and operator[] on a const json needs the key to exist.
    const json &v = f.type == FieldType::One2many ? json() : rec[fieldName];
    switch (f.type) {
    case FieldType::Many2one:
        // An id whose record is gone reads as unset.
        if (v.is_number_integer() && model(f.relation).records.count(v.get<int>()))
            return json::array({v, displayName(f.relation, v.get<int>())});
        return false;
    case FieldType::One2many:
        return one2manyIds(f, id);
    case FieldType::Many2many:
        return v.is_array() ? v : json::array();
    case FieldType::Integer:
        return v.is_number() ? v : json(0);
    case FieldType::Float:
    case FieldType::Monetary:
        return v.is_number() ? json(v.get<double>()) : json(0.0);
    case FieldType::Boolean:
        return v.is_boolean() ? v : json(false);
    default:
        return isEmpty(v) ? json(false) : v;
    }
}

json ModelStore::read(const std::string &model, const std::vector<int> &ids, const json &fields,
                      const std::set<std::string> &userGroups) const
{
    const ModelDef &m = this->model(model);
    std::vector<std::string> names;
    // An empty or missing list asks for the model's fields plus display_name. id is kept out of
    // names because each row gets it anyway.
    if (fields.is_array() && !fields.empty()) {
        for (const auto &f : fields) {
            const std::string n = f.is_string() ? f.get<std::string>() : f.dump();
            if (n != "id" && n != "display_name" && !m.field(n))
                throw invalidReadField(n, model);
            if (n != "id")
                names.push_back(n);
        }
    } else {
        for (const Field &f : m.fields)
            names.push_back(f.name);
        names.push_back("display_name");
    }
    for (const auto &n : names) {
        const Field *f = m.field(n);
        // One group in common is enough. A single field the user may not see fails the whole read,
        // even when it came in because no list was given.
        if (f && !f->groups.empty()) {
            std::stringstream ss(f->groups);
            std::string g;
            bool ok = false;
            while (std::getline(ss, g, ','))
                ok = ok || userGroups.count(trim(g));
            if (!ok)
                throw RpcError("odoo.exceptions.AccessError",
                               "The requested operation can not be completed due to security restrictions.");
        }
    }
    json out = json::array();
    // Rows follow the order of ids. An id with no record gives no row, so the result can be
    // shorter.
    for (int id : ids) {
        const auto it = m.records.find(id);
        if (it == m.records.end())
            continue;
        json row = json::object();
        row["id"] = id;
        for (const auto &n : names)
            row[n] = readValue(m, it->second, n);
        out.push_back(row);
    }
    return out;
}

std::set<int> ModelStore::hierarchy(const std::string &model, const std::vector<int> &ids, bool down) const
{
    const ModelDef &m = this->model(model);
    std::set<int> result(ids.begin(), ids.end());
    const Field *parent = m.field("parent_id");
    if (!parent)
        return result;
    // Passes repeat until one adds nothing. Say 5 is a child of 1, and 3 a child of 5: going down
    // from 1, a pass that visits 3 before 5 adds just 5, and the next adds 3. Since the set can
    // only grow, a loop of parents ends too.
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto &[rid, rec] : m.records) {
            const json &p = rec["parent_id"];
            if (!p.is_number_integer())
                continue;
            if (down && result.count(p.get<int>()) && result.insert(rid).second)
                grew = true;
            if (!down && result.count(rid) && result.insert(p.get<int>()).second)
                grew = true;
        }
    }
    return result;
}

bool ModelStore::valueMatch(const ModelDef &m, const Field *f, const json &value, const std::string &op, const json &right) const
{
    // f is null when the value is an id or a display name rather than a field; Integer then steers
    // it past the relational and boolean cases.
    const FieldType type = f ? f->type : FieldType::Integer;
    // With nothing on the right, =? places no condition; with a value it is a plain =.
    if (op == "=?")
        return isEmpty(right) && !right.is_number() ? true : valueMatch(m, f, value, "=", right);
    // A negated operator is the exact opposite of the positive one, so unset values pass: a null
    // text matches both != 'x' and not like 'x'.
    if (op == "!=" || op == "<>")
        return !valueMatch(m, f, value, "=", right);
    if (op == "not in")
        return !valueMatch(m, f, value, "in", right);
    if (op == "not like")
        return !valueMatch(m, f, value, "like", right);
    if (op == "not ilike")
        return !valueMatch(m, f, value, "ilike", right);

    // Relational values compare by id, or by display name when the right side is a text.
    if (type == FieldType::Many2one || isX2many(type)) {
        // A many2one becomes a list of one or none, so the cases below treat the relational types
        // alike.
        const std::vector<int> ids = value.is_array()            ? toIds(value)
                                     : value.is_number_integer() ? std::vector<int>{value.get<int>()}
                                                                 : std::vector<int>{};
        if (op == "child_of" || op == "parent_of") {
            const auto set = hierarchy(f->relation, toIds(right), op == "child_of");
            return std::any_of(ids.begin(), ids.end(), [&](int i) { return set.count(i) != 0; });
        }
        // Comparing with false asks for records that have no link.
        if ((op == "=" || op == "in") && (isEmpty(right) && !right.is_number()))
            return ids.empty();
        if (op == "in" && right.is_array()) {
            // false inside the list stands for no link, so in [false, 3] finds records that are
            // unlinked or linked to 3.
            bool wantEmpty = false;
            for (const auto &r : right)
                if (isEmpty(r) && !r.is_number())
                    wantEmpty = true;
            if (wantEmpty && ids.empty())
                return true;
            for (int i : ids)
                for (const auto &r : right)
                    if ((r.is_number_integer() && r.get<int>() == i)
                        || (r.is_string() && displayName(f->relation, i) == r.get<std::string>()))
                        return true;
            return false;
        }
        // The operator is applied to the display names of the linked records; passing null for f
        // keeps the second call out of this branch.
        if (right.is_string()) {
            return std::any_of(ids.begin(), ids.end(),
                               [&](int i) { return valueMatch(m, nullptr, json(displayName(f->relation, i)), op, right); });
        }
        if (op == "=" && right.is_number())
            return std::any_of(ids.begin(), ids.end(), [&](int i) { return i == right.get<double>(); });
        return std::any_of(ids.begin(), ids.end(), [&](int i) { return valueMatch(m, nullptr, json(i), op, right); });
    }

    // For a value that is not a relation, such as id, the hierarchy is that of m itself.
    if (op == "child_of" || op == "parent_of") {
        if (!value.is_number_integer())
            return false;
        return hierarchy(m.name, toIds(right), op == "child_of").count(value.get<int>()) != 0;
    }
    if (op == "=") {
        // A stored null counts as false, and so does 0 on the right.
        if (type == FieldType::Boolean)
            return (value.is_boolean() && value.get<bool>()) == (!isEmpty(right) && right != json(0));
        // Unset matches unset, so name = false finds a null name. A stored 0 is a value and does
        // not match.
        if (isEmpty(right) && !right.is_number())
            return isEmpty(value) && !value.is_number();
        return equalValues(value, right);
    }
    if (op == "in") {
        if (!right.is_array())
            return valueMatch(m, f, value, "=", right);
        return std::any_of(right.begin(), right.end(), [&](const json &r) { return valueMatch(m, f, value, "=", r); });
    }
    if (op == "<" || op == "<=" || op == ">" || op == ">=") {
        // As in SQL, ordering against an unset value fails both ways: a record without a date is
        // found by neither < nor >=. A stored false still counts as a value.
        if ((isEmpty(value) && !value.is_number() && !value.is_boolean()) || (isEmpty(right) && !right.is_number()))
            return false;
        const int c = compareValues(value, right);
        return op == "<" ? c < 0 : op == "<=" ? c <= 0 : op == ">" ? c > 0 : c >= 0;
    }
    if (op == "like" || op == "ilike" || op == "=like" || op == "=ilike") {
        if (!value.is_string() && !value.is_number())
            return false;
        // Numbers are matched on their JSON text, so 42 is found by like '4'.
        std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        std::string pattern = right.is_string() ? right.get<std::string>() : right.dump();
        // like and ilike look anywhere in the text; =like and =ilike take the pattern as it is.
        if (op[0] != '=')
            pattern = "%" + pattern + "%";
        if (op.find("ilike") != std::string::npos) {
            text = lower(text);
            pattern = lower(pattern);
        }
        return likeMatch(text, pattern);
    }
    throw RpcError("builtins.ValueError", "Invalid leaf operator '" + op + "'");
}

bool ModelStore::pathMatch(const ModelDef &m, const json &rec, const std::vector<std::string> &path, size_t at,
                           const std::string &op, const json &right, const json &term) const
{
    // path[at] is the step handled by this call. The last step compares; an earlier one goes on to
    // the linked records and holds if one of them satisfies the rest of the path.
    const std::string &name = path[at];
    if (name == "id")
        return valueMatch(m, nullptr, rec["id"], op, right);
    const Field *f = m.field(name);
    if (!f && name == "display_name")
        return valueMatch(m, nullptr, json(displayName(m.name, rec["id"].get<int>())), op, right);
    if (!f)
        throw invalidLeafField(m, name, term);
    const json value = f->type == FieldType::One2many ? json(one2manyIds(*f, rec["id"].get<int>())) : rec[name];
    if (at + 1 == path.size())
        return valueMatch(m, f, value, op, right);
    if (f->type != FieldType::Many2one && !isX2many(f->type))
        throw invalidLeafField(m, name, term);
    const ModelDef &r = model(f->relation);
    const auto ids = value.is_array()            ? toIds(value)
                     : value.is_number_integer() ? std::vector<int>{value.get<int>()}
                                                 : std::vector<int>{};
    // Decides the case with no linked record: without a partner, partner_id.name != 'Ana' is true
    // and partner_id.name = 'Ana' is false.
    const bool negative = op == "!=" || op.rfind("not ", 0) == 0;
    if (ids.empty())
        return negative;
    return std::any_of(ids.begin(), ids.end(), [&](int i) {
        const auto it = r.records.find(i);
        return it != r.records.end() && pathMatch(r, it->second, path, at + 1, op, right, term);
    });
}

bool ModelStore::leaf(const ModelDef &m, const json &rec, const json &term) const
{
    if (!term.is_array() || term.size() != 3 || !term[1].is_string())
        throw RpcError("builtins.ValueError", "Invalid leaf " + term.dump());
    const std::string op = lower(term[1].get<std::string>());
    if (term[0].is_number_integer()) { // (1, '=', 1) and (0, '=', 1)
        // Operators other than = are read as not equal, so (0, '!=', 1) holds: the values differ
        // and op is not =.
        return equalValues(term[0], term[2]) == (op == "=");
    }
    if (!term[0].is_string())
        throw RpcError("builtins.ValueError", "Invalid leaf " + term.dump());
    return pathMatch(m, rec, splitPath(term[0].get<std::string>()), 0, op, term[2], term);
}

// Unknown fields fail even when no record is there to test the condition on.
void ModelStore::checkDomainFields(const ModelDef &m, const json &domain) const
{
    // Operators and malformed terms are passed over here and left to matches() and leaf().
    for (const json &term : domain)
        if (term.is_array() && term.size() == 3 && term[0].is_string())
            checkPathFields(m, splitPath(term[0].get<std::string>()), 0, term);
}

void ModelStore::checkPathFields(const ModelDef &m, const std::vector<std::string> &path, size_t at, const json &term) const
{
    const std::string &name = path[at];
    const bool last = at + 1 == path.size();
    // id ends the walk even in mid-path, as it does in pathMatch().
    if (name == "id" || (last && name == "display_name" && !m.field(name)))
        return;
    const Field *f = m.field(name);
    if (!f || (!last && f->type != FieldType::Many2one && !isX2many(f->type)))
        throw invalidLeafField(m, name, term);
    // The walk goes on in the related model, so an error names the model that lacks the field, not
    // the one being searched.
    if (!last)
        checkPathFields(model(f->relation), path, at + 1, term);
}

bool ModelStore::matches(const ModelDef &m, const json &rec, const json &domain) const
{
    // A domain is in prefix form, so reading it from the end puts operands on the stack before
    // their operator. ['|', A, '&', B, C] pushes C and B, joins them, pushes A and gives A or (B
    // and C).
    std::vector<bool> stack;
    for (auto it = domain.rbegin(); it != domain.rend(); ++it) {
        const json &t = *it;
        if (t.is_string()) {
            const std::string op = t.get<std::string>();
            if (op == "!") {
                if (stack.empty())
                    throw RpcError("builtins.ValueError", "Invalid domain " + domain.dump());
                stack.back() = !stack.back();
            } else if (op == "&" || op == "|") {
                if (stack.size() < 2)
                    throw RpcError("builtins.ValueError", "Invalid domain " + domain.dump());
                const bool a = stack.back();
                stack.pop_back();
                const bool b = stack.back();
                stack.back() = op == "&" ? (a && b) : (a || b);
            } else {
                throw RpcError("builtins.ValueError", "Invalid domain term " + t.dump());
            }
        } else {
            stack.push_back(leaf(m, rec, t));
        }
    }
    // Terms left side by side are joined by and; an empty domain leaves an empty stack and matches
    // every record.
    return std::all_of(stack.begin(), stack.end(), [](bool b) { return b; });
}

std::vector<int> ModelStore::search(const std::string &model, const json &domain, int offset, std::optional<int> limit,
                                    const std::string &order, const json &context) const
{
    const ModelDef &m = this->model(model);
    json dom = domain.is_array() ? domain : json::array();
    if (!domain.is_array() && !domain.is_null() && !(domain.is_boolean() && !domain.get<bool>()))
        throw RpcError("builtins.ValueError", "Invalid domain " + domain.dump());
    bool activeTest = !(context.is_object() && context.contains("active_test") && context["active_test"] == false);
    // Archived records are hidden unless the context says otherwise or a term names active itself.
    // A path such as partner_id.active does not lift the filter.
    if (activeTest && m.field("active")) {
        for (const auto &t : dom)
            if (t.is_array() && !t.empty() && t[0] == "active")
                activeTest = false;
        // The term can go in front without an &, because matches() joins leftover terms by and.
        if (activeTest)
            dom.insert(dom.begin(), json::array({"active", "=", true}));
    }
    checkDomainFields(m, dom);

    // Order keys, checked before anything is matched.
    std::stringstream ss(order.empty() ? m.options.order : order);
    std::string part;
    while (std::getline(ss, part, ',')) {
        std::stringstream ps(trim(part));
        std::string name;
        ps >> name;
        // _orderedMatches() uses these names without a check, so by then each has to be id or a
        // field of the model.
        if (!name.empty() && name != "id" && !m.field(name))
            throw RpcError("builtins.ValueError", "Invalid \"order\" specified (" + order + ")");
    }

    // This is the whole result in order. The reference goes into the cache, so the page is copied
    // out before another search can clear it.
    const std::vector<int> &matched = _orderedMatches(m, dom, order.empty() ? m.options.order : order);
    // With 5 matches, offset 3 and limit 10 give positions 3 up to 5, two ids. A negative offset
    // counts as 0, one past the end gives an empty page, and a negative limit means no limit.
    const std::size_t from = std::min(matched.size(), static_cast<std::size_t>(std::max(0, offset)));
    std::size_t to = matched.size();
    if (limit && *limit >= 0)
        to = std::min(to, from + static_cast<std::size_t>(*limit));
    return std::vector<int>(matched.begin() + std::ptrdiff_t(from), matched.begin() + std::ptrdiff_t(to));
}

const std::vector<int> &ModelStore::_orderedMatches(const ModelDef &m, const json &domain, const std::string &order) const
{
    // One change to a model throws out the whole cache, as a result can depend on related models
    // too. It is also emptied once it holds more than 64 lists.
    if (_cachedGeneration != _generation || _searchCache.size() > 64) {
        _searchCache.clear();
        _cachedGeneration = _generation;
    }
    // Offset and limit are not in the key, so the pages of one search share a list.
    std::string key = m.name + '\n' + order + '\n' + domain.dump();
    if (const auto it = _searchCache.find(key); it != _searchCache.end())
        return it->second;

    std::vector<std::pair<std::string, bool>> keys;
    std::stringstream ss(order);
    std::string part;
    while (std::getline(ss, part, ',')) {
        std::stringstream ps(trim(part));
        std::string name, dir;
        ps >> name >> dir;
        if (!name.empty())
            keys.emplace_back(name, lower(dir) == "desc");
    }
    auto keyValue = [&](const json &rec, const std::string &name) -> json {
        if (name == "id")
            return rec["id"];
        const Field *f = m.field(name);
        const json &v = rec[name];
        // A many2one sorts by the display name of its record, not by its id; an unlinked one is
        // null.
        if (f->type == FieldType::Many2one)
            return v.is_number_integer() ? json(displayName(f->relation, v.get<int>())) : json();
        return v;
    };
    // Each row's order values, worked out once.
    struct Row {
        int id;
        std::vector<json> values;
    };
    std::vector<Row> rows;
    for (const auto &[id, rec] : m.records) {
        if (!matches(m, rec, domain))
            continue;
        Row row{id, {}};
        row.values.reserve(keys.size());
        for (const auto &k : keys)
            row.values.push_back(keyValue(rec, k.first));
        rows.push_back(std::move(row));
    }
    // A later key decides only when the earlier ones tie, and rows that tie throughout keep the
    // order of m.records. desc flips the comparison, which brings unset values to the front.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const int c = compareValues(a.values[k], b.values[k]);
            if (c != 0)
                return keys[k].second ? c > 0 : c < 0;
        }
        return false;
    });
    std::vector<int> ids;
    ids.reserve(rows.size());
    for (const Row &row : rows)
        ids.push_back(row.id);
    // Matching can itself search, through one2manyIds(), and add to the cache or clear it. The
    // entry is therefore made after the loops, and no reference into the cache is held across
    // them.
    return _searchCache.emplace(std::move(key), std::move(ids)).first->second;
}

json ModelStore::fieldsGet(const std::string &model, const json &allFields, const json &attributes,
                           const std::set<std::string> &userGroups) const
{
    const ModelDef &m = this->model(model);
    // An empty set means no filter. Entries that are not texts are skipped, so a list made of
    // nothing else filters nothing.
    std::set<std::string> wantedFields, wantedAttrs;
    if (allFields.is_array())
        for (const auto &f : allFields)
            if (f.is_string())
                wantedFields.insert(f.get<std::string>());
    if (attributes.is_array())
        for (const auto &a : attributes)
            if (a.is_string())
                wantedAttrs.insert(a.get<std::string>());
    auto describe = [&](const Field &f) {
        json d = json::object();
        d["type"] = typeName(f.type);
        d["string"] = label(f);
        d["required"] = f.required;
        d["readonly"] = f.readonly;
        d["store"] = true;
        d["sortable"] = !isX2many(f.type) && f.type != FieldType::Binary;
        d["searchable"] = true;
        if (!f.relation.empty())
            d["relation"] = f.relation;
        if (f.type == FieldType::One2many)
            d["relation_field"] = f.inverse;
        if (f.type == FieldType::Selection) {
            json sel = json::array();
            for (const auto &[k, v] : f.selection)
                sel.push_back(json::array({k, v}));
            d["selection"] = sel;
        }
        if (wantedAttrs.empty())
            return d;
        json filtered = json::object();
        for (const auto &[k, v] : d.items())
            if (wantedAttrs.count(k))
                filtered[k] = v;
        return filtered;
    };
    // A field the user has no group for is left out without an error, where read() refuses the
    // call.
    auto visible = [&](const Field &f) {
        if (f.groups.empty())
            return true;
        std::stringstream gs(f.groups);
        std::string g;
        while (std::getline(gs, g, ','))
            if (userGroups.count(trim(g)))
                return true;
        return false;
    };
    json out = json::object();
    // id and display_name are not among the model's fields, so they are built here. The list below
    // points at these locals, which last as long as the call.
    const Field idField = Field("id", FieldType::Integer).withLabel("ID").asReadonly();
    const Field nameField = Field("display_name").withLabel("Display Name").asReadonly();
    std::vector<const Field *> all{&idField};
    for (const Field &f : m.fields)
        all.push_back(&f);
    all.push_back(&nameField);
    for (const Field *f : all)
        if ((wantedFields.empty() || wantedFields.count(f->name)) && visible(*f))
            out[f->name] = describe(*f);
    return out;
}

json ModelStore::nameSearch(const std::string &model, const std::string &name, const json &domain, const std::string &op,
                            std::optional<int> limit, const json &context) const
{
    const ModelDef &m = this->model(model);
    json dom = domain.is_array() ? domain : json::array();
    if (!name.empty()) {
        // ['|', A, B] with name term N becomes ['&', '|', A, B, N]. For [A, B] the & joins A and
        // B, and N is left over, which matches() joins by and.
        if (!dom.empty())
            dom.insert(dom.begin(), "&");
        // A model with its own display name function is searched by that computed text, which need
        // not be stored in a field.
        const std::string field = m.options.displayName ? "display_name" : m.options.recName;
        dom.push_back(json::array({field, op, name}));
    }
    json out = json::array();
    // An empty name adds no term, so the domain's records are listed in the default order, up to
    // limit.
    for (int id : search(model, dom, 0, limit, {}, context))
        out.push_back(json::array({id, displayName(model, id)}));
    return out;
}

} // namespace standin

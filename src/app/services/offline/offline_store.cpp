/*
 * Moves the offline documents between disk and memory. The object holds nothing but paths, so each
 * read or write works on the files as they are at that moment. Reads start in readDocument(),
 * after which row files stay as text in OfflineRows while the queue and meta are parsed in full.
 * When the queue does not parse as an array, readOfflineQuotes() salvages records, moves the file
 * aside and then calls writeOfflineQuotes(), in that order, so that the fresh file never replaces
 * the damaged one.
 */
#include "services/offline/offline_store.h"

#include "services/atomic_file.h"
#include "services/client/brixalon_exception.h"
#include "services/file_bytes.h"
#include "services/json_depth.h"
#include "services/offline/json_scan.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cctype>
#include <iterator>
#include <optional>
#include <string_view>

using nlohmann::ordered_json;

Q_LOGGING_CATEGORY(lcOfflineStore, "brixalon.offline.store")

namespace {

using Bytes = std::shared_ptr<const FileBytes>;

// A file of zero bytes counts as blank too. The pointer must not be null.
bool isBlank(const Bytes &bytes)
{
    for (char c : bytes->view())
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v')
            return false;
    return true;
}

// The document, or a discarded value when it is not JSON or nests deeper than an answer may.
ordered_json parse(const Bytes &bytes)
{
    // Depth is measured on the raw text, before any value is built. The parse itself does not
    // throw: a discarded value is neither array nor object, so callers refuse bad text and too
    // deep text with one type test.
    const std::string_view text = bytes->view();
    if (JsonDepth::exceeds(text))
        return ordered_json(ordered_json::value_t::discarded);
    return ordered_json::parse(text.begin(), text.end(), nullptr, false);
}

// The file's bytes, or none when it is missing, unreadable or blank. A missing file whose
// ".tmp" holds a complete document (an interrupted replacement) is first restored from it.
Bytes readDocument(const QString &path)
{
    // The temporary file is looked at only when the target is missing; an existing target wins,
    // whatever its content.
    if (!QFile::exists(path)) {
        const QString tmp = AtomicFile::temporaryPath(path);
        Bytes pending = FileBytes::read(tmp);
        // A write cut short can leave half a document, such as [{"a":1, which must not become the
        // real file.
        if (!pending || isBlank(pending) || !JsonScan::isValid(pending->view()))
            return nullptr;
        // The content was read before the rename, so the caller gets it even when the rename
        // fails.
        if (QFile::rename(tmp, path))
            qCInfo(lcOfflineStore) << "restored" << path << "from its temporary file";
        else
            qCWarning(lcOfflineStore) << "could not restore" << path << "from its temporary file";
        return pending;
    }
    Bytes bytes = FileBytes::read(path);
    // Unreadable and blank look the same to the caller. One that must tell them apart has to read
    // the file itself, as readOfflineQuotes() does.
    if (!bytes || isBlank(bytes))
        return nullptr;
    return bytes;
}

// The object elements of a damaged array document that are complete and parse on their own,
// in order. A document that does not open as an array gives none.
std::vector<ordered_json> salvageRecords(std::string_view text)
{
    std::vector<ordered_json> records;
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos >= text.size() || text[pos] != '[')
        return records;
    // Depth 1 is the outer array, so an element opens going from 1 to 2 and closes going back to
    // 1. In [{"a":1},{"b": the first object closes and is kept, while the second never gets back
    // to 1 and is lost.
    int depth = 1;
    bool inString = false;
    bool escaped = false;
    std::size_t start = 0;
    for (++pos; pos < text.size(); ++pos) {
        const char c = text[pos];
        // Brackets inside a string must not count. The escaped flag skips the one character after
        // a backslash, so \" does not end the string.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The comparison uses the depth before the increment, so brackets nested inside an
            // element leave `start` alone.
            if (depth++ == 1)
                start = pos;
        } else if (c == ']' || c == '}') {
            // Both kinds of bracket share one counter, so both ends are checked to be braces; a
            // mismatch further inside is left for the parser to refuse. Elements that are arrays
            // are passed over.
            if (--depth == 1 && c == '}' && text[start] == '{') {
                const std::string_view slice = text.substr(start, pos + 1 - start);
                // The same limit as in parse(), but applied to one record: a record nested too
                // deep is dropped and the others are kept.
                if (!JsonDepth::exceeds(slice)) {
                    ordered_json record = ordered_json::parse(slice.begin(), slice.end(), nullptr, false);
                    if (record.is_object())
                        records.push_back(std::move(record));
                }
            } else if (depth <= 0) {
                // The outer array has closed, so whatever follows it is not read.
                break;
            }
        }
    }
    return records;
}

QByteArray dump(const ordered_json &value)
{
    const std::string text = value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

QString offlineQueueRecoveryMessage(const OfflineQueueRecovery &recovery)
{
    const QString count = recovery.recovered == 1 ? QStringLiteral("1 cotización")
                                                  : QStringLiteral("%1 cotizaciones").arg(recovery.recovered);
    // Both texts go in through one arg() call. With two calls in a row, a "%1" or "%2" inside the
    // first text could be taken for a placeholder by the second.
    return QStringLiteral("El archivo de cotizaciones locales estaba dañado. Se recuperaron %1; la copia dañada "
                          "quedó en %2.")
        .arg(count, QDir::toNativeSeparators(recovery.damagedCopy));
}

OfflineStore::OfflineStore(const QString &directory)
    : _directory(directory), _productsFile(directory + QStringLiteral("/products.json")),
      _partnersFile(directory + QStringLiteral("/partners.json")),
      _pricelistsFile(directory + QStringLiteral("/pricelists.json")),
      _quotesFile(directory + QStringLiteral("/offline_quotes.json")), _metaFile(directory + QStringLiteral("/meta.json"))
{ }

OfflineStore OfflineStore::open(const QString &dataFolder)
{
    const QString base = dataFolder.trimmed().isEmpty() ? QDir::tempPath() : dataFolder;
    const QString directory = base + QStringLiteral("/brixalon_ventas_offline");
    // mkpath() also succeeds when the folder already exists, so opening the store again finds the
    // earlier files.
    if (!QDir().mkpath(directory))
        throw BrixalonException(QStringLiteral("No se pudo crear la carpeta de datos locales %1.").arg(directory));
    return OfflineStore(directory);
}

void OfflineStore::_write(const QString &file, const QByteArray &bytes) const
{
    const QString error = AtomicFile::write(file, bytes);
    if (!error.isEmpty())
        qCWarning(lcOfflineStore) << "could not write" << file << ":" << error;
}

void OfflineStore::writeProducts(const OfflineRows &rows) const { _write(_productsFile, rows.toDocument()); }
void OfflineStore::writePartners(const OfflineRows &rows) const { _write(_partnersFile, rows.toDocument()); }
void OfflineStore::writePricelists(const OfflineRows &rows) const { _write(_pricelistsFile, rows.toDocument()); }
void OfflineStore::writeMeta(const ordered_json &meta) const { _write(_metaFile, dump(meta)); }

void OfflineStore::writeCopy(const OfflineRows &products, const OfflineRows &partners, const OfflineRows &pricelists,
                             const ordered_json &meta) const
{
    // Logs the full path but puts just the file name in the message. The exception is returned,
    // not thrown, so that the throw stands at the place of failure, after the clean-up.
    const auto failed = [](const QString &file, const QString &error) {
        qCWarning(lcOfflineStore) << "could not write" << file << ":" << error;
        return BrixalonException(
            QStringLiteral("No se pudo guardar la copia local descargada (%1): %2.").arg(QFileInfo(file).fileName(), error));
    };
    const std::pair<const QString *, const OfflineRows *> files[] = {
        {&_productsFile, &products}, {&_partnersFile, &partners}, {&_pricelistsFile, &pricelists}};
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const QString error = AtomicFile::writeTemporary(*files[i].first, files[i].second->toDocument());
        if (!error.isEmpty()) {
            // Removes the temporaries already completed: a failure at i = 1 removes that of
            // products.json. Left behind, one would be taken by readDocument() for an interrupted
            // replacement if its target were ever missing.
            for (std::size_t j = 0; j < i; ++j)
                QFile::remove(AtomicFile::temporaryPath(*files[j].first));
            throw failed(*files[i].first, error);
        }
    }
    // Files are put in place one by one. A failure at i = 1 leaves products.json new, removes the
    // temporary of the price lists and does not touch meta.json.
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const QString error = AtomicFile::commit(*files[i].first);
        if (!error.isEmpty()) {
            for (std::size_t j = i + 1; j < std::size(files); ++j)
                QFile::remove(AtomicFile::temporaryPath(*files[j].first));
            throw failed(*files[i].first, error);
        }
    }
    // Meta goes last, so a new meta.json is written only after all three row files are in place.
    if (const QString error = AtomicFile::write(_metaFile, dump(meta)); !error.isEmpty()) {
        // The previous meta.json described the files just replaced.
        QFile::remove(_metaFile);
        throw failed(_metaFile, error);
    }
}

void OfflineStore::writeOfflineQuotes(const std::vector<OfflineQuotation> &quotes) const
{
    // Must come before the write, which would otherwise replace a damaged file and lose the
    // records still in it. A missing, blank or well-formed queue file passes and is simply
    // replaced.
    if (!_keepAsideIfDamaged())
        throw BrixalonException(QStringLiteral(
            "No se pudo guardar la cotización local: el archivo de cotizaciones locales está dañado y no se pudo apartar."));
    ordered_json document = ordered_json::array();
    for (const OfflineQuotation &quote : quotes)
        document.push_back(quote.toJson());
    const QString error = AtomicFile::write(_quotesFile, dump(document));
    if (!error.isEmpty())
        throw BrixalonException(QStringLiteral("No se pudo guardar la cotización local en el equipo (%1).").arg(error));
}

OfflineRows OfflineStore::_readRows(const QString &file, bool *damaged) const
{
    Bytes bytes = readDocument(file);
    if (!bytes)
        return {};
    // The rows take over the bytes as their buffer. `damaged` is set only from here on: for a
    // missing or blank file the caller's variable keeps its value, so it has to be initialised.
    std::optional<OfflineRows> rows = OfflineRows::fromDocument(std::move(bytes));
    if (damaged)
        *damaged = !rows;
    return rows ? std::move(*rows) : OfflineRows();
}

OfflineRows OfflineStore::readProducts(bool *damaged) const { return _readRows(_productsFile, damaged); }
OfflineRows OfflineStore::readPartners() const { return _readRows(_partnersFile); }
OfflineRows OfflineStore::readPricelists() const { return _readRows(_pricelistsFile); }

// Moves the queue file aside; its new name, or none when it could not be moved.
std::optional<QString> OfflineStore::_moveQueueAside() const
{
    // The time runs to milliseconds to keep the names apart. QFile::rename() does not overwrite,
    // so a name already in use counts as a failed move.
    const QString aside = _quotesFile + QStringLiteral(".damaged-")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (!QFile::rename(_quotesFile, aside)) {
        qCWarning(lcOfflineStore) << "could not move the damaged queue file aside to" << aside;
        return std::nullopt;
    }
    qCWarning(lcOfflineStore) << "damaged queue file kept as" << aside;
    return aside;
}

// Moves an existing queue file that cannot be read or is not a JSON array out of the way.
// False when such a file is there and could not be moved.
bool OfflineStore::_keepAsideIfDamaged() const
{
    if (!QFile::exists(_quotesFile))
        return true;
    Bytes bytes = FileBytes::read(_quotesFile);
    // A file that is there but cannot be read counts as damaged, since its content is unknown.
    if (bytes && (isBlank(bytes) || parse(bytes).is_array()))
        return true;
    // Lets go of the file's content before the file is renamed; the inner block in
    // readOfflineQuotes() does the same.
    bytes.reset();
    return _moveQueueAside().has_value();
}

std::vector<OfflineQuotation> OfflineStore::readOfflineQuotes(std::optional<OfflineQueueRecovery> *recovery) const
{
    std::vector<OfflineQuotation> quotes;
    if (Bytes bytes = readDocument(_quotesFile)) {
        const ordered_json document = parse(bytes);
        if (document.is_array()) {
            for (const ordered_json &element : document)
                if (element.is_object())
                    quotes.push_back(OfflineQuotation::fromJson(element));
            return quotes;
        }
    }
    // No queue file means an empty queue, with nothing to recover or report.
    if (!QFile::exists(_quotesFile))
        return quotes;
    {
        // Read again because readDocument() gives null for blank and unreadable alike. Blank is an
        // empty queue; an unreadable file goes on to be moved aside with no records.
        const Bytes raw = FileBytes::read(_quotesFile);
        if (raw && isBlank(raw))
            return quotes;
        if (raw)
            for (const ordered_json &record : salvageRecords(raw->view()))
                quotes.push_back(OfflineQuotation::fromJson(record));
    }
    const std::optional<QString> aside = _moveQueueAside();
    // When the move failed, the damaged file is still at its old path, so that path is reported.
    if (recovery)
        *recovery = OfflineQueueRecovery{qsizetype(quotes.size()), aside.value_or(_quotesFile)};
    // Without a successful move the damaged file stays in place, and the next read salvages from
    // it again. Without records no new queue file is made.
    if (aside && !quotes.empty()) {
        try {
            writeOfflineQuotes(quotes);
        } catch (const BrixalonException &e) {
            // The caller still gets the records, and the file moved aside still holds their text.
            qCWarning(lcOfflineStore) << "recovered queue records not written:" << e.message;
        }
    }
    qCWarning(lcOfflineStore) << quotes.size() << "queue records recovered from the damaged file";
    return quotes;
}

ordered_json OfflineStore::readMeta() const
{
    const Bytes bytes = readDocument(_metaFile);
    if (!bytes)
        return ordered_json::object();
    ordered_json document = parse(bytes);
    return document.is_object() ? document : ordered_json::object();
}

void OfflineStore::clearAll() const
{
    // Missing files are passed over, so clearing an empty store is no failure. If partners.json
    // cannot be deleted, the price lists, the queue and the meta file stay.
    for (const QString *file : {&_productsFile, &_partnersFile, &_pricelistsFile, &_quotesFile, &_metaFile}) {
        if (QFile::exists(*file) && !QFile::remove(*file)) {
            qCWarning(lcOfflineStore) << "could not delete" << *file;
            return;
        }
    }
}

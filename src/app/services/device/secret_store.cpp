/*
 * Offers the same read, write and remove coroutines over two stores: the system keyring and an
 * in-memory map. Each keyring call creates one job, sets it up, waits in runJob and only then
 * looks at the job's error, which becomes a SecretStoreError. Keys and secrets are taken by value,
 * so the coroutine frame keeps them alive across the wait.
 */
#include "services/device/secret_store.h"

#include <QCoroSignal>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

// Runs a keychain job to its end. The job is started from the event loop once this coroutine
// waits for its `finished` signal, so the signal cannot be missed; the job is owned here and
// outlives the wait.
QCoro::Task<void> runJob(QKeychain::Job *job)
{
    // The callers read the error and the text after the job has finished, so the job must not
    // delete itself at that point.
    job->setAutoDelete(false);
    QTimer::singleShot(0, job, &QKeychain::Job::start);
    co_await qCoro(job, &QKeychain::Job::finished);
}

struct JobDeleter {
    // The waiting coroutine can resume from within the job's own finished signal, so deletion is
    // put off until control is back in the event loop.
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename J> using JobPtr = std::unique_ptr<J, JobDeleter>;

SecretStoreError jobError(const QKeychain::Job &job)
{
    return SecretStoreError(QStringLiteral("Almacén protegido no disponible (%1).").arg(job.errorString()).toStdString());
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : _service(std::move(service)) { }

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(_service));
    job->setKey(key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw jobError(*job);
    co_return job->textData();
}

QCoro::Task<void> KeychainSecretStore::write(QString key, QString secret)
{
    JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(_service));
    job->setKey(key);
    job->setTextData(secret);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError)
        throw jobError(*job);
}

QCoro::Task<void> KeychainSecretStore::remove(QString key)
{
    JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(_service));
    job->setKey(key);
    co_await runJob(job.get());
    // EntryNotFound counts as success, because the entry is absent either way.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw jobError(*job);
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key)
{
    if (failing)
        throw SecretStoreError("Almacén protegido no disponible.");
    const auto it = entries.find(key);
    if (it == entries.end())
        co_return std::nullopt;
    co_return std::optional<QString>(it->second); // a copy: co_return moves from lvalues
}

QCoro::Task<void> MemorySecretStore::write(QString key, QString secret)
{
    if (failing)
        throw SecretStoreError("Almacén protegido no disponible.");
    entries[key] = secret;
    // Without a co_return this function would not be a coroutine.
    co_return;
}

QCoro::Task<void> MemorySecretStore::remove(QString key)
{
    if (failing)
        throw SecretStoreError("Almacén protegido no disponible.");
    entries.erase(key);
    co_return;
}

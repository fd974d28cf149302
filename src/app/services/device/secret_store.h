#pragma once

#include <QCoroTask>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

// A failure of the protected store itself (no keyring, access refused). Its text never holds
// a secret.
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's protected per-user store of secrets, keyed by entry name.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret under `key`, or none when there is no such entry.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString secret) = 0;
    // Removing an absent entry is no error.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The system keyring (Windows credential store, Secret Service elsewhere) through QtKeychain.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("BRIXALON Ventas"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString secret) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString _service;
};

// Secrets held in memory only, for tests; `failing` makes every call fail like a missing keyring.
class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString secret) override;
    QCoro::Task<void> remove(QString key) override;

    std::map<QString, QString> entries;
    bool failing = false;
};

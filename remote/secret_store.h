#pragma once
// The device's secure store for remote credentials and TLS trust entries, behind a small
// interface: the real one keeps every entry in the desktop's Secret Service through QtKeychain
// (never its plain-text fallback); tests use the in-memory one.

#include <QException>
#include <QFuture>
#include <QMap>
#include <QString>

#include <memory>

namespace pelidorn {

// Every failure of a store operation; the message is English text for the user.
class SecretStoreError : public std::exception {
public:
    explicit SecretStoreError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// The same failure inside a QFuture (which carries QException types only); future.result()
// rethrows it as SecretStoreError.
class SecretStoreException : public QException {
public:
    explicit SecretStoreException(QString message) : m_message(std::move(message)) {}
    void raise() const override { throw SecretStoreError(m_message); }
    SecretStoreException *clone() const override { return new SecretStoreException(*this); }

private:
    QString m_message;
};

class SecretStore {
public:
    virtual ~SecretStore();
    // Futures finish on the calling thread's event loop and carry SecretStoreError on failure.
    virtual QFuture<QMap<QString, QString>> readAll() = 0;
    virtual QFuture<bool> write(const QString &key, const QString &value) = 0;
    virtual QFuture<bool> remove(const QString &key) = 0;
};

class MemorySecretStore : public SecretStore {
public:
    QFuture<QMap<QString, QString>> readAll() override;
    QFuture<bool> write(const QString &key, const QString &value) override;
    QFuture<bool> remove(const QString &key) override;

    QMap<QString, QString> entries;
    // When set, every operation fails with this text (a store that cannot be reached).
    QString failWith;
};

// The Secret Service through QtKeychain, under one service name. The store cannot list its
// entries, so an index entry holds the list of keys (never a secret).
std::unique_ptr<SecretStore> makeKeychainSecretStore(const QString &serviceName = QStringLiteral("pelidorn"));

} // namespace pelidorn

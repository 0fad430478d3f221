/*
 * Keeps secrets as pairs of text and answers through futures, either from a plain map or from the
 * desktop keychain by a chain of asynchronous jobs. The keychain version stores a JSON list of its
 * keys next to the entries. Writes and removals change the entry first and that list second; a
 * full read takes the list first and then fetches the entries one at a time. Writes and removals
 * pass through a queue guarded by m_busy, so two of them cannot interleave on the list, while a
 * full read starts at once, outside the queue.
 */
#include "remote/secret_store.h"

#include <QFutureInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

#include <qt5keychain/keychain.h>

namespace pelidorn {

SecretStore::~SecretStore() = default;

namespace {
// The future is already finished when it is returned, so result() on it does not block. It shares
// its state with the local interface object and stays valid after that object is gone.
template <typename T> QFuture<T> ready(T value) {
    QFutureInterface<T> p;
    p.reportStarted();
    p.reportResult(std::move(value));
    p.reportFinished();
    return p.future();
}
} // namespace


namespace {
// Takes the same path as a keychain failure: the exception is stored in the future, and result()
// rethrows it through raise() as SecretStoreError.
template <typename T> QFuture<T> failed(const QString &message) {
    QFutureInterface<T> p;
    p.reportStarted();
    p.reportException(SecretStoreException(message));
    p.reportFinished();
    return p.future();
}
} // namespace

QFuture<QMap<QString, QString>> MemorySecretStore::readAll() {
    if (!failWith.isEmpty())
        return failed<QMap<QString, QString>>(failWith);
    return ready(entries);
}

// The failure test comes before the insert, so a failing store leaves its entries as they were. An
// existing key gets the new value.
QFuture<bool> MemorySecretStore::write(const QString &key, const QString &value) {
    if (!failWith.isEmpty())
        return failed<bool>(failWith);
    entries.insert(key, value);
    return ready(true);
}

QFuture<bool> MemorySecretStore::remove(const QString &key) {
    if (!failWith.isEmpty())
        return failed<bool>(failWith);
    entries.remove(key);
    return ready(true);
}

// ---- QtKeychain -------------------------------------------------------------------------------

namespace {

// The list lives under the same service name as the entries themselves, so this key is reserved
// and cannot serve as the key of a secret.
const QString kIndexKey = QStringLiteral("index");

QString storeMessage(const QKeychain::Job &job) {
    return QStringLiteral("The device's secure store is not available: ") + job.errorString();
}

// Operations run one after another: the index is read, changed and written back by each.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service) : m_service(std::move(service)) {}

    QFuture<QMap<QString, QString>> readAll() override {
        QFutureInterface<QMap<QString, QString>> promise;
        promise.reportStarted();
        // The promise is captured by value: copies of a QFutureInterface share one state, so the
        // copy finished in the callback completes the future returned below. A missing index is
        // not an error but a store with nothing in it, and gives an empty map.
        readEntry(kIndexKey, [this, promise](bool ok, bool missing, const QString &text, const QString &error) mutable {
            if (!ok && !missing) {
                promise.reportException(SecretStoreException(error));
                promise.reportFinished();
                return;
            }
            QStringList keys;
            for (const auto &v : QJsonDocument::fromJson(text.toUtf8()).array())
                if (v.isString())
                    keys.append(v.toString());
            readEach(keys, 0, {}, promise);
        });
        return promise.future();
    }

    QFuture<bool> write(const QString &key, const QString &value) override {
        QFutureInterface<bool> promise;
        promise.reportStarted();
        enqueue([this, key, value, promise]() mutable { startWrite(key, value, promise); });
        return promise.future();
    }

    QFuture<bool> remove(const QString &key) override {
        QFutureInterface<bool> promise;
        promise.reportStarted();
        enqueue([this, key, promise]() mutable { startRemove(key, promise); });
        return promise.future();
    }

private:
    // With nothing running, the operation starts inside this call; otherwise it waits. For two
    // writes in a row, the first sets m_busy, the second stays in the queue, and the settle() of
    // the first starts it.
    void enqueue(std::function<void()> op) {
        m_queue.append(std::move(op));
        if (!m_busy)
            next();
    }
    // Called when no operation is under way: from enqueue() on an idle store and from settle()
    // after one ends. m_busy stays true from one operation to the next and drops only when the
    // queue is empty.
    void next() {
        if (m_queue.isEmpty()) {
            m_busy = false;
            return;
        }
        m_busy = true;
        m_queue.takeFirst()();
    }
    // The single exit of a queued operation. Each path of a write or removal must reach it exactly
    // once: without it the queue stops, and a second call would start the next operation too
    // early.
    void settle(QFutureInterface<bool> &promise, const std::optional<QString> &error) {
        if (error)
            promise.reportException(SecretStoreException(*error));
        else
            promise.reportResult(true);
        promise.reportFinished();
        next();
    }

    void startWrite(const QString &key, const QString &value, QFutureInterface<bool> promise) {
        auto *job = new QKeychain::WritePasswordJob(m_service);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        job->setTextData(value);
        QObject::connect(job, &QKeychain::Job::finished, &m_alive, [this, key, promise](QKeychain::Job *j) mutable {
            if (j->error() != QKeychain::NoError) {
                settle(promise, storeMessage(*j));
                return;
            }
            // The key is listed only after its value has been stored, so a failed write does not
            // add a key without an entry.
            updateIndex(key, true, promise);
        });
        job->start();
    }

    void startRemove(const QString &key, QFutureInterface<bool> promise) {
        auto *job = new QKeychain::DeletePasswordJob(m_service);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, &m_alive, [this, key, promise](QKeychain::Job *j) mutable {
            // A missing entry counts as removed, and the index is still updated. This lets a
            // repeated removal clear a key that stayed listed because an earlier index update
            // failed.
            if (j->error() != QKeychain::NoError && j->error() != QKeychain::EntryNotFound) {
                settle(promise, storeMessage(*j));
                return;
            }
            updateIndex(key, false, promise);
        });
        job->start();
    }

    using ReadDone = std::function<void(bool ok, bool missing, const QString &text, const QString &error)>;

    // Hands the outcome to done as flags. The error text is filled in even on success, so callers
    // must look at ok and missing first.
    void readEntry(const QString &key, ReadDone done) {
        auto *job = new QKeychain::ReadPasswordJob(m_service);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, &m_alive, [done](QKeychain::Job *j) {
            // The job deletes itself after this signal, so its text and error have to be taken
            // here. The cast holds because the connection is made to the ReadPasswordJob created
            // above.
            auto *read = static_cast<QKeychain::ReadPasswordJob *>(j);
            const bool missing = j->error() == QKeychain::EntryNotFound;
            done(j->error() == QKeychain::NoError, missing, read->textData(), storeMessage(*j));
        });
        job->start();
    }

    // An asynchronous loop: each call reads keys[i] and its callback calls again with i + 1,
    // carrying the map along. Two keys give calls with i = 0, 1 and 2, the last of which delivers
    // the map.
    void readEach(QStringList keys, int i, QMap<QString, QString> out,
                  QFutureInterface<QMap<QString, QString>> promise) {
        if (i >= keys.size()) {
            promise.reportResult(out);
            promise.reportFinished();
            return;
        }
        const QString key = keys[i];
        readEntry(key, [=, this](bool ok, bool, const QString &text, const QString &) mutable {
            if (ok) // an entry that vanished is skipped
                out.insert(key, text);
            readEach(keys, i + 1, out, promise);
        });
    }

    // Second half of a queued write or removal. It reads the list afresh instead of caching it,
    // and ends in settle() on each path.
    void updateIndex(const QString &key, bool add, QFutureInterface<bool> promise) {
        readEntry(kIndexKey, [=, this](bool ok, bool missing, const QString &text, const QString &error) mutable {
            if (!ok && !missing) {
                settle(promise, error);
                return;
            }
            QStringList keys;
            for (const auto &v : QJsonDocument::fromJson(text.toUtf8()).array())
                if (v.isString())
                    keys.append(v.toString());
            // Equal values mean the list is already right: adding a key that is listed, or
            // removing one that is not. Overwriting the value of a known key therefore costs no
            // index write.
            if (add == keys.contains(key)) {
                settle(promise, std::nullopt);
                return;
            }
            if (add)
                keys.append(key);
            else
                keys.removeAll(key);
            auto *job = new QKeychain::WritePasswordJob(m_service);
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            job->setKey(kIndexKey);
            job->setTextData(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact)));
            QObject::connect(job, &QKeychain::Job::finished, &m_alive, [this, promise](QKeychain::Job *j) mutable {
                settle(promise, j->error() != QKeychain::NoError ? std::optional<QString>(storeMessage(*j))
                                                                 : std::nullopt);
            });
            job->start();
        });
    }

    QString m_service;
    QList<std::function<void()>> m_queue;
    bool m_busy = false;
    // The context of every job's connection: the jobs have no parent and may finish after the
    // store is gone; with the store, this object and so each connection to a lambda that uses the
    // store go too.
    QObject m_alive;
};

} // namespace

std::unique_ptr<SecretStore> makeKeychainSecretStore(const QString &serviceName) {
    return std::make_unique<KeychainSecretStore>(serviceName);
}

} // namespace pelidorn

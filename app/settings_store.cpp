/*
 * Reads and writes typed settings over one INI file. The getters share rawText, which brings
 * whatever QSettings holds to plain text, and then parse that text strictly. The setters share
 * write, which first narrows the access rights of the file and its folder, once per store object,
 * and then sets the value, syncs and reports the status.
 */
#include "app/settings_store.h"

#include <QLocale>
#include <QStandardPaths>
#include <QStringList>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelidorn {

SettingsStore::SettingsStore(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

SettingsStore &SettingsStore::shared() {
    static SettingsStore store(defaultFilePath());
    return store;
}

QString SettingsStore::defaultFilePath() {
    // The generic location adds no organization or application name, so the subfolder is named
    // here; on Linux this is usually ~/.config/pelidorn/settings.ini.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/pelidorn/settings.ini");
}

QString SettingsStore::filePath() const { return m_settings->fileName(); }

bool SettingsStore::contains(const QString &key) const { return m_settings->contains(key); }

std::optional<QString> SettingsStore::rawText(const QString &key) const {
    if (!m_settings->contains(key))
        return std::nullopt;
    const QVariant v = m_settings->value(key);
    // An unquoted value with commas in a hand-edited file comes back as a list; it was one text.
    if (v.userType() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    if (!v.canConvert<QString>())
        return std::nullopt;
    // A value set during this run may still carry its own type; as text, a bool reads "true" or
    // "false", just as it does from the file.
    return v.toString();
}

std::optional<QString> SettingsStore::getString(const QString &key) const { return rawText(key); }

std::optional<qint64> SettingsStore::getInt(const QString &key) const {
    const auto text = rawText(key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // The whole text must be a number: " 12 " gives 12, while "12.5" gives none.
    const qint64 v = text->trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<double> SettingsStore::getDouble(const QString &key) const {
    const auto text = rawText(key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double v = text->trimmed().toDouble(&ok);
    // The parser accepts "inf" and "nan" as numbers. They are refused here because a NaN would
    // pass through a later clamp unchanged.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<bool> SettingsStore::getBool(const QString &key) const {
    const auto text = rawText(key);
    if (!text)
        return std::nullopt;
    // The match is exact, so "True" or "1" gives none and the caller's default applies.
    if (*text == QLatin1String("true"))
        return true;
    if (*text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

namespace {
// The settings hold the user's paths and history, so the file is the user's alone (0600 in a 0700
// folder) whatever the process umask, also when an older version made them wider.
void makeOwnerOnly(const QString &filePath) {
    const QString folder = QFileInfo(filePath).absolutePath();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    // Only the parents are made with the usual rights; the last folder is left to mkdir, so that
    // it starts out as 0700.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (::mkdir(nativeFolder.constData(), 0700) != 0 && errno == EEXIST) {
        struct stat st {};
        // An existing folder is changed only if it is a real directory owned by this user. With
        // 0755, the group and other bits are 055, so it is narrowed; lstat does not follow a link,
        // so a linked folder keeps its mode.
        if (::lstat(nativeFolder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & 0077) != 0)
            ::chmod(nativeFolder.constData(), 0700);
    }
    const QByteArray nativeFile = QFile::encodeName(filePath);
    // The mode counts only when the file is new. Without O_TRUNC existing settings survive the
    // open, and with O_NOFOLLOW a link in the file's place makes it fail.
    const int fd = ::open(nativeFile.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0077) != 0)
            ::fchmod(fd, 0600);
        ::close(fd);
    }
}
} // namespace

bool SettingsStore::write(const QString &key, const QVariant &value) {
    if (!m_ownerOnly) {
        makeOwnerOnly(m_settings->fileName());
        m_ownerOnly = true;
    }
    m_settings->setValue(key, value);
    // setValue alone may only change the copy in memory; the status tells about the disk after the
    // sync.
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

bool SettingsStore::setString(const QString &key, const QString &value) { return write(key, value); }
bool SettingsStore::setInt(const QString &key, qint64 value) { return write(key, value); }
bool SettingsStore::setDouble(const QString &key, double value) {
    // Written with every digit needed to read back the same number.
    return write(key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}
bool SettingsStore::setBool(const QString &key, bool value) { return write(key, value); }

QString isoTimeText(const QDateTime &time) { return time.toString(Qt::ISODateWithMs); }

std::optional<QDateTime> parseIsoTime(const QString &text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

} // namespace pelidorn

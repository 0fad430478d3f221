#include "pdf/pdf_predefined_cmap.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>

namespace pelidorn {

namespace {

// The largest predefined CMap of poppler-data is under 1 MB; a file far beyond is no CMap.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
// CIDs of the Adobe collections stay below 65536.
constexpr int kMaxCids = 65536;
// A range of a CMap that builds on another one becomes single codes when it is this small, so that it wins
// over the ranges of the CMap it uses.
constexpr quint64 kMaxExpandedRange = 1024;

// Names are plain file names: letters, digits, '-', '_' and '.', not starting with a dot.
bool plainName(const QByteArray &name) {
    if (name.isEmpty() || name.size() > 64 || name.startsWith('.'))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

QByteArray readSmallFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return {};
    return file.readAll();
}

QString cmapFilePath(const QByteArray &name, const QString &root) {
    const QDir base(root + QStringLiteral("/cMap"));
    for (const QString &collection : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = base.filePath(collection + QLatin1Char('/') + QString::fromLatin1(name));
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

std::optional<PdfCMap> loadCMap(const QByteArray &name, const QString &root, int depth) {
    if (!plainName(name) || depth > kMaxUsedCMaps)
        return std::nullopt;
    const QString path = cmapFilePath(name, root);
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray bytes = readSmallFile(path);
    PdfCMap own = PdfCMap::fromProgram(parseCMapProgram(bytes));
    own.vertical = cmapProgramIsVertical(bytes);
    static const QRegularExpression usecmap(QStringLiteral("/([^\\s/\\[\\]<>(){}%]+)\\s+usecmap"));
    const QRegularExpressionMatch used = usecmap.match(QString::fromLatin1(bytes));
    if (!used.hasMatch())
        return own.codespaceRanges.empty() ? std::nullopt : std::optional(std::move(own));
    std::optional<PdfCMap> parent = loadCMap(used.captured(1).toLatin1(), root, depth + 1);
    if (!parent)
        return own.codespaceRanges.empty() ? std::nullopt : std::optional(std::move(own));
    // The CMap's own codes win over those it builds on: its small ranges become single codes, which are looked
    // up first; a large own range goes before the parent's ranges.
    PdfCMap merged = std::move(*parent);
    merged.vertical = own.vertical; // a -V CMap builds on its -H one
    for (const CodespaceRange &r : own.codespaceRanges)
        merged.codespaceRanges.push_back(r);
    std::vector<CidRange> ranges;
    for (const CidRange &r : own.cidRanges) {
        if (r.high >= r.low && r.high - r.low < kMaxExpandedRange) {
            for (PdfCode c = r.low; c <= r.high; ++c)
                merged.cidChars.insert(c, r.firstCid + qint64(c - r.low));
        } else {
            ranges.push_back(r);
        }
    }
    for (auto it = own.cidChars.constBegin(); it != own.cidChars.constEnd(); ++it)
        merged.cidChars.insert(it.key(), it.value());
    ranges.insert(ranges.end(), merged.cidRanges.begin(), merged.cidRanges.end());
    merged.cidRanges = std::move(ranges);
    return merged;
}

QMutex cacheLock;

} // namespace

QString defaultPdfCMapRoot() { return QStringLiteral("/usr/share/poppler"); }

std::shared_ptr<const PdfCMap> predefinedCMap(const QByteArray &name, const QString &root) {
    static QHash<QString, std::shared_ptr<const PdfCMap>> cache;
    const QString key = root + QLatin1Char('\n') + QString::fromLatin1(name);
    {
        QMutexLocker lock(&cacheLock);
        if (const auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
    }
    std::shared_ptr<const PdfCMap> out;
    if (std::optional<PdfCMap> cmap = loadCMap(name, root, 0)) {
        cmap->collection = QFileInfo(cmapFilePath(name, root)).dir().dirName().toLatin1();
        // Thousands of ranges: sorted once so that each code is found by a binary search.
        std::stable_sort(cmap->cidRanges.begin(), cmap->cidRanges.end(),
                         [](const CidRange &a, const CidRange &b) { return a.low < b.low; });
        cmap->sortedRanges = true;
        out = std::make_shared<const PdfCMap>(std::move(*cmap));
    }
    QMutexLocker lock(&cacheLock);
    cache.insert(key, out);
    return out;
}

std::shared_ptr<const std::vector<char32_t>> collectionUnicode(const QByteArray &collection, const QString &root) {
    static QHash<QString, std::shared_ptr<const std::vector<char32_t>>> cache;
    const QString key = root + QLatin1Char('\n') + QString::fromLatin1(collection);
    {
        QMutexLocker lock(&cacheLock);
        if (const auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
    }
    std::shared_ptr<const std::vector<char32_t>> out;
    if (plainName(collection)) {
        const QByteArray bytes =
            readSmallFile(root + QStringLiteral("/cidToUnicode/") + QString::fromLatin1(collection));
        if (!bytes.isEmpty()) {
            auto table = std::make_shared<std::vector<char32_t>>();
            for (const QByteArray &line : bytes.split('\n')) {
                if (int(table->size()) >= kMaxCids)
                    break;
                bool ok = false;
                const uint point = line.trimmed().toUInt(&ok, 16);
                table->push_back(ok && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF) ? char32_t(point) : 0);
            }
            out = std::move(table);
        }
    }
    QMutexLocker lock(&cacheLock);
    cache.insert(key, out);
    return out;
}

} // namespace pelidorn

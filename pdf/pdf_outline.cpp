/*
 * Turns bookmark items into nested entries with a title and, where one is found, a page index.
 * outlineOf builds two lookup tables, page object numbers to indexes and destination names to
 * arrays, then walks the items, First leading to children and Next to siblings, while
 * destinationPage looks up each target. Malformed parts are skipped rather than reported, and
 * visited sets with a depth limit end looping links.
 */
#include "pdf/pdf_outline.h"

#include <QSet>

namespace pelidorn {

namespace {
// The array a destination value stands for: an array itself, or a dictionary's D array.
std::optional<PdfArray> destinationArray(PdfObjectStore &store, const PdfObject &value) {
    const PdfObject v = store.resolveObject(value);
    if (v.isArray())
        return v.items();
    if (v.isDictionary()) {
        const PdfObject d = store.resolveObject(v.dict().get("D"));
        if (d.isArray())
            return d.items();
    }
    return std::nullopt;
}

// The set and the output are shared by the whole walk, so of a name listed twice the first usable
// entry in tree order stays.
void walkNameTree(PdfObjectStore &store, const PdfDictionary &node, int depth, QSet<qint64> &visited,
                  PdfNamedDestinations &out) {
    if (depth >= kMaxOutlineDepth)
        return;
    const PdfObject names = store.resolveObject(node.get("Names"));
    if (names.isArray()) {
        const PdfArray &items = names.items();
        // The bound drops a key without a value: of 5 elements the pairs at 0 and 2 are read.
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            const PdfObject key = store.resolveObject(items[i]);
            if (!key.isString())
                continue;
            const QString name = decodeTextString(key.bytes());
            if (out.contains(name))
                continue;
            if (auto array = destinationArray(store, items[i + 1]))
                out.insert(name, *array);
        }
    }
    const PdfObject kids = store.resolveObject(node.get("Kids"));
    if (kids.isArray()) {
        for (const PdfObject &kid : kids.items()) {
            // Marked before the descent, so a node that lists itself among its Kids is not entered
            // again and again.
            if (kid.isReference()) {
                if (visited.contains(kid.refNumber()))
                    continue;
                visited.insert(kid.refNumber());
            }
            const PdfObject k = store.resolveObject(kid);
            if (k.isDictionary())
                walkNameTree(store, k.dict(), depth + 1, visited, out);
        }
    }
}

// The tables must outlive the walk. The visited set spans all levels, so an item linked from two
// places appears only where it is reached first.
struct OutlineWalk {
    PdfObjectStore &store;
    const PdfNamedDestinations &names;
    const PdfPageNumbers &pages;
    QSet<qint64> visited;

    // Next is followed in the loop and only First recurses, so a long flat list needs no extra
    // stack and depth counts nesting alone.
    std::vector<PdfOutlineEntry> read(PdfObject item, int depth) {
        std::vector<PdfOutlineEntry> out;
        if (depth >= kMaxOutlineDepth)
            return out;
        // Each item is visited once through its reference, so a Next loop ends.
        for (;;) {
            if (item.isNull())
                break;
            if (item.isReference()) {
                if (visited.contains(item.refNumber()))
                    break;
                visited.insert(item.refNumber());
            }
            const PdfObject resolved = store.resolveObject(item);
            if (!resolved.isDictionary())
                break;
            const PdfDictionary &d = resolved.dict();
            const PdfObject titleValue = store.resolveObject(d.get("Title"));
            const QString title = titleValue.isString() ? decodeTextString(titleValue.bytes()) : QString();
            const std::optional<int> page = destinationPage(store, d, names, pages);
            // Read before the decision to keep the item, because one with neither title nor page
            // stays if it has children. A dropped item still leads on to its Next.
            std::vector<PdfOutlineEntry> children = read(d.get("First"), depth + 1);
            if (!title.isEmpty() || page || !children.empty())
                out.push_back({title.isEmpty() ? QStringLiteral("(untitled)") : title, page, std::move(children)});
            item = d.get("Next");
        }
        return out;
    }
};
} // namespace

// Pages sharing an object number keep the lowest index: numbers 5, 9, 5 give 5 -> 0 and 9 -> 1.
// Pages without a number get no entry.
PdfPageNumbers pageNumberMap(const PdfDocument &document) {
    PdfPageNumbers map;
    const auto &pages = document.pages();
    for (size_t i = 0; i < pages.size(); ++i)
        if (auto n = pages[i].objectNumber(); n && !map.contains(*n))
            map.insert(*n, int(i));
    return map;
}

// The name tree is read before the catalog's flat Dests dictionary, so the tree's entry wins when
// both hold a name.
PdfNamedDestinations namedDestinations(PdfDocument &document) {
    PdfObjectStore &store = document.store();
    PdfNamedDestinations out;
    const PdfObject names = store.resolveObject(document.catalog().get("Names"));
    if (names.isDictionary()) {
        const PdfObject dests = store.resolveObject(names.dict().get("Dests"));
        if (dests.isDictionary()) {
            QSet<qint64> visited;
            walkNameTree(store, dests.dict(), 0, visited, out);
        }
    }
    const PdfObject dests = store.resolveObject(document.catalog().get("Dests"));
    if (dests.isDictionary()) {
        for (const auto &[key, value] : dests.dict().entries()) {
            const QString name = QString::fromLatin1(key);
            if (out.contains(name))
                continue;
            if (auto array = destinationArray(store, value))
                out.insert(name, *array);
        }
    }
    return out;
}

std::optional<int> destinationPage(PdfObjectStore &store, const PdfDictionary &item, const PdfNamedDestinations &names,
                                   const PdfPageNumbers &pages) {
    PdfObject dest = item.get("Dest");
    // An explicit null counts as no Dest. The action is consulted only then, and only a GoTo
    // action supplies a target.
    if (!item.contains("Dest") || dest.isNull()) {
        dest = PdfObject();
        const PdfObject action = store.resolveObject(item.get("A"));
        if (action.isDictionary() && store.resolveObject(action.dict().get("S")).isName("GoTo"))
            dest = action.dict().get("D");
    }
    if (dest.isNull())
        return std::nullopt;
    const PdfObject d = store.resolveObject(dest);
    PdfArray array;
    if (d.isArray()) {
        array = d.items();
    } else if (d.isName() || d.isString()) {
        // Must decode as namedDestinations does for its keys, Latin-1 for names and
        // decodeTextString for strings, or non-ASCII names would be missed.
        const QString name = d.isName() ? QString::fromLatin1(d.text()) : decodeTextString(d.bytes());
        const auto it = names.constFind(name);
        if (it == names.constEnd())
            return std::nullopt;
        array = *it;
    } else {
        return std::nullopt;
    }
    if (array.empty())
        return std::nullopt;
    // Must stay unresolved: the page table is keyed by object number, which is lost once the
    // page's dictionary replaces the reference.
    const PdfObject &first = array.front();
    if (first.isReference()) {
        const auto it = pages.constFind(first.refNumber());
        return it == pages.constEnd() ? std::nullopt : std::optional<int>(*it);
    }
    if (first.isNumber()) {
        const qint64 n = first.intValue();
        if (n >= 0 && n < pages.size())
            return int(n);
    }
    return std::nullopt;
}

std::vector<PdfOutlineEntry> outlineOf(PdfDocument &document) {
    PdfObjectStore &store = document.store();
    const PdfObject root = store.resolveObject(document.catalog().get("Outlines"));
    if (!root.isDictionary())
        return {};
    const PdfPageNumbers pages = pageNumberMap(document);
    const PdfNamedDestinations names = namedDestinations(document);
    OutlineWalk walk{store, names, pages, {}};
    // The root is no entry itself: its First starts at depth 0.
    return walk.read(root.dict().get("First"), 0);
}

} // namespace pelidorn

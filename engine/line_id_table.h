#pragma once
// Line ids: every distinct line text gets one int, handed out from 0 in order of first
// appearance. The table is flat (open addressing over the lines' 64-bit hashes, holding ids into
// a list of the texts' places), so it keeps no object per line: building it allocates a few
// growing arrays, and dropping it, also when a comparison is cancelled half-way, frees those few
// blocks instead of millions of small ones. Two texts share an id only when they are equal: a
// hash match is always checked against the text itself.

#include "engine/cancel_token.h"
#include "engine/memory_pages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pelidorn {

// A well-mixed hash of a run of bytes (equal runs hash alike; any run of any length).
uint64_t hashLineBytes(const void *data, size_t bytes);

// The table over texts of `Unit`s (bytes, or UTF-16 units). It does not copy the texts it is
// given: each must stay where it is, unchanged, for as long as the table lives.
template <typename Unit> class LineIdTable {
public:
    static uint64_t hashOf(const Unit *text, size_t length) { return hashLineBytes(text, length * sizeof(Unit)); }

    // Room for `expected` distinct texts before the table grows.
    void reserve(size_t expected) {
        size_t slots = m_slots.empty() ? 1024 : m_slots.size();
        while (slots < 2 * expected)
            slots *= 2;
        if (slots != m_slots.size())
            rehash(slots);
        m_entries.reserve(expected);
    }

    // Fetches the slot where a text of this hash is looked for first; a batch of lookups whose
    // slots were fetched ahead overlaps its cache misses instead of taking them one by one.
    void prefetch(uint64_t hash) const {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[size_t(uint32_t(hash)) & (m_slots.size() - 1)]);
    }

    // The id of the text; a new text gets the next id.
    int intern(const Unit *text, size_t length, uint64_t hash) {
        if ((m_entries.size() + 1) * 2 > m_slots.size())
            rehash(m_slots.empty() ? 1024 : m_slots.size() * 2);
        const size_t mask = m_slots.size() - 1;
        const uint32_t key = uint32_t(hash);
        for (size_t at = size_t(key) & mask;; at = (at + 1) & mask) {
            const uint64_t slot = m_slots[at];
            if (slot == 0) {
                m_entries.push_back(Entry{text, length});
                m_slots[at] = (uint64_t(key) << 32) | uint64_t(m_entries.size());
                return int(m_entries.size() - 1);
            }
            if (uint32_t(slot >> 32) != key)
                continue;
            const Entry &e = m_entries[size_t(uint32_t(slot)) - 1];
            if (e.length == length && (length == 0 || std::memcmp(e.text, text, length * sizeof(Unit)) == 0))
                return int(uint32_t(slot)) - 1;
        }
    }

    // Points the text of an id at another place holding the same units (a copy the caller keeps).
    void moveText(int id, const Unit *text) { m_entries[size_t(id)].text = text; }

    size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        const Unit *text;
        size_t length;
    };

    // A slot holds the low half of a text's hash (where it is looked for, and a first check that
    // spares most text comparisons) above its id + 1; 0 is an empty slot. The table grows from
    // the slots alone, without hashing any text again.
    void rehash(size_t count) {
        std::vector<uint64_t> slots;
        assignZeroed(slots, count);
        const size_t mask = count - 1;
        for (size_t i = 0; i < m_slots.size(); ++i) {
            if ((i & 0xFFFFF) == 0)
                pollCancellation();
            const uint64_t slot = m_slots[i];
            if (slot == 0)
                continue;
            size_t at = size_t(uint32_t(slot >> 32)) & mask;
            while (slots[at] != 0)
                at = (at + 1) & mask;
            slots[at] = slot;
        }
        m_slots.swap(slots);
    }

    std::vector<uint64_t> m_slots;
    std::vector<Entry> m_entries;
};

} // namespace pelidorn

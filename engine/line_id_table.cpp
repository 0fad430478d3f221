#include "engine/line_id_table.h"

namespace pelidorn {

uint64_t hashLineBytes(const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ (uint64_t(n) * 0xFF51AFD7ED558CCDULL);
    auto load = [](const char *at, size_t bytes) {
        uint64_t w = 0;
        std::memcpy(&w, at, bytes);
        return w;
    };
    // The last bytes without a copy of variable length: the word that ends the run (it may
    // overlap bytes already taken) or, for short runs, two overlapping halves.
    uint64_t last;
    if (n >= 8) {
        last = load(p + n - 8, 8);
        for (; n > 8; p += 8, n -= 8) {
            h = (h ^ load(p, 8)) * 0xBF58476D1CE4E5B9ULL;
            h ^= h >> 29;
        }
    } else if (n >= 4) {
        last = load(p, 4) | (load(p + n - 4, 4) << 32);
    } else if (n > 0) {
        last = uint64_t(uint8_t(p[0])) | (uint64_t(uint8_t(p[n / 2])) << 8) | (uint64_t(uint8_t(p[n - 1])) << 16);
    } else {
        last = 0;
    }
    h = (h ^ last) * 0x94D049BB133111EBULL;
    h ^= h >> 32;
    return h;
}

} // namespace pelidorn

/*
 * Parses JSON text by letting the library's event parser drive a builder that places each value
 * straight into the result tree. Opening a container pushes its address on a stack, a key selects
 * the member slot the next value goes to, and closing pops the stack. A handler that returns false
 * ends the parse, and the caller then gets no value, whatever was built by then.
 */
#include "engine/json_read.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace pelidorn {

namespace {

// Builds the value from the parser's events. The library's own builder inserts each member of
// an ordered object by searching the members before it (quadratic in an object's width); this
// one keeps a hash of the keys of every open object, and it stops at the nesting limit.
template <class J>
class BoundedBuilder {
public:
    using string_t = typename J::string_t;
    using object_t = typename J::object_t;
    using array_t = typename J::array_t;
    static constexpr bool ordered = !std::is_same_v<object_t, typename nlohmann::json::object_t>;

    BoundedBuilder(J &root, int maxDepth) : m_root(root), m_maxDepth(maxDepth) {}

    bool null() { return put(J(nullptr)) != nullptr; }
    bool boolean(bool v) { return put(J(v)) != nullptr; }
    bool number_integer(typename J::number_integer_t v) { return put(J(v)) != nullptr; }
    bool number_unsigned(typename J::number_unsigned_t v) { return put(J(v)) != nullptr; }
    bool number_float(typename J::number_float_t v, const string_t &) { return put(J(v)) != nullptr; }
    bool string(string_t &v) { return put(J(std::move(v))) != nullptr; }
    bool binary(typename J::binary_t &v) { return put(J(std::move(v))) != nullptr; }

    bool start_object(std::size_t) { return open(J::object()); }
    bool start_array(std::size_t) { return open(J::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Points m_slot at the member that the next value fills. In {"a":1,"b":2,"a":3} the second "a"
    // finds index 0, so 3 overwrites 1 and the order stays a, b. The map type gets the same
    // overwriting from operator[].
    bool key(string_t &k) {
        J &object = *m_stack.back();
        auto &members = object.template get_ref<object_t &>();
        if constexpr (ordered) {
            auto &seen = m_keys.back();
            auto &vector = static_cast<typename object_t::Container &>(members);
            const auto found = seen.find(k);
            if (found != seen.end()) {
                m_slot = &vector[found->second].second;
                return true;
            }
            // Copies the key and notes its index before the next line moves the key away and grows
            // the vector.
            seen.emplace(k, vector.size());
            vector.emplace_back(std::move(k), J());
            m_slot = &vector.back().second;
        } else {
            m_slot = &members[std::move(k)];
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    // Returns the value's final address, which open() needs for the stack. Inside an object it
    // relies on key() having set m_slot just before.
    J *put(J &&value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        J &top = *m_stack.back();
        if (top.is_array()) {
            auto &items = top.template get_ref<array_t &>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *m_slot = std::move(value);
        return m_slot;
    }

    // Checks the depth before placing anything: with a limit of 2, [[1]] passes and the third
    // bracket of [[[1]]] is refused. Scalars do not count as a level.
    bool open(J &&container) {
        if (int(m_stack.size()) >= m_maxDepth)
            return false;
        m_stack.push_back(put(std::move(container)));
        if constexpr (ordered)
            m_keys.emplace_back();
        return true;
    }

    bool close() {
        if constexpr (ordered)
            m_keys.pop_back();
        m_stack.pop_back();
        return true;
    }

    J &m_root;
    int m_maxDepth;
    // The open containers, outermost first. A pointer stays valid while its container is open:
    // only the innermost container grows.
    std::vector<J *> m_stack;
    // Runs parallel to m_stack, with an unused entry for each array, so close() can pop both
    // alike. It holds indices because growth of the vector may move its members.
    std::vector<std::unordered_map<std::string, std::size_t>> m_keys;
    // A nested object overwrites this, which does no harm: after it closes, the outer object's
    // next value is preceded by its own key.
    J *m_slot = nullptr;
};

template <class J>
std::optional<J> parseBounded(const QByteArray &text, int maxDepth) {
    J root;
    BoundedBuilder<J> builder(root, maxDepth);
    if (!J::sax_parse(text.constData(), text.constData() + text.size(), &builder))
        return std::nullopt;
    return root;
}

} // namespace

std::optional<nlohmann::ordered_json> parseBoundedJson(const QByteArray &text, int maxDepth) {
    return parseBounded<nlohmann::ordered_json>(text, maxDepth);
}

std::optional<nlohmann::json> parseBoundedJsonMap(const QByteArray &text, int maxDepth) {
    return parseBounded<nlohmann::json>(text, maxDepth);
}

} // namespace pelidorn

#pragma once
// Every write to a file that belongs to the user runs inside one explicit save flow. The guard
// refuses a write outside a flow and a second flow while one is running.

#include <QString>

#include <atomic>
#include <stdexcept>
#include <utility>

namespace pelidorn {

// A call made in the wrong program state (a write outside a save flow, a nested save flow).
class StateError : public std::logic_error {
public:
    explicit StateError(const QString &message) : std::logic_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

class WriteGuard {
public:
    // Runs one save flow and returns the action's result; an exception thrown by the action
    // passes through unchanged. Throws StateError at once when a flow is already running.
    template <typename Action>
    static auto run(Action &&action) -> decltype(action()) {
        enter();
        struct Leave {
            ~Leave() { WriteGuard::leave(); }
        } leave;
        return std::forward<Action>(action)();
    }

    static bool isActive() { return s_counter.load() > 0; }
    static int depth() { return s_counter.load(); }

private:
    static void enter();
    static void leave() { --s_counter; }
    static std::atomic<int> s_counter;
};

// Returns when a save flow is running; throws StateError naming the path otherwise.
void assertInsideWriteGuard(const QString &path);

} // namespace pelidorn

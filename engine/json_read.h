#pragma once
// JSON read from files the user can be handed (workspaces, the autosave file, profile exports,
// stored settings): parsed with a nesting limit and in time linear in the text, so that a
// deeply nested or very wide file is refused or read quickly instead of overflowing the stack or
// freezing the window.

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>

namespace pelidorn {

// Deeper than any file the program writes (a workspace nests three levels, a profile four).
inline constexpr int kMaxJsonDepth = 64;

// None when the text is not JSON or nests deeper than maxDepth. A member repeated in an object
// keeps its first place and its last value.
std::optional<nlohmann::ordered_json> parseBoundedJson(const QByteArray &text, int maxDepth = kMaxJsonDepth);
std::optional<nlohmann::json> parseBoundedJsonMap(const QByteArray &text, int maxDepth = kMaxJsonDepth);

} // namespace pelidorn

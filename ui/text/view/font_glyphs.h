#pragma once
// Glyphs of the shipped Material Icons font that the text view and its bars draw directly, by the
// font's own code points (the window's icon table in ui/shell/controls/app_icons.h names icons by
// another numbering and maps them; these need no mapping).

namespace pelidorn::fontGlyphs {

inline constexpr char32_t error = 0xE000;
inline constexpr char32_t cloud = 0xE2BD;
inline constexpr char32_t download = 0xE2C4;
inline constexpr char32_t down = 0xE313;
inline constexpr char32_t up = 0xE316;
inline constexpr char32_t pencil = 0xE3C9;
inline constexpr char32_t arrowBack = 0xE5C4;
inline constexpr char32_t dropDown = 0xE5C5;
inline constexpr char32_t arrowForward = 0xE5C8;
inline constexpr char32_t check = 0xE5CA;
inline constexpr char32_t close = 0xE5CD;
inline constexpr char32_t refresh = 0xE5D5;
inline constexpr char32_t unfoldLess = 0xE5D6;
inline constexpr char32_t bookmark = 0xE866;
inline constexpr char32_t lock = 0xE897;
inline constexpr char32_t lockOpen = 0xE898;
inline constexpr char32_t search = 0xE8B6;
inline constexpr char32_t visibility = 0xE8F4;

} // namespace pelidorn::fontGlyphs

#pragma once
// Scroll bars tell assistive technology which way they scroll: the toolkit's own scroll bar reads
// out no name, and a screen reader user hears "scroll bar" with nothing to tell two of them apart.

namespace pelidorn {

// Installs the accessibility of every scroll bar of the application: a vertical or horizontal
// scroll bar by name (from the message tables) unless the bar has a name of its own, its value,
// range and step as the toolkit's own. Call once the application exists.
void installScrollBarAccessibility();

} // namespace pelidorn

#pragma once
// What a window start learns from its arguments, and the language the window uses when none is
// chosen in the settings. Display-free, so that both are tested without a window.

#include "app/app_controller.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pelidorn {

// The first two arguments that do not begin with "-" (none for a --merge start); the start type
// from the first of them (a folder, links followed, gives directory; anything else file);
// --identical-popup; and the merge request of a --merge start (none when its values are missing).
AppStart appStartFromArguments(const QStringList &arguments);

// The window's language when the settings name none: the first of "de", "en", "es", "fr", "ja",
// "pt", "zh" whose language code equals the system locale's (retired codes replaced first);
// English without a system locale or without a match. Region and script do not count.
QString resolveAppLocale(const std::optional<QString> &systemLocale);

} // namespace pelidorn

#pragma once
// Opening files, folders and links with their default application, and files in the user's
// external editor. Programs start with an argument list, never through a shell.

#include "app/settings_model.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelidorn {

// The one argument handed to the desktop's open facility: a link (a text with a scheme, such as
// https: or mailto:, that is not an existing local name) unchanged, else the absolute local path,
// which never begins with "-" and so is never read as an option.
QString systemOpenArgument(const QString &target);

// Opens the target with its default application (xdg-open); false when it could not be started.
bool openWithSystemDefault(const QString &target);

// Starts the editor program (the setting names one program; it is not split into words, so a
// path with blanks works) with the path as its only argument and waits for it to end: none
// when it ends with 0, else its error output trimmed, or the reason it could not start. An empty
// editor opens the path with its default application instead.
using EditorResult = std::function<void(const std::optional<QString> &error)>;
void launchExternalEditor(const QString &path, const QString &editor, QObject *context, EditorResult done);

// The page action: the editor from the settings; an error text goes to onError, which shows the
// notice "Failed to open in external editor: " followed by it.
void openInExternalEditor(const QString &path, const SettingsModel &settings, QObject *context,
                          std::function<void(const QString &error)> onError);

} // namespace pelidorn

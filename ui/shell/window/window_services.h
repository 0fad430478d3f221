#pragma once
// What the window asks of the platform: the native pickers, the question dialogs, the clipboard,
// the open facility and the clock. Tests replace them to drive the flows without dialogs.

#include "app/app_controller.h"
#include "ui/shell/window/dialogs.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelidorn {

struct WindowServices {
    // Several files (or one); empty when cancelled.
    std::function<QStringList(QWidget *parent, bool multiple, const QString &startFolder)> pickFiles;
    std::function<std::optional<QString>(QWidget *parent, const QString &startFolder, const QString &title)> pickFolder;
    // The workspace dialogs (open or save, with title, default name and extension).
    FilePicker pickWorkspaceFile;
    std::function<std::optional<int>(QWidget *parent, const ChoicePrompt &prompt)> ask;
    std::function<QString()> clipboardText;
    std::function<void(const QString &text)> setClipboardText;
    std::function<void(const QString &target)> openExternally;
    std::function<QDateTime()> now;
};

WindowServices defaultWindowServices();

} // namespace pelidorn

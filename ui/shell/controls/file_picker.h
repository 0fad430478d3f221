#pragma once
// The native file dialogs behind an interface, so that screens can be tested through their picker
// flows without a dialog: the real picker wraps QFileDialog, tests answer from a script.

#include "app/app_controller.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace pelidorn {

// Held while a modal picker is open: when it closes, the window is made active again and the
// control that had the keys before it opened gets them back. Without a window manager nothing
// else does, and every key pressed after the picker would be lost.
class PickerFocusReturn {
public:
    PickerFocusReturn();
    ~PickerFocusReturn();
    PickerFocusReturn(const PickerFocusReturn &) = delete;
    PickerFocusReturn &operator=(const PickerFocusReturn &) = delete;

private:
    QPointer<QWidget> m_opener;
};

class FilePickerService {
public:
    virtual ~FilePickerService() = default;
    // One or several existing files; none when the dialog was cancelled.
    virtual std::optional<QStringList> pickFiles(const QString &title, bool multiple) = 0;
    // An existing folder; none when cancelled.
    virtual std::optional<QString> pickFolder(const QString &title) = 0;
    // A file to open or a target to save to, as the request says; none when cancelled.
    virtual std::optional<QString> pickForRequest(const FileDialogRequest &request) = 0;

    // The request-based picker the application controller takes (profile import and export).
    FilePicker asFilePicker() {
        return [this](const FileDialogRequest &r) { return pickForRequest(r); };
    }
};

// The platform's dialogs (QFileDialog), modal to the parent.
class NativeFilePicker : public FilePickerService {
public:
    explicit NativeFilePicker(QWidget *parent = nullptr) : m_parent(parent) {}
    std::optional<QStringList> pickFiles(const QString &title, bool multiple) override;
    std::optional<QString> pickFolder(const QString &title) override;
    std::optional<QString> pickForRequest(const FileDialogRequest &request) override;

private:
    QPointer<QWidget> m_parent;
};

// Answers each call with the next scripted answer (none, a cancel, when the script has run out)
// and records what was asked.
class ScriptedFilePicker : public FilePickerService {
public:
    struct Call {
        enum class Kind { files, folder, request };
        Kind kind;
        QString title;
        bool multiple = false;
        FileDialogRequest request;
    };

    void answer(std::optional<QStringList> paths) { m_answers.append(std::move(paths)); }
    const QList<Call> &calls() const { return m_calls; }

    std::optional<QStringList> pickFiles(const QString &title, bool multiple) override;
    std::optional<QString> pickFolder(const QString &title) override;
    std::optional<QString> pickForRequest(const FileDialogRequest &request) override;

private:
    std::optional<QStringList> next();

    QList<std::optional<QStringList>> m_answers;
    QList<Call> m_calls;
};

} // namespace pelidorn

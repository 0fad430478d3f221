#pragma once
// The window's commands in one table: the name the shortcuts dialog lists, the keys that run the
// command and how many of them the dialog shows. Each widget that answers a command adds a QAction
// for it with addCommandAction; the action only answers while the focus is inside its widget
// (Qt::WidgetWithChildrenShortcut), so the page of a hidden tab never does. The shortcuts dialog
// reads its key texts from the same table, so the two cannot drift apart.

#include <QKeySequence>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QKeyEvent;
class QWidget;

namespace pelidorn {

enum class Command {
    saveFile,
    reload,
    undo,
    redo,
    nextDiff,
    previousDiff,
    search,
    toggleBookmark,
    selectAll,
    copy,
    cut,
    newTab,
    closeTab,
    switchTab, // one action per tab number 1 to 9
    compareClipboard,
    saveWorkspace,
    openWorkspace,
    keyboardShortcuts,
    goToOffset,
    switchViewer, // a file tab's text pair: the text view or the hex view
    // The merge page's conflict keys.
    previousConflict,
    nextConflict,
    acceptLeft,
    acceptRight,
    acceptBoth,           // left lines first
    acceptBothRightFirst,
    gitOpenPair,        // the Git page's changed-file list
    gitResolveConflict, // the Git page's changed-file list
};

struct CommandKeys {
    QString name;             // English in every language; empty for commands the dialog leaves out
    QList<QKeySequence> keys; // every binding; the first ones are what the dialog lists
    int listed = 1;           // how many of the keys the dialog lists
};

// The keys of a command; for switchTab those of tab `tabNumber` (1 to 9).
CommandKeys commandKeys(Command command, int tabNumber = 1);

// The action of the command on the owner: its keys, the owner-and-children context, added to
// the owner. Its object name is the command's (for tests and the accessibility tree).
QAction *addCommandAction(QWidget *owner, Command command, std::function<void()> run, int tabNumber = 1);

// The owner's enabled action one of whose keys the event is; none when no key matches. The
// widgets run their commands through this when a key event reaches them directly, not through
// the toolkit's shortcut map (as QTest sends keys to a widget that does not hold the focus).
QAction *commandActionForKey(const QWidget *owner, const QKeyEvent *event);

// For a key event delivered to a widget directly: runs the first command of the widget or of one
// of its ancestors (up to its window) whose key it is. True when one ran.
bool runCommandForKey(QWidget *from, const QKeyEvent *event);

// The rows of the shortcuts dialog in their order: (action, keys), English in every language.
QList<QPair<QString, QString>> shortcutRows();

} // namespace pelidorn

/*
 * Ties each command to its keys, its name and its action. commandKeys is the one table:
 * addCommandAction builds a widget's QAction from it, and shortcutRows takes the dialog's texts
 * from it. A key press reaches a command either through Qt's shortcut handling or through
 * runCommandForKey, which searches the actions already added to the widgets, so both follow the
 * same keys. A new command needs a case in both switches.
 */
#include "ui/shell/window/commands.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>

namespace pelidorn {

namespace {

// Portable text is read the same in every language; native text could expect translated key names.
QKeySequence ks(const char *text) { return QKeySequence(QString::fromLatin1(text), QKeySequence::PortableText); }

// There is no default case, so a compiler that checks switches over enums can point out a command
// left out here. The empty string is only for a value outside the enum.
const char *objectNameOf(Command c) {
    switch (c) {
    case Command::saveFile: return "saveFileAction";
    case Command::reload: return "reloadAction";
    case Command::undo: return "undoAction";
    case Command::redo: return "redoAction";
    case Command::nextDiff: return "nextDiffAction";
    case Command::previousDiff: return "previousDiffAction";
    case Command::search: return "searchAction";
    case Command::toggleBookmark: return "toggleBookmarkAction";
    case Command::selectAll: return "selectAllAction";
    case Command::copy: return "copyAction";
    case Command::cut: return "cutAction";
    case Command::newTab: return "newTabAction";
    case Command::closeTab: return "closeTabAction";
    case Command::switchTab: return "switchTabAction";
    case Command::compareClipboard: return "compareClipboardAction";
    case Command::saveWorkspace: return "saveWorkspaceAction";
    case Command::openWorkspace: return "openWorkspaceAction";
    case Command::keyboardShortcuts: return "keyboardShortcutsAction";
    case Command::goToOffset: return "goToOffsetAction";
    case Command::switchViewer: return "switchViewerAction";
    case Command::previousConflict: return "previousConflictAction";
    case Command::nextConflict: return "nextConflictAction";
    case Command::acceptLeft: return "acceptLeftAction";
    case Command::acceptRight: return "acceptRightAction";
    case Command::acceptBoth: return "acceptBothAction";
    case Command::acceptBothRightFirst: return "acceptBothRightFirstAction";
    case Command::gitOpenPair: return "gitOpenPairAction";
    case Command::gitResolveConflict: return "gitResolveConflictAction";
    }
    return "";
}

} // namespace

// n matters only for switchTab. The order of the keys counts: shortcutRows shows them from the
// front, as many as the listed field says, so a key that should work without being shown belongs
// at the end.
CommandKeys commandKeys(Command c, int n) {
    switch (c) {
    // Meta+S is the save key where Ctrl is not the command key.
    case Command::saveFile: return {QStringLiteral("Save file"), {ks("Ctrl+S"), ks("Meta+S")}};
    case Command::reload: return {QString(), {ks("F5")}};
    case Command::undo: return {QStringLiteral("Undo"), {ks("Ctrl+Z")}};
    // The 2 makes the dialog show both keys, as "Ctrl+Shift+Z / Ctrl+Y".
    case Command::redo: return {QStringLiteral("Redo"), {ks("Ctrl+Shift+Z"), ks("Ctrl+Y")}, 2};
    case Command::nextDiff: return {QStringLiteral("Next diff"), {ks("F7")}};
    case Command::previousDiff: return {QStringLiteral("Previous diff"), {ks("Shift+F7")}};
    case Command::search: return {QStringLiteral("Search"), {ks("Ctrl+F")}};
    case Command::toggleBookmark: return {QString(), {ks("Ctrl+B")}};
    // Shift does not matter for these three.
    case Command::selectAll: return {QString(), {ks("Ctrl+A"), ks("Ctrl+Shift+A")}};
    case Command::copy: return {QString(), {ks("Ctrl+C"), ks("Ctrl+Shift+C")}};
    case Command::cut: return {QString(), {ks("Ctrl+X"), ks("Ctrl+Shift+X")}};
    case Command::newTab: return {QStringLiteral("New tab"), {ks("Ctrl+T"), ks("Ctrl+Shift+T")}};
    case Command::closeTab: return {QStringLiteral("Close tab"), {ks("Ctrl+W"), ks("Ctrl+Shift+W")}};
    case Command::switchTab: {
        // Shifted digits arrive as their symbols on many layouts: Ctrl+Shift+1 switches as well.
        static const char shifted[] = "!@#$%^&*(";
        // The bound keeps i within the nine symbols: 0 becomes 1 and 12 becomes 9. For n = 3, i is
        // 2 and the keys are Ctrl+3, Ctrl+Shift+3 and Ctrl+Shift+#.
        const int i = qBound(1, n, 9) - 1;
        const QString digit = QString::number(i + 1);
        return {QStringLiteral("Switch tab"),
                {QKeySequence(QStringLiteral("Ctrl+") + digit, QKeySequence::PortableText),
                 QKeySequence(QStringLiteral("Ctrl+Shift+") + digit, QKeySequence::PortableText),
                 QKeySequence(QStringLiteral("Ctrl+Shift+") + QLatin1Char(shifted[i]), QKeySequence::PortableText)}};
    }
    case Command::compareClipboard: return {QStringLiteral("Compare clipboard"), {ks("Ctrl+Shift+V")}};
    // Because this key is taken, saveFile cannot accept Shift as well in the way copy and cut do.
    case Command::saveWorkspace: return {QString(), {ks("Ctrl+Shift+S")}};
    case Command::openWorkspace: return {QString(), {ks("Ctrl+Shift+O")}};
    // Ctrl+Shift+/ arrives as Ctrl+? on most layouts. One binding only: the same key bound as
    // Ctrl+? and Ctrl+Shift+? is an ambiguous shortcut to the toolkit, which then runs neither.
    case Command::keyboardShortcuts:
        return {QStringLiteral("Keyboard shortcuts"), {ks("Ctrl+?")}};
    case Command::goToOffset: return {QStringLiteral("Go to byte offset (hex view)"), {ks("Ctrl+G")}};
    // H for hex; no other command and no view's own keys use it. Not among the dialog's rows.
    case Command::switchViewer: return {QStringLiteral("Switch between text and binary view"), {ks("Ctrl+Shift+H")}};
    case Command::previousConflict: return {QStringLiteral("Previous conflict (merge)"), {ks("Alt+Up")}};
    case Command::nextConflict: return {QStringLiteral("Next conflict (merge)"), {ks("Alt+Down")}};
    case Command::acceptLeft: return {QStringLiteral("Accept left (merge)"), {ks("Alt+Left")}};
    case Command::acceptRight: return {QStringLiteral("Accept right (merge)"), {ks("Alt+Right")}};
    case Command::acceptBoth: return {QStringLiteral("Accept both, left first (merge)"), {ks("Alt+B")}};
    case Command::acceptBothRightFirst:
        return {QStringLiteral("Accept both, right first (merge)"), {ks("Alt+Shift+B")}};
    // The Git page's file list; the shortcuts dialog keeps its fixed rows, these two are not among them.
    case Command::gitOpenPair: return {QString(), {ks("Return"), ks("Enter")}};
    case Command::gitResolveConflict: return {QString(), {ks("Ctrl+R")}};
    }
    return {};
}

// The owner is the action's parent and deletes it. run must hold a function, as it is called
// without a check. The object name does not carry tabNumber, so the actions for different tabs
// share one name.
QAction *addCommandAction(QWidget *owner, Command command, std::function<void()> run, int tabNumber) {
    const CommandKeys keys = commandKeys(command, tabNumber);
    auto *action = new QAction(keys.name, owner);
    action->setObjectName(QLatin1String(objectNameOf(command)));
    action->setShortcuts(keys.keys);
    // The shortcut works only while the focus is in owner or a widget inside it, which lets
    // separate parts of a window use the same key for their own commands. It takes effect through
    // addAction below.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A held key repeats its command (the next change, undo, …).
    action->setAutoRepeat(true);
    QObject::connect(action, &QAction::triggered, owner, [run = std::move(run)] { run(); });
    owner->addAction(action);
    return action;
}

QAction *commandActionForKey(const QWidget *owner, const QKeyEvent *event) {
    if (event->type() != QEvent::KeyPress || event->key() == 0 || event->key() == Qt::Key_unknown)
        return nullptr;
    // The keypad flag is dropped so that Ctrl+1 on the keypad equals Ctrl+1 in the table. The
    // other modifiers must match exactly: Ctrl+Shift+C is found only because copy lists it as a
    // key of its own.
    const QKeySequence pressed(int(event->modifiers() & ~Qt::KeypadModifier) | event->key());
    for (QAction *a : owner->actions())
        if (a->isEnabled() && a->shortcuts().contains(pressed))
            return a;
    return nullptr;
}

// Goes from the widget up through its parents, so the nearest enabled action wins and a disabled
// one leaves the key to a widget further up. The walk ends at the first window, so a key pressed
// in a dialog does not run a command of the window behind it. True means that an action was
// triggered.
bool runCommandForKey(QWidget *from, const QKeyEvent *event) {
    for (QWidget *w = from; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (QAction *a = commandActionForKey(w, event)) {
            a->trigger();
            return true;
        }
    return false;
}

QList<QPair<QString, QString>> shortcutRows() {
    // The second bound keeps the loop within the keys when listed is larger than their number.
    auto listed = [](Command c) {
        const CommandKeys k = commandKeys(c);
        QStringList texts;
        for (int i = 0; i < k.listed && i < k.keys.size(); ++i)
            texts << k.keys[i].toString(QKeySequence::PortableText);
        return QPair<QString, QString>(k.name, texts.join(QStringLiteral(" / ")));
    };
    // The rows that are not commands of the window: pointer gestures and the folder page's key.
    return {listed(Command::saveFile),
            listed(Command::undo),
            listed(Command::redo),
            listed(Command::nextDiff),
            listed(Command::previousDiff),
            listed(Command::search),
            listed(Command::newTab),
            listed(Command::closeTab),
            {commandKeys(Command::switchTab).name, QStringLiteral("Ctrl+1–9")},
            {QStringLiteral("Font size larger"), QStringLiteral("Ctrl+Scroll Up")},
            {QStringLiteral("Font size smaller"), QStringLiteral("Ctrl+Scroll Down")},
            {QStringLiteral("Add anchor"), QStringLiteral("Ctrl+Click (left then right)")},
            listed(Command::compareClipboard),
            {QStringLiteral("Select/compare files (dir view)"), QStringLiteral("Space")},
            listed(Command::keyboardShortcuts)};
}

} // namespace pelidorn

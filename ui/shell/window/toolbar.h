#pragma once
// The main toolbar: the brand, the Files and Folders pickers, the menu of further comparison
// kinds, the workspace menu, the help menu and the settings button.

#include "ui/shell/controls/hover_controls.h"

#include <QMenu>
#include <QPointer>

#include <functional>

namespace pelidorn {

// Icon and label with a thin border; the accent on hover. With a menu arrow when asked.
class ToolbarActionButton : public HoverControl {
    Q_OBJECT
public:
    ToolbarActionButton(char32_t icon, const QString &label, const QString &tooltip, bool menuArrow,
                        QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QString label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    char32_t m_icon;
    QString m_label;
    bool m_arrow;
};

// A 30 by 30 icon button (help, settings).
class ToolbarIconButton : public IconButton {
    Q_OBJECT
public:
    ToolbarIconButton(char32_t icon, const QString &tooltip, bool mirrorInRtl, QWidget *parent = nullptr);
};

// One entry of a toolbar menu: its value, icon and label.
struct ToolbarMenuEntry {
    QString value;
    char32_t icon;
    QString label;
    bool mirrorInRtl = false;
};
// A menu of the toolbar's look: surface, radius 6, a 1 px border, entries 48 high.
QMenu *makeToolbarMenu(QWidget *anchor, const QList<ToolbarMenuEntry> &entries);
// Opens it with its left edge at the anchor's and its top 4 px below it; gives the chosen value
// (empty when dismissed).
QString execToolbarMenu(QWidget *anchor, const QList<ToolbarMenuEntry> &entries);

QList<ToolbarMenuEntry> newComparisonMenuEntries();
QList<ToolbarMenuEntry> workspaceMenuEntries();
QList<ToolbarMenuEntry> helpMenuEntries();

class MainToolbar : public QWidget {
    Q_OBJECT
public:
    explicit MainToolbar(QWidget *parent = nullptr);
    ToolbarActionButton *filesButton() const { return m_files; }
    ToolbarActionButton *foldersButton() const { return m_folders; }
    ToolbarActionButton *moreButton() const { return m_more; }
    ToolbarActionButton *workspaceButton() const { return m_workspace; }
    ToolbarIconButton *helpButton() const { return m_help; }
    ToolbarIconButton *settingsButton() const { return m_settings; }
    // The menus; tests replace it to choose an entry without a popup.
    std::function<QString(QWidget *anchor, const QList<ToolbarMenuEntry> &)> runMenu = execToolbarMenu;

Q_SIGNALS:
    void filesRequested();
    void foldersRequested();
    void menuChosen(const QString &value); // "merge", "git", "save", "open", "tutorial", "shortcuts", "docs"
    void settingsRequested();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void openMenu(QWidget *anchor, const QList<ToolbarMenuEntry> &entries);

    ToolbarActionButton *m_files;
    ToolbarActionButton *m_folders;
    ToolbarActionButton *m_more;
    ToolbarActionButton *m_workspace;
    ToolbarIconButton *m_help;
    ToolbarIconButton *m_settings;
};

} // namespace pelidorn

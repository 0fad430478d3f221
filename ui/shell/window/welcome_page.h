#pragma once
// The page the content area shows while no tab is open: the brand, the kinds of content the tool
// compares, two path fields with Compare, drops anywhere on the page, and the recent comparisons.

#include "app/app_controller.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/window/window_services.h"

#include <QAbstractListModel>
#include <QLineEdit>

class QPushButton;
class QVBoxLayout;

namespace pelidorn {

class WelcomeDropArea;

// "Just now", "5m ago", "3h ago", "Yesterday", "4 days ago", else the date as 2024-03-05.
QString formatRelativeTime(const QDateTime &timestamp, const QDateTime &now);

class RecentToggleButton : public HoverControl {
    Q_OBJECT
public:
    RecentToggleButton(const QString &label, QWidget *parent = nullptr);
    void setExpanded(bool on) { m_expanded = on; update(); }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent *) override;
private:
    QString m_label;
    bool m_expanded = false;
};

class RowListView;

// The recent comparisons as rows of a list, newest first; the page shows them in a list view
// whose delegate paints each row as a tile.
class RecentComparisonsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { timeTextRole = Qt::UserRole + 1, typeLabelRole };
    void setEntries(QList<RecentComparison> entries, const QDateTime &now);
    const RecentComparison &entry(int row) const { return m_entries[row]; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<RecentComparison> m_entries;
    QStringList m_times;
};

class WelcomePage : public QWidget {
    Q_OBJECT
public:
    WelcomePage(AppController &controller, const WindowServices &services, QWidget *parent = nullptr);

    QLineEdit *leftField() const { return m_left; }
    QLineEdit *rightField() const { return m_right; }
    QPushButton *compareButton() const { return m_compare; }
    RecentToggleButton *recentToggle() const { return m_toggle; }
    WelcomeDropArea *dropArea() const { return m_drop; }
    bool showRecent() const { return m_showRecent; }
    // The list of recent comparisons while it is shown with entries.
    RowListView *recentList() const { return m_recentView; }

    void onWelcomeDropOne(const QString &path, bool isDirectory);
    void onWelcomeDropTwo(const QString &left, const QString &right, bool isDirectory);
    bool canStartWelcomeComparison() const;
    void startWelcomeComparison();
    void browseFileIntoField(QLineEdit *field);
    void browseFolderIntoField(QLineEdit *field);
    void openRecentEntry(const RecentComparison &entry);
    void setShowRecent(bool on);

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    QWidget *sidePathField(const QString &badge, QLineEdit *&field);
    void rebuildRecent();

    AppController &m_controller;
    const WindowServices &m_services;
    WelcomeDropArea *m_drop;
    QLineEdit *m_left = nullptr;
    QLineEdit *m_right = nullptr;
    QPushButton *m_compare = nullptr;
    RecentToggleButton *m_toggle = nullptr;
    QWidget *m_recentBox = nullptr;
    RowListView *m_recentView = nullptr;
    RecentComparisonsModel m_recentModel;
    QVBoxLayout *m_column = nullptr;
    bool m_showRecent = false;
};

} // namespace pelidorn

#pragma once
// The page the content area shows while no tab is open: the brand, the kinds of content the tool
// compares, two path fields with Compare, drops anywhere on the page, and the recent comparisons.

#include "app/app_controller.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/window/window_services.h"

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

class RecentComparisonTile : public HoverControl {
    Q_OBJECT
public:
    RecentComparisonTile(const RecentComparison &entry, const QString &typeLabel, const QString &timeText, bool isLast,
                         QWidget *parent = nullptr);
    const RecentComparison &entry() const { return m_entry; }
    QString timeText() const { return m_time; }
protected:
    void paintEvent(QPaintEvent *) override;
private:
    RecentComparison m_entry;
    QString m_type, m_time;
    bool m_last;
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
    QList<RecentComparisonTile *> recentTiles() const;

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
    QVBoxLayout *m_column = nullptr;
    bool m_showRecent = false;
};

} // namespace pelidorn

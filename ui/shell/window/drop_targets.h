#pragma once
// Files and folders dragged from the file manager open comparisons. Two targets share one set of
// rules: WelcomeDropArea around the welcome page, and FileDropZone around a comparison page,
// which also tells on which half a single item was dropped. Both draw an overlay while something
// is dragged over them and show a short hint when a drop breaks the rules.

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace pelidorn {

class DropOverlayWidget;

// The drop rules for n dropped local paths, shared by both targets.
struct DropDecision {
    enum class Kind { nothing, one, two, hint };
    Kind kind = Kind::nothing;
    QString first;
    QString second;
    bool isDirectory = false;
    QString hint;
};
DropDecision decideDrop(const QStringList &paths, const std::function<bool(const QString &)> &isFolder);

// How long a rule hint stays; tests shorten it.
int dropHintDurationMs();
void setDropHintDurationMs(int ms);

class DropTargetBase : public QWidget {
    Q_OBJECT
public:
    // Lays the child out to fill the target; the overlay lies over it.
    DropTargetBase(QWidget *child, QWidget *parent);
    bool isDragging() const { return m_dragging; }
    std::optional<QString> hint() const { return m_hint; }
    QWidget *child() const { return m_child; }
    // Applies the drop rules to paths as the platform delivered them (also used by tests).
    virtual void dropPaths(const QStringList &paths, QPoint position) = 0;
    void showHint(const QString &text);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    virtual void updateSide(QPoint) {}
    void setDragging(bool on);

    DropOverlayWidget *m_overlay;

private:
    QPointer<QWidget> m_child;
    bool m_dragging = false;
    std::optional<QString> m_hint;
    QTimer m_hintTimer;
};

class WelcomeDropArea : public DropTargetBase {
    Q_OBJECT
public:
    std::function<void(const QString &path, bool isDirectory)> onDropOne;
    std::function<void(const QString &first, const QString &second, bool isDirectory)> onDropTwo;
    explicit WelcomeDropArea(QWidget *child, QWidget *parent = nullptr);
    void dropPaths(const QStringList &paths, QPoint position) override;
};

class FileDropZone : public DropTargetBase {
    Q_OBJECT
public:
    std::function<void(const QString &path, bool droppedOnLeft)> onDropOne;
    std::function<void(const QString &first, const QString &second, bool isDirectory)> onDropTwo;
    explicit FileDropZone(QWidget *child, QWidget *parent = nullptr);
    bool droppedOnLeft() const { return m_droppedOnLeft; }
    void dropPaths(const QStringList &paths, QPoint position) override;

protected:
    void updateSide(QPoint position) override;

private:
    bool m_droppedOnLeft = true;
};

} // namespace pelidorn

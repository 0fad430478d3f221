#pragma once
// The five-step guided tour over the main window: each step dims the window, cuts a rounded hole
// around the control it explains and shows a card with its text and the navigation buttons.

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace pelidorn {

class AppController;
class SettingsModel;
class MainWindowPage;

struct TourStep {
    QString title;
    QString body;
    // The object name of the control the step points at; empty for none.
    QString target;
    QString actionLabel;
    std::function<void()> action;
};

// The object names the steps point at: the toolbar's Files and Folders buttons, the content
// area, and the change navigation of the active file tab's page.
inline constexpr char kTourFilesTarget[] = "filesButton";
inline constexpr char kTourContentTarget[] = "contentArea";
inline constexpr char kTourNavigationTarget[] = "changeNavigation";
inline constexpr char kTourFoldersTarget[] = "foldersButton";

QList<TourStep> buildTourSteps(const QString &filesLabel, const QString &foldersLabel, std::function<void()> openDocs);

inline constexpr int kTourCardWidth = 340;
// The card's top-left corner: bottom centre without a target, else below the target, kept
// inside the window.
QPoint tourCardPosition(const QSize &window, const std::optional<QRect> &target, int cardHeight);

// Writes the two sample files into a new folder of the per-user private folder (created
// exclusively, never through a link). Gives (folder, left path, right path), or none.
struct TourSample {
    QString folder;
    QString leftPath;
    QString rightPath;
};
std::optional<TourSample> writeTourSample(QString *error = nullptr);

class TourButton;
class TourCard;

// Covers the whole window while a step is set: the dimming with its hole, a catcher that takes
// every click, and the card.
class TourOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TourOverlay(QWidget *window);
    // Shows the step (or hides the overlay for none).
    void showStep(std::optional<int> step, const QList<TourStep> &steps);
    std::optional<QRect> targetRect() const { return m_target; }
    QWidget *card() const { return m_card; }
    void relayout();

    std::function<void()> onNext;
    std::function<void()> onBack;
    std::function<void()> onSkip;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void wheelEvent(QWheelEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *findTarget(const QString &name) const;
    std::optional<int> m_step;
    QList<TourStep> m_steps;
    std::optional<QRect> m_target;
    QList<QPointer<QWidget>> m_watched; // the widgets named by the step's target, watched for moves
    QPointer<QWidget> m_card;
};

// Runs the tour over a window: follows the settings' tour step, and opens and closes the sample
// comparison on the way. The sample tab is remembered by id, so only that tab is ever closed,
// through the window's normal close flow.
class TourController : public QObject {
    Q_OBJECT
public:
    TourController(QWidget *window, AppController &controller, SettingsModel &settings,
                   std::function<MainWindowPage *()> page, QObject *parent = nullptr);
    ~TourController() override;

    TourOverlay *overlay() const { return m_overlay; }
    std::optional<QString> sampleTabId() const { return m_sampleTabId; }
    std::function<void(const QString &address)> openExternally;

    void next();
    void back();
    void skip();

private:
    void sync();
    void openTourSample();
    void closeSampleTab();

    QPointer<QWidget> m_window;
    AppController &m_controller;
    SettingsModel &m_settings;
    std::function<MainWindowPage *()> m_page;
    TourOverlay *m_overlay;
    std::optional<QString> m_sampleTabId;
    QStringList m_sampleFolders;
};

} // namespace pelidorn

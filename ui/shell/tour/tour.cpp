/*
 * Runs a guided tour over the window, from the list of steps and the sample files to the dimmed
 * overlay with its card. Control goes round in a ring. TourController::sync passes the settings'
 * step to showStep, which builds a card and has relayout find the target and place the card. A
 * button on the card calls back through the overlay to the controller, which opens or closes the
 * sample tab if need be and tells the settings; their changed signal leads to sync again.
 */
#include "ui/shell/tour/tour.h"

#include "app/app_controller.h"
#include "app/settings_model.h"
#include "engine/logging.h"
#include "engine/private_dir.h"
#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/controls/motion.h"
#include "ui/shell/settings/settings_controls.h"
#include "ui/shell/product_links.h"
#include "ui/shell/window/main_window.h"
#include "ui/shell/window/toolbar.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Stands outside the namespace because Q_INIT_RESOURCE declares the init function where it is
// used, and inside pelidorn that name would not link.
static void initTourResources() { Q_INIT_RESOURCE(tour_resources); }

namespace pelidorn {

// TourController knows the steps by index: next opens the sample on leaving 1 and closes it on
// leaving 3, and back closes it from 2. A step added or moved here shifts those numbers.
QList<TourStep> buildTourSteps(const QString &filesLabel, const QString &foldersLabel, std::function<void()> openDocs) {
    const auto &t = appLocalizationsOf();
    QList<TourStep> steps;
    steps << TourStep{t.welcomeTitle(), t.tourIntroBody(), QString(), QString(), {}};
    steps << TourStep{t.tourOpenTitle(), t.tourOpenBody(filesLabel), QLatin1String(kTourFilesTarget), QString(), {}};
    steps << TourStep{t.tourReadingTitle(), t.tourReadingBody(), QLatin1String(kTourContentTarget), QString(), {}};
    steps << TourStep{t.tourJumpTitle(), t.tourJumpBody(), QLatin1String(kTourNavigationTarget), QString(), {}};
    steps << TourStep{t.tourCompareDirectoriesTitle(),
                      t.tourCompareDirectoriesBody(foldersLabel) + QStringLiteral("\n\n") + t.featuresOverview(),
                      QLatin1String(kTourFoldersTarget), t.readTheDocs(), std::move(openDocs)};
    return steps;
}

// cardHeight counts only without a target. A 1000 x 700 window and a card 200 high then give left
// 500 - 170 = 330 and top 700 - 24 - 200 = 476.
QPoint tourCardPosition(const QSize &window, const std::optional<QRect> &target, int cardHeight) {
    const int ww = window.width();
    const int wh = window.height();
    // std::clamp needs lo <= hi; a window narrower than the card keeps it at the left margin.
    auto clampTo = [](int v, int lo, int hi) { return std::max(lo, std::min(v, std::max(lo, hi))); };
    if (!target) {
        const int left = clampTo(ww / 2 - kTourCardWidth / 2, 12, ww - kTourCardWidth - 12);
        return {left, wh - 24 - cardHeight};
    }
    // QRect::right() is left + width - 1, hence the + 1: a target at x 100, 80 wide, has its
    // centre at (100 + 179 + 1) / 2 = 140. The card's left, 140 - 170 = -30, is then clamped to
    // 12.
    const int centre = (target->left() + target->right() + 1) / 2;
    // The card starts 12 px below the target unless that leaves less than 222 px of window under
    // its top: in a window 700 high, a target ending at 600 gives 612, cut to 478.
    const int top = clampTo(target->bottom() + 1 + 12, 12, wh - 222);
    const int left = clampTo(centre - kTourCardWidth / 2, 12, ww - kTourCardWidth - 12);
    return {left, top};
}

// The resources are opened before the folder is made, and a failed write removes it again, so a
// failure leaves no half-written sample. On success the caller has to remove the folder.
std::optional<TourSample> writeTourSample(QString *error) {
    initTourResources();
    const std::optional<QString> privateDir = privateRuntimeDir(error);
    if (!privateDir)
        return std::nullopt;
    QFile before(QStringLiteral(":/pelidorn/tutorial/before.txt"));
    QFile after(QStringLiteral(":/pelidorn/tutorial/after.txt"));
    if (!before.open(QIODevice::ReadOnly) || !after.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("the sample files are missing");
        return std::nullopt;
    }
    // A fresh folder of its own each time (mkdtemp: new, mode 0700), inside the private folder;
    // the files in it are created exclusively, so nothing planted can be written through.
    QByteArray pattern = QFile::encodeName(*privateDir + QStringLiteral("/pelidorn_tutorial_XXXXXX"));
    // mkdtemp writes the real name over the X's in the buffer, so pattern must be writable, and
    // the folder's path can be read from it only after this call.
    if (!::mkdtemp(pattern.data())) {
        if (error)
            *error = QStringLiteral("cannot create the sample folder");
        return std::nullopt;
    }
    TourSample sample;
    sample.folder = QFile::decodeName(pattern);
    sample.leftPath = sample.folder + QStringLiteral("/before.txt");
    sample.rightPath = sample.folder + QStringLiteral("/after.txt");
    if (!createPrivateFile(sample.leftPath, before.readAll(), error) ||
        !createPrivateFile(sample.rightPath, after.readAll(), error)) {
        QDir(sample.folder).removeRecursively();
        return std::nullopt;
    }
    return sample;
}

// ---- Card ----

class TourButton : public HoverControl {
public:
    TourButton(const QString &label, bool primary, std::function<void()> onTap, QWidget *parent)
        : HoverControl(parent), m_label(label), m_primary(primary) {
        setHoverDurationMs(100);
        setClickCursor(true);
        setAccessibleName(label);
        setOnTap(std::move(onTap));
    }
    // Text width rounded up plus 14 px on each side: 40.3 gives 41 + 28 = 69. The font must stay
    // the one paintEvent uses.
    QSize sizeHint() const override {
        return {int(std::ceil(QFontMetricsF(uiFont(12, 500)).horizontalAdvance(m_label))) + 28, 30};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = appPaletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_primary) {
            p.setPen(Qt::NoPen);
            p.setBrush(hoverMix(accentColor(), withOpacity(accentColor(), 0.85)));
        } else {
            p.setPen(QPen(pal.border, 1));
            p.setBrush(hoverMix(withOpacity(pal.surfaceHover, 0), pal.surfaceHover));
        }
        p.drawRoundedRect(box, 4, 4);
        p.setFont(uiFont(12, 500));
        p.setPen(m_primary ? onAccentColor() : pal.textSecondary);
        p.drawText(rect(), Qt::AlignCenter, m_label);
    }

private:
    QString m_label;
    bool m_primary;
};

namespace {

class StepDots : public QWidget {
public:
    StepDots(int count, int current, QWidget *parent) : QWidget(parent), m_count(count), m_current(current) {
        // Each dot takes 6 + 5 px and the current one 16 + 5, as paintEvent advances x: five steps
        // give 4 * 11 + 21 = 65.
        setFixedSize((count - 1) * (6 + 5) + 16 + 5, 6);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = appPaletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        qreal x = 0;
        for (int i = 0; i < m_count; ++i) {
            const qreal w = i == m_current ? 16 : 6;
            p.setBrush(i == m_current ? accentColor() : pal.border);
            p.drawRoundedRect(QRectF(x, 0, w, 6), 3, 3);
            x += w + 5;
        }
    }

private:
    int m_count;
    int m_current;
};

class ClickLabel : public QLabel {
public:
    ClickLabel(const QString &text, std::function<void()> onTap, QWidget *parent) : QLabel(text, parent), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override {
        // A release outside the label does nothing, so a press can be taken back by dragging off
        // it.
        if (e->button() == Qt::LeftButton && rect().contains(e->pos()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

class TourCard : public QWidget {
public:
    TourCard(int index, int count, const TourStep &step, TourOverlay *overlay) : QWidget(overlay) {
        setObjectName(QStringLiteral("tourCard"));
        setProperty("tourStep", index);
        const auto &t = appLocalizationsOf();
        const AppPalette &pal = appPaletteOf(overlay);
        const bool isFirst = index == 0;
        const bool isLast = index == count - 1;
        setFixedWidth(kTourCardWidth);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(20, 20, 20, 20);
        col->setSpacing(0);
        QLabel *title = settingsLabel(step.title, 14, 600, pal.textPrimary, this);
        title->setObjectName(QStringLiteral("tourTitle"));
        col->addWidget(title);
        col->addSpacing(8);
        QLabel *body = settingsLabel(step.body, 12, 400, pal.textSecondary, this);
        body->setObjectName(QStringLiteral("tourBody"));
        col->addWidget(body);
        if (!step.actionLabel.isEmpty()) {
            col->addSpacing(10);
            auto *action = new ClickLabel(step.actionLabel, step.action, this);
            action->setObjectName(QStringLiteral("tourAction"));
            action->setFont(uiFont(12, 600));
            action->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColour(accentColor())));
            col->addWidget(action, 0, Qt::AlignLeft);
        }
        col->addSpacing(16);
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(new StepDots(count, index, this), 0, Qt::AlignVCenter);
        row->addStretch(1);
        // Turns one of the overlay's callbacks into a click handler. The member is read only when
        // the timer fires, so a callback set after the card was built still works and an empty one
        // is skipped.
        QPointer<TourOverlay> o(overlay);
        auto call = [o](std::function<void()> TourOverlay::*member) {
            return [o, member] {
                // The overlay may be rebuilt by the action; run it after this click returns.
                QTimer::singleShot(0, o, [o, member] {
                    if (o && (o->*member))
                        (o->*member)();
                });
            };
        };
        // Of five cards the first has Skip and Next, the middle three have Back as well, and the
        // last has Back and Done.
        if (!isLast) {
            auto *skip = new ClickLabel(t.skipTour(), call(&TourOverlay::onSkip), this);
            skip->setObjectName(QStringLiteral("tourSkip"));
            skip->setFont(uiFont(11));
            skip->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColour(pal.textMuted)));
            row->addWidget(skip, 0, Qt::AlignVCenter);
            row->addSpacing(12);
        }
        if (!isFirst) {
            auto *back = new TourButton(t.tourBackButton(), false, call(&TourOverlay::onBack), this);
            back->setObjectName(QStringLiteral("tourBack"));
            row->addWidget(back);
            row->addSpacing(6);
        }
        auto *next = new TourButton(isLast ? t.tourDone() : t.tourNext(), true, call(&TourOverlay::onNext), this);
        next->setObjectName(QStringLiteral("tourNext"));
        row->addWidget(next);
        col->addLayout(row);
        // heightForWidth gives -1 when nothing in the layout depends on the width; the size hint
        // serves then. The height must be settled here, as relayout places the card by it.
        setFixedHeight(heightForWidth(kTourCardWidth) > 0 ? heightForWidth(kTourCardWidth) : sizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = appPaletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(pal.border, 1));
        p.setBrush(pal.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// ---- Overlay ----

TourOverlay::TourOverlay(QWidget *window) : QWidget(window) {
    setObjectName(QStringLiteral("tourOverlay"));
    // The window has to show through the hole, so no background may be filled in before
    // paintEvent.
    setAttribute(Qt::WA_NoSystemBackground);
    window->installEventFilter(this);
    setGeometry(window->rect());
    hide();
}

// Several widgets may bear the name; the first visible one with an area is taken. None found, or
// an empty name, means no hole and a card at the bottom centre.
QWidget *TourOverlay::findTarget(const QString &name) const {
    if (name.isEmpty() || !parentWidget())
        return nullptr;
    for (QWidget *w : parentWidget()->findChildren<QWidget *>(name))
        if (w->isVisible() && w->width() > 0 && w->height() > 0 && !isAncestorOf(w))
            return w;
    return nullptr;
}

// No step, or an index outside the list, hides the overlay and drops the card. A new step swaps
// the card. The same step again, as after a change to some other setting, keeps it and only lays
// out anew.
void TourOverlay::showStep(std::optional<int> step, const QList<TourStep> &steps) {
    const bool changed = step != m_step;
    m_step = step;
    m_steps = steps;
    if (!step || *step < 0 || *step >= steps.size()) {
        hide();
        if (m_card) {
            m_card->hide();
            m_card->deleteLater();
        }
        return;
    }
    if (changed || !m_card) {
        QPointer<QWidget> old = m_card;
        m_card = new TourCard(*step, int(steps.size()), steps[*step], this);
        if (old) {
            // The old card fades out while the new one comes in.
            auto *fade = new QGraphicsOpacityEffect(old);
            old->setGraphicsEffect(fade);
            auto *a = new QPropertyAnimation(fade, "opacity", old);
            a->setDuration(motion::durationMs(200));
            a->setStartValue(1.0);
            a->setEndValue(0.0);
            connect(a, &QPropertyAnimation::finished, old, &QObject::deleteLater);
            // An animation that is not started sends no finished signal, so the old card has to be
            // removed here.
            if (a->duration() == 0) {
                old->hide();
                old->deleteLater();
            } else {
                a->start();
            }
        }
        m_card->show();
    }
    setGeometry(parentWidget()->rect());
    show();
    raise();
    relayout();
    // Steps that open or close a tab point at controls laid out only in the next pass.
    QTimer::singleShot(0, this, [this] { relayout(); });
    // Comes after relayout, whose position for the card is the end of the slide. The start lies 3
    // % of the card's height lower: 7 px for a card 250 high.
    if (m_card && changed) {
        const QPoint end = m_card->pos();
        const int ms = motion::durationMs(200);
        if (ms > 0) {
            auto *fade = new QGraphicsOpacityEffect(m_card);
            m_card->setGraphicsEffect(fade);
            auto *slide = new QPropertyAnimation(m_card, "pos", m_card);
            slide->setDuration(ms);
            slide->setStartValue(end + QPoint(0, int(m_card->height() * 0.03)));
            slide->setEndValue(end);
            slide->setEasingCurve(QEasingCurve::OutCubic);
            auto *in = new QPropertyAnimation(fade, "opacity", m_card);
            in->setDuration(ms);
            in->setStartValue(0.0);
            in->setEndValue(1.0);
            QPointer<QWidget> card = m_card;
            // Clearing the effect deletes it, and the card is painted directly again instead of
            // through the effect.
            connect(in, &QPropertyAnimation::finished, this, [card] {
                if (card)
                    card->setGraphicsEffect(nullptr);
            });
            slide->start(QAbstractAnimation::DeleteWhenStopped);
            in->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
}

void TourOverlay::relayout() {
    if (!m_step || !m_card || !parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    // A target that shows, hides or moves later (a page lays it over its controls once they
    // are there) moves the spotlight with it.
    if (const QString name = m_steps[*m_step].target; !name.isEmpty())
        for (QWidget *w : parentWidget()->findChildren<QWidget *>(name))
            if (!m_watched.contains(w) && !isAncestorOf(w)) {
                // Hidden widgets are watched too, although findTarget passes over them: it is
                // their Show event that brings the spotlight. Those of earlier steps stay in the
                // list.
                w->installEventFilter(this);
                m_watched << w;
            }
    // Kept in the window's coordinates, which are the overlay's as well because it fills the
    // window from (0, 0); paintEvent can use the rectangle as it stands.
    std::optional<QRect> target;
    if (QWidget *w = findTarget(m_steps[*m_step].target))
        target = QRect(w->mapTo(parentWidget(), QPoint(0, 0)), w->size());
    const bool targetChanged = target != m_target;
    m_target = target;
    const QPoint pos = tourCardPosition(size(), m_target, m_card->height());
    if (m_card->pos() != pos)
        m_card->move(pos);
    if (targetChanged)
        update();
    update();
}

void TourOverlay::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath dim;
    dim.addRect(QRectF(rect()));
    if (m_target) {
        // The hole is 8 px larger on every side: a target at (100, 50) of 80 x 30 gives one at
        // (92, 42) of 96 x 46.
        QPainterPath hole;
        hole.addRoundedRect(QRectF(*m_target).adjusted(-8, -8, 8, 8), 6, 6);
        dim = dim.subtracted(hole);
    }
    p.fillPath(dim, withOpacity(Qt::black, 0.65));
    if (m_card && m_card->isVisible()) {
        // The card's shadow: black at 30 %, 8 px down, spread like a 24 px blur.
        const QRectF card = QRectF(m_card->geometry()).translated(0, 8);
        p.setPen(Qt::NoPen);
        // Twelve nested boxes at 2.5 % each, from the largest inwards. Only the first reaches the
        // outer rim, while under the card all overlap and come to 1 - 0.975^12, about 26 %, which
        // makes the soft edge.
        for (int i = 12; i >= 1; --i) {
            p.setBrush(withOpacity(Qt::black, 0.3 / 12.0));
            p.drawRoundedRect(card.adjusted(-i, -i, i, i), 8 + i, 8 + i);
        }
    }
}

// Every click is taken here, the spotlight hole included: no control of the window reacts while
// the tour runs.
void TourOverlay::mousePressEvent(QMouseEvent *e) { e->accept(); }
void TourOverlay::mouseReleaseEvent(QMouseEvent *e) { e->accept(); }
void TourOverlay::wheelEvent(QWheelEvent *e) { e->accept(); }

// Returning false lets the event run its normal course. A filter is called before the widget has
// handled the event, so positions may still be the old ones; the zero timer puts relayout after
// that.
bool TourOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        QTimer::singleShot(0, this, [this] { relayout(); });
    else if (watched != parentWidget() && m_watched.contains(static_cast<QWidget *>(watched)) &&
             (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Move ||
              event->type() == QEvent::Resize))
        QTimer::singleShot(0, this, [this] { relayout(); });
    return false;
}

// ---- Controller ----

TourController::TourController(QWidget *window, AppController &controller, SettingsModel &settings,
                               std::function<MainWindowPage *()> page, QObject *parent)
    : QObject(parent), m_window(window), m_controller(controller), m_settings(settings), m_page(std::move(page)) {
    m_overlay = new TourOverlay(window);
    m_overlay->onNext = [this] { next(); };
    m_overlay->onBack = [this] { back(); };
    m_overlay->onSkip = [this] { skip(); };
    connect(&m_settings, &SettingsModel::changed, this, &TourController::sync);
    // A step already held by the settings shows at once, without waiting for a change.
    sync();
}

TourController::~TourController() {
    // One run can leave several folders: going back from step 2 and on again writes a new sample,
    // and closeSampleTab removes no files.
    for (const QString &folder : std::as_const(m_sampleFolders)) {
        removeTemporaryFile(folder + QStringLiteral("/before.txt"));
        removeTemporaryFile(folder + QStringLiteral("/after.txt"));
        QDir(folder).removeRecursively();
    }
}

void TourController::sync() {
    if (!m_overlay)
        return;
    MainWindowPage *page = m_page ? m_page() : nullptr;
    QString filesLabel = appLocalizationsOf().filesKind();
    QString foldersLabel = appLocalizationsOf().foldersKind();
    if (page && page->toolbar()) {
        filesLabel = page->toolbar()->filesButton()->label();
        foldersLabel = page->toolbar()->foldersButton()->label();
    }
    // The lambda lives on in the overlay's steps and the card, which belong to the window and may
    // outlive this object. openExternally is read at the click, so it can be set after
    // construction.
    QPointer<TourController> self(this);
    const QList<TourStep> steps = buildTourSteps(filesLabel, foldersLabel, [self] {
        if (self && self->openExternally)
            self->openExternally(documentationAddress());
    });
    m_overlay->showStep(m_settings.tourStep(), steps);
}

// Acts on the step being left, before the settings move on, so that a sample tab is already open
// when step 2 looks for its target.
void TourController::next() {
    const std::optional<int> step = m_settings.tourStep();
    if (!step)
        return;
    if (*step == 1)
        openTourSample();
    else if (*step == 3)
        closeSampleTab();
    // The QPointer is null if the window went away during the tab work; the step then stays as it
    // is.
    if (m_window)
        m_settings.advanceTourStep();
}

void TourController::back() {
    // Leaving step 1 again opens a new sample, so this one is closed first. From step 3 the tab
    // stays, as step 2 needs it too.
    if (m_settings.tourStep() == 2)
        closeSampleTab();
    m_settings.previousTourStep();
}

void TourController::skip() {
    // The sample tab, if open, stays.
    m_settings.markTutorialCompleted();
}

void TourController::openTourSample() {
    if (!m_window)
        return;
    QString error;
    const std::optional<TourSample> sample = writeTourSample(&error);
    if (!sample) {
        // The tour goes on without a sample.
        logWarning(QStringLiteral("Tour sample not written"), error);
        return;
    }
    // Noted before the tab is opened, so the destructor clears the folder whatever becomes of the
    // tab.
    m_sampleFolders << sample->folder;
    // Gone also when the process is ended by a signal; a normal exit removes the folder.
    removeOnTerminationSignal(sample->leftPath);
    removeOnTerminationSignal(sample->rightPath);
    m_controller.addComparisonTabFromUi(ComparisonType::file, sample->leftPath, sample->rightPath,
                                        QStringLiteral("Sample"));
    // A sample in a temporary folder that is gone after the run is no comparison to come back to.
    m_controller.forgetRecentComparison(sample->leftPath, sample->rightPath);
    // The new tab is expected to be the active one; both paths must match before its id is taken,
    // so the id of a different comparison is not stored by mistake.
    if (const std::optional<ComparisonTab> tab = m_controller.activeTab();
        tab && tab->leftPath == sample->leftPath && tab->rightPath == sample->rightPath)
        m_sampleTabId = tab->id;
}

void TourController::closeSampleTab() {
    if (!m_sampleTabId)
        return;
    const QString id = *m_sampleTabId;
    // Cleared before the close, so a second call does nothing, even if the user chose to keep the
    // tab.
    m_sampleTabId.reset();
    const QList<ComparisonTab> &tabs = m_controller.tabManager().tabs();
    // Looked up by id because the index may have changed; if the tab is gone, nothing happens. The
    // list is the manager's own and closing may change it, hence the return straight after.
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs[i].id != id)
            continue;
        // The normal close flow: a sample the user edited is asked about, not dropped.
        if (MainWindowPage *page = m_page ? m_page() : nullptr)
            page->closeTabWithConfirmation(i);
        else
            m_controller.closeTab(i);
        return;
    }
}

} // namespace pelidorn

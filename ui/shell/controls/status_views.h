#pragma once
// The views a page shows before both sides are chosen and while it computes.

#include "engine/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;

namespace pelidorn {

// A centred column: a 40 px icon, a title and a hint, for a page whose sides are not chosen yet.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { foldersNotChosen, filesNotChosen };
    explicit EmptyStateView(Kind kind, QWidget *parent = nullptr);
    Kind kind() const { return m_kind; }
    QString title() const;
    QString hint() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
};

// The text of the elapsed-time line: whole seconds since the start, after the percentage when
// the progress is past 5 %.
QString elapsedLabelText(std::optional<double> progress, const QDateTime &start, const QDateTime &now);

// The busy view: a spinner, the message, a progress bar once there is progress, and the elapsed
// time when a start time is given. The owner rebuilds (sets) its values as its work goes on.
class LoadingStatusView : public QWidget {
    Q_OBJECT
public:
    LoadingStatusView(const QString &message, std::optional<double> progress = std::nullopt,
                      std::optional<QDateTime> startTime = std::nullopt, const Clock &clock = systemClock(),
                      QWidget *parent = nullptr);
    void setStatus(const QString &message, std::optional<double> progress, std::optional<QDateTime> startTime);

    bool showsProgressBar() const { return m_progress && *m_progress > 0; }
    // The elapsed line, empty when no start time is given.
    QString elapsedText() const;
    QString message() const { return m_message; }
    QSize sizeHint() const override;

    // Geometry of the parts, for painting and tests.
    QRectF spinnerRect() const;
    QRectF progressBarRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal contentHeight() const;

    QString m_message;
    std::optional<double> m_progress;
    std::optional<QDateTime> m_start;
    const Clock *m_clock;
    QTimer m_spin;
    int m_spinStep = 0;
};

} // namespace pelidorn

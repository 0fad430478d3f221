#pragma once
// The small controls of the merge views: the outlined chip that settles a chunk, the strip above
// an unsettled chunk's first line, the card of accept chips over an unresolved output row, the
// revert card of a settled section, and the settlement menu. The chips are members of the window's
// one button family (ChipButton), so focus, keyboard activation, tooltips and accessibility come
// from Qt and their painting from the family's painter.

#include "engine/three_way_merge.h"
#include "ui/shell/controls/hover_controls.h"

#include <QColor>
#include <QPoint>
#include <QWidget>

#include <functional>

namespace pelidorn {

// An outlined chip: icon and label in its colour, outline at 50 %, hover and press highlight.
class ConflictToolbarButton : public ChipButton {
    Q_OBJECT
public:
    ConflictToolbarButton(const QString &label, char32_t icon, QColor colour, QWidget *parent = nullptr);
    QColor colour() const { return m_colour; }

private:
    QColor m_colour;
};

// The three accept chips in a row: "Accept left", "Accept right", "Both (L+R)".
class ConflictAcceptChips : public QWidget {
    Q_OBJECT
public:
    explicit ConflictAcceptChips(QWidget *parent = nullptr, int spacing = 4);
    ConflictToolbarButton *button(AcceptMode mode) const;
    QList<ConflictToolbarButton *> buttons() const { return {m_left, m_right, m_both}; }

Q_SIGNALS:
    void accepted(AcceptMode mode);

private:
    ConflictToolbarButton *m_left, *m_right, *m_both;
};

// The strip above the first line of an unsettled conflict chunk.
class ConflictBlockToolbar : public QWidget {
    Q_OBJECT
public:
    explicit ConflictBlockToolbar(QWidget *parent = nullptr);
    static constexpr int stripHeight = 26;
    ConflictAcceptChips *chips() const { return m_chips; }
    // The chunk the strip stands for, set by the pane that places it.
    int chunk = -1;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ConflictAcceptChips *m_chips;
};

// The card of accept chips shown over a hovered unresolved output row.
class ConflictAcceptButtons : public QWidget {
    Q_OBJECT
public:
    explicit ConflictAcceptButtons(QWidget *parent = nullptr);
    ConflictAcceptChips *chips() const { return m_chips; }
    int chunk = -1;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ConflictAcceptChips *m_chips;
};

// The "Revert" card of a hovered settled section.
class SectionRevertButton : public ChipButton {
    Q_OBJECT
public:
    explicit SectionRevertButton(QWidget *parent = nullptr);
    int chunk = -1;
};

// The label of a menu value ("left" → "Accept left", …, "clear" → "Revert").
QString conflictMenuLabel(const QString &value);
// Opens the settlement menu of a chunk at the global position; a chosen mode goes to resolve,
// "clear" to revert (either may be empty). Entries are menu values, "" for a divider. Returns when
// the menu closed; the callbacks are held by value, as their owner may be rebuilt meanwhile.
void showConflictMenu(QWidget *parent, QPoint globalPos, const QStringList &entries, int chunk,
                      std::function<void(int chunk, AcceptMode)> resolve, std::function<void(int chunk)> revert);

} // namespace pelidorn

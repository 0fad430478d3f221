#pragma once
// The one-line bar above the PDF comparison: the change badge, the page counter, the steps between the
// page pairs that hold changes, the rendered/text switch, the bookmark and pointer-mode toggles and the
// header-and-footer chip. It holds no state: the view hands every value in and takes every change back.

#include "engine/diff_types.h"

#include "ui/shell/controls/hover_controls.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace pelidorn {

class HoverIconButton;

enum class PdfContentMode { text, rendered };
enum class PdfViewMode { pan, select };

// "12p  ↔  14p" and "1 / 3" (hair spaces around the slash).
QString pdfPageCounterText(int leftPages, int rightPages);
QString pdfPairPositionText(int current, int count);

// A toolbar control: an icon or a short text; selected: accent on an accent tint.
class PdfToolbarButton : public HoverControl {
    Q_OBJECT
public:
    PdfToolbarButton(char32_t icon, const QString &text, const QString &tooltip, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    bool m_selected = false;
};

struct PdfToolbarInputs {
    int leftPages = 0, rightPages = 0;
    int modified = 0, added = 0, removed = 0;
    int pairCount = 0;
    int currentPair = -1;
    DiffOptions options;
    PdfViewMode viewMode = PdfViewMode::pan;
    PdfContentMode contentMode = PdfContentMode::rendered;
    bool outlineShown = false;
};

class PdfCompareToolbar : public QWidget {
    Q_OBJECT
public:
    explicit PdfCompareToolbar(QWidget *parent = nullptr);
    void setInputs(const PdfToolbarInputs &inputs);
    const PdfToolbarInputs &inputs() const { return m_in; }

    std::function<void()> onPrevious, onNext, onToggleOutline;
    std::function<void(const DiffOptions &)> onOptionsChanged;
    std::function<void(PdfViewMode)> onViewModeChanged;
    std::function<void(PdfContentMode)> onContentModeChanged;

    QLabel *badge() const { return m_badge; }
    QLabel *counter() const { return m_counter; }
    QLabel *position() const { return m_position; }
    HoverIconButton *previousButton() const { return m_prev; }
    HoverIconButton *nextButton() const { return m_next; }
    PdfToolbarButton *renderedSegment() const { return m_rendered; }
    PdfToolbarButton *textSegment() const { return m_text; }
    PdfToolbarButton *outlineToggle() const { return m_outline; }
    PdfToolbarButton *panToggle() const { return m_pan; }
    PdfToolbarButton *selectToggle() const { return m_select; }
    PdfToolbarButton *headersChip() const { return m_headers; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    PdfToolbarInputs m_in;
    QLabel *m_badge, *m_counter, *m_position;
    HoverIconButton *m_prev, *m_next;
    QWidget *m_pairGap;
    PdfToolbarButton *m_rendered, *m_text, *m_outline, *m_pan, *m_select, *m_headers;
    QWidget *m_renderedGroup;
};

// The notice above the text view after the rendered view could not draw a document.
class PdfRenderFallbackBanner : public QWidget {
    Q_OBJECT
public:
    explicit PdfRenderFallbackBanner(QWidget *parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pelidorn

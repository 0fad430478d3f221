#include "ui/text/bookmarks_dialog.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/text/view/font_glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelidorn {

namespace {

constexpr int kMaxEntryChars = 48;

// A 24 px icon button of an entry; an empty tooltip shows none.
class EntryIconButton : public HoverControl {
public:
    EntryIconButton(char32_t icon, const QString &tooltip, std::optional<QColor> colour, std::function<void()> tap,
                    QWidget *parent)
        : HoverControl(parent), m_icon(icon), m_colour(colour) {
        setFixedSize(24, 24);
        setTooltipText(tooltip);
        setTooltipDelayMs(600);
        setClickCursor(true);
        setOnTap(std::move(tap));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const AppPalette &pal = appPaletteOf(this);
        if (isHovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(pal.surfaceHover);
            p.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        paintIcon(p, QRectF(rect()), m_icon, 15, m_colour.value_or(pal.textSecondary));
    }

private:
    char32_t m_icon;
    std::optional<QColor> m_colour;
};

QFrame *divider(QWidget *parent, bool vertical = false) {
    auto *line = new QFrame(parent);
    line->setFixedSize(vertical ? 1 : QWIDGETSIZE_MAX, vertical ? 14 : 1);
    if (!vertical)
        line->setMinimumWidth(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, appPaletteOf(parent).border);
    line->setPalette(p);
    return line;
}

} // namespace

QString bookmarkEntryText(const Bookmark &b) {
    if (b.label && !b.label->isEmpty())
        return *b.label;
    QString text = b.text.trimmed();
    if (text.size() > kMaxEntryChars)
        text = text.left(kMaxEntryChars) + QStringLiteral("…");
    return appLocalizationsOf().bookmarkLineEntry(b.line, text);
}

int bookmarkJumpRow(const DiffRows &rows, const Bookmark &b, bool isLeft) {
    for (int i = 0; i < rows.size(); ++i)
        if ((isLeft ? rows[i].leftLine : rows[i].rightLine) == b.line)
            return i;
    return 0;
}

BookmarksDialog::BookmarksDialog(std::shared_ptr<const DiffRows> rows, QList<Bookmark> left, QList<Bookmark> right,
                                 BookmarksDialogActions actions, QWidget *parent)
    : QDialog(parent), m_rows(std::move(rows)), m_left(std::move(left)), m_right(std::move(right)),
      m_actions(std::move(actions)) {
    const AppLocalizations &t = appLocalizationsOf();
    setModal(true);
    setWindowTitle(t.bookmarks());
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 10);
    col->setSpacing(6);
    m_title = new QLabel(this);
    m_title->setFont(uiFont(13, 700));
    col->addWidget(m_title);

    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(new AppTextButton(t.clearAll(), [this] { clear(std::nullopt); }, std::nullopt, 400, this));
    col->addLayout(top);
    col->addWidget(divider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body = new QWidget(scroll);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 4, 0, 4);
    m_bodyLayout->setSpacing(0);
    scroll->setWidget(m_body);
    col->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(new AppTextButton(t.cancel(), [this] { reject(); }, std::nullopt, 400, this));
    col->addLayout(buttons);
    setMinimumWidth(420);
    setMaximumSize(480 + 32, 480 + 120);
    resize(480, 420);
    rebuild();
}

void BookmarksDialog::setBookmarks(QList<Bookmark> left, QList<Bookmark> right) {
    m_left = std::move(left);
    m_right = std::move(right);
    if (m_editing) {
        const QList<Bookmark> &list = m_editing->second ? m_left : m_right;
        if (m_editing->first >= list.size())
            m_editing.reset();
    }
    rebuild();
}

QString BookmarksDialog::titleText() const { return m_title->text(); }

QStringList BookmarksDialog::entryTexts(bool isLeft) const {
    QStringList out;
    for (const Bookmark &b : isLeft ? m_left : m_right)
        out << bookmarkEntryText(b);
    return out;
}

void BookmarksDialog::rebuild() {
    const AppLocalizations &t = appLocalizationsOf();
    const int total = int(m_left.size() + m_right.size());
    m_title->setText(t.bookmarksHeader() + QStringLiteral(" (") + QString::number(total) + QStringLiteral(")"));
    // The field survives the rebuild only while an entry is edited.
    QString fieldText;
    if (m_field && m_editing)
        fieldText = m_field->text();
    while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // The rename field may be the widget whose Return key led here: it goes with its
            // entry once the key event has returned, never while it is still being handled.
            if (m_field && w->isAncestorOf(m_field))
                m_field = nullptr;
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (total == 0) {
        auto *none = new QLabel(t.noBookmarks(), m_body);
        none->setAlignment(Qt::AlignCenter);
        none->setFont(uiFont(12));
        none->setMinimumHeight(80);
        m_bodyLayout->addWidget(none);
        m_bodyLayout->addStretch(1);
        return;
    }
    for (bool isLeft : {true, false}) {
        const QList<Bookmark> &list = isLeft ? m_left : m_right;
        if (list.isEmpty())
            continue;
        m_bodyLayout->addWidget(sectionHeader(isLeft));
        for (int i = 0; i < list.size(); ++i)
            m_bodyLayout->addWidget(entryRow(list[i], i, isLeft));
    }
    m_bodyLayout->addStretch(1);
    if (m_field && m_editing) {
        m_field->setText(fieldText);
        m_field->setFocus();
    }
}

QWidget *BookmarksDialog::sectionHeader(bool isLeft) {
    const AppLocalizations &t = appLocalizationsOf();
    auto *w = new QWidget(m_body);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 6, 0, 2);
    row->setSpacing(8);
    auto *letter = new QLabel(isLeft ? QStringLiteral("L") : QStringLiteral("R"), w);
    letter->setFont(monoFont(12, 700));
    row->addWidget(letter);
    row->addWidget(divider(w), 1);
    row->addWidget(new AppTextButton(isLeft ? t.clearLeft() : t.clearRight(), [this, isLeft] { clear(isLeft); },
                                     std::nullopt, 400, w));
    return w;
}

QWidget *BookmarksDialog::entryRow(const Bookmark &b, int index, bool isLeft) {
    const AppLocalizations &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);
    auto *w = new QWidget(m_body);
    w->setFixedHeight(40);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(4);
    const bool edited = m_editing && m_editing->first == index && m_editing->second == isLeft;
    if (edited) {
        m_field = new QLineEdit(w);
        m_field->setPlaceholderText(t.bookmarkTitle());
        m_field->setFont(monoFont(11));
        m_field->setText(b.label.value_or(QString()));
        connect(m_field, &QLineEdit::returnPressed, this, [this] { submitRename(); });
        row->addWidget(m_field, 1);
        row->addWidget(new EntryIconButton(fontGlyphs::check, QString(), pal.accent, [this] { submitRename(); }, w));
    } else {
        auto *label = new QLabel(w);
        label->setFont(monoFont(11));
        label->setMinimumWidth(40);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        const QString text = bookmarkEntryText(b);
        label->setToolTip(text);
        label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, 300));
        row->addWidget(label, 1);
        // The pencil's tooltip is the same word in every language.
        row->addWidget(new EntryIconButton(fontGlyphs::pencil, QStringLiteral("Rename"), std::nullopt,
                                           [this, index, isLeft] { startRename(index, isLeft); }, w));
    }
    row->addWidget(new EntryIconButton(fontGlyphs::arrowForward, t.jumpToLine(), pal.accent,
                                       [this, index, isLeft] { jump(index, isLeft); }, w));
    row->addWidget(new EntryIconButton(fontGlyphs::close, t.removeBookmark(), std::nullopt,
                                       [this, index, isLeft] { remove(index, isLeft); }, w));
    return w;
}

void BookmarksDialog::startRename(int index, bool isLeft) {
    const QList<Bookmark> &list = isLeft ? m_left : m_right;
    if (index < 0 || index >= list.size())
        return;
    // Another entry's unfinished edit ends without saving.
    m_editing = std::pair{index, isLeft};
    rebuild();
    if (m_field) {
        m_field->setText(list[index].label.value_or(QString()));
        m_field->setFocus();
    }
}

void BookmarksDialog::submitRename() {
    if (!m_editing || !m_field)
        return;
    const auto [index, isLeft] = *m_editing;
    const QList<Bookmark> &list = isLeft ? m_left : m_right;
    const QString text = m_field->text();
    m_editing.reset();
    if (index < list.size() && m_actions.onRename)
        m_actions.onRename(list[index].line, isLeft, text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    rebuild();
}

void BookmarksDialog::jump(int index, bool isLeft) {
    const QList<Bookmark> &list = isLeft ? m_left : m_right;
    if (index < 0 || index >= list.size())
        return;
    const int row = m_rows ? bookmarkJumpRow(*m_rows, list[index], isLeft) : 0;
    if (m_actions.onJump)
        m_actions.onJump(row);
}

void BookmarksDialog::remove(int index, bool isLeft) {
    const QList<Bookmark> &list = isLeft ? m_left : m_right;
    if (index < 0 || index >= list.size())
        return;
    if (m_editing && *m_editing == std::pair{index, isLeft})
        m_editing.reset();
    if (m_actions.onRemove)
        m_actions.onRemove(list[index].line, isLeft);
}

void BookmarksDialog::clear(std::optional<bool> isLeft) {
    if (m_actions.onClear)
        m_actions.onClear(isLeft);
    accept();
}

void BookmarksDialog::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppPalette &pal = appPaletteOf(this);
    p.setPen(QPen(pal.border, 1));
    p.setBrush(pal.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

} // namespace pelidorn

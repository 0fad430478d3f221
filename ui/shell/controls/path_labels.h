#pragma once
// Read-only views of paths: a one-line label that keeps the end of a long path visible, and the
// pair of "L" and "R" headers above a comparison.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QFontMetricsF;

namespace pelidorn {

// The text shown for a text in a width: the text whole when it fits, else "…" followed by the
// longest tail that fits with it, or nothing when "…" alone does not fit. measure gives the
// one-line width of a text.
QString fitStartElided(const QString &text, qreal width, const std::function<qreal(const QString &)> &measure);

// A text's look: its font and colour.
struct TextStyle {
    QFont font;
    QColor colour;
    bool operator==(const TextStyle &) const = default;
};

// One line of text, elided at the start; the placeholder (shown whole, never elided) stands in
// for an empty text.
class StartElidedPathLabel : public QWidget {
    Q_OBJECT
public:
    StartElidedPathLabel(const QString &text, const TextStyle &style, const QString &placeholder = QString(),
                         std::optional<TextStyle> placeholderStyle = std::nullopt, QWidget *parent = nullptr);

    void setText(const QString &text);
    void setStyle(const TextStyle &style);
    void setPlaceholder(const QString &placeholder);
    void setPlaceholderStyle(std::optional<TextStyle> style);
    QString text() const { return m_text; }
    // What the label shows at its current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refit();
    const TextStyle &activeStyle() const;

    QString m_text;
    TextStyle m_style;
    QString m_placeholder;
    std::optional<TextStyle> m_placeholderStyle;
    QString m_shown;
};

// One side's header: a row 40 high with the side badge, a file icon and the path.
class SidePathHeader : public QWidget {
    Q_OBJECT
public:
    SidePathHeader(const QString &path, const QString &sideLetter, QWidget *parent = nullptr);
    void setPath(const QString &path);
    QString path() const { return m_path; }
    QSize sizeHint() const override { return {240, 40}; }
    QSize minimumSizeHint() const override { return {60, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_path;
    QString m_letter;
};

// The "L" and "R" headers side by side, each half the width.
class SidePathHeaders : public QWidget {
    Q_OBJECT
public:
    SidePathHeaders(const QString &leftPath, const QString &rightPath, QWidget *parent = nullptr);
    void setPaths(const QString &leftPath, const QString &rightPath);
    SidePathHeader *left() const { return m_left; }
    SidePathHeader *right() const { return m_right; }

private:
    SidePathHeader *m_left;
    SidePathHeader *m_right;
};

} // namespace pelidorn

#pragma once
// The bars around a text comparison's view: the options bar above it (ignore toggles, the
// algorithm chip and its menu, moved-block detection, clearing anchors, the options dialog) and
// the encoding bar below it (one selector per side). Every control only reports a new value
// through its callback; the page stores it and compares again.

#include "engine/diff_types.h"
#include "ui/shell/controls/hover_controls.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QHBoxLayout;

namespace pelidorn {

// What the page keeps of the view besides the comparison options.
struct ViewOptions {
    bool wrapLines = false;
    bool showWhitespace = false;
    bool operator==(const ViewOptions &) const = default;
};

// The language of the left path when the semantic diff reads it, else the right path's, else none.
std::optional<QString> semanticLanguageOf(const QString &leftPath, const QString &rightPath);

// "Invalid pattern: {line}" for the first non-blank line (trimmed) that does not compile, none
// when every line does.
std::optional<QString> validateIgnorePatterns(const QString &text);

// A toggle chip of the options bar.
class OptionChip : public HoverControl {
    Q_OBJECT
public:
    OptionChip(const QString &label, const QString &tooltip, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    void setActive(bool active);
    void setDisabled(bool disabled);
    void setDropDown(bool on);
    // A chip that switches an option on and off: assistive technology hears it as a toggle with
    // its state, which follows setActive (a click only asks the owner for the change).
    void setToggle(bool toggle);
    QString label() const { return m_label; }
    bool isOn() const { return m_active && !m_disabled; }
    bool isDisabledChip() const { return m_disabled; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void nextCheckState() override {}

private:
    QString m_label;
    bool m_active = false;
    bool m_disabled = false;
    bool m_dropDown = false;
};

// The algorithm menu's entries, as shown: value, title, description, enabled, current.
struct AlgorithmMenuEntry {
    DiffAlgorithm value;
    QString title;
    QString description;
    bool enabled = true;
    bool current = false;
};
std::vector<AlgorithmMenuEntry> algorithmMenuEntries(const DiffOptions &options,
                                                     const std::optional<QString> &semanticLanguage);
// The options after choosing an entry: that algorithm, the semantic language only for semantic.
DiffOptions optionsWithAlgorithm(const DiffOptions &options, DiffAlgorithm algorithm,
                                 const std::optional<QString> &semanticLanguage);
// Opens the menu under the anchor widget (320 px wide) and waits for a choice; none when it was
// closed without one.
std::optional<DiffAlgorithm> showAlgorithmMenu(QWidget *anchor, const DiffOptions &options,
                                               const std::optional<QString> &semanticLanguage);

// A check box with its label; a tap anywhere on it calls the tap action (the owner passes the
// new value back).
class LabeledCheckbox : public HoverControl {
    Q_OBJECT
public:
    LabeledCheckbox(const QString &label, QWidget *parent = nullptr);
    void setChecked(bool checked);
    bool isChecked() const { return m_checked; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_label;
    bool m_checked = false;
};

// The fixed help box beside the ignore-pattern field (English in every language).
class PatternHelpPanel : public QWidget {
    Q_OBJECT
public:
    explicit PatternHelpPanel(QWidget *parent = nullptr);
    struct Row {
        const char *pattern;
        const char *meaning;
    };
    static const std::vector<Row> &examples();
    static const std::vector<Row> &quickReference();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
};

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(const DiffOptions &options, const ViewOptions &viewOptions,
                  std::function<void(const DiffOptions &)> onOptionsChanged,
                  std::function<void(const ViewOptions &)> onViewOptionsChanged, QWidget *parent = nullptr);
    QPlainTextEdit *patternField() const { return m_field; }
    std::optional<QString> patternError() const { return m_error; }
    QAbstractButton *applyButton() const { return m_apply; }
    QAbstractButton *cancelButton() const { return m_cancel; }
    LabeledCheckbox *wrapBox() const { return m_wrap; }
    LabeledCheckbox *whitespaceBox() const { return m_whitespace; }
    void apply();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void validate();
    DiffOptions m_options;
    ViewOptions m_view;
    std::function<void(const DiffOptions &)> m_onOptions;
    std::function<void(const ViewOptions &)> m_onView;
    QPlainTextEdit *m_field = nullptr;
    QLabel *m_errorLabel = nullptr;
    std::optional<QString> m_error;
    LabeledCheckbox *m_wrap = nullptr;
    LabeledCheckbox *m_whitespace = nullptr;
    QAbstractButton *m_apply = nullptr;
    QAbstractButton *m_cancel = nullptr;
};

class DiffOptionsBar : public QWidget {
    Q_OBJECT
public:
    explicit DiffOptionsBar(QWidget *parent = nullptr);
    void setInputs(const DiffOptions &options, const ViewOptions &viewOptions, const QString &leftPath,
                   const QString &rightPath);
    std::function<void(const DiffOptions &)> onOptionsChanged;
    std::function<void(const ViewOptions &)> onViewOptionsChanged;

    // The chips in bar order, for the page's tests and the tour.
    OptionChip *ignoreCaseChip() const { return m_chips[0]; }
    OptionChip *lineEndingsChip() const { return m_chips[1]; }
    OptionChip *trailingChip() const { return m_chips[2]; }
    OptionChip *whitespaceChip() const { return m_chips[3]; }
    OptionChip *algorithmChip() const { return m_algorithm; }
    OptionChip *movesChip() const { return m_moves; }
    QWidget *anchorsLink() const { return m_anchors; }
    OptionChip *optionsChip() const { return m_optionsChip; }
    std::optional<QString> semanticLanguage() const { return m_semantic; }
    // The options dialog while it is open.
    OptionsDialog *openDialog() const { return m_dialog; }
    void openAlgorithmMenu();
    void openOptionsDialog();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void emitOptions(const DiffOptions &o);
    DiffOptions m_options;
    ViewOptions m_view;
    std::optional<QString> m_semantic;
    OptionChip *m_chips[4] = {};
    OptionChip *m_algorithm = nullptr;
    OptionChip *m_moves = nullptr;
    QWidget *m_anchorsDivider = nullptr;
    QWidget *m_anchors = nullptr;
    OptionChip *m_optionsChip = nullptr;
    OptionsDialog *m_dialog = nullptr;
};

// The encodings the selector offers, after "Auto".
const QStringList &encodingChoices();

// The encoding menu's answer: nothing when it was dismissed; else the choice, where "Auto" is an
// empty optional (return to detection).
using EncodingChoice = std::optional<std::optional<QString>>;

class EncodingSelector : public HoverControl {
    Q_OBJECT
public:
    explicit EncodingSelector(QWidget *parent = nullptr);
    void setInputs(const std::optional<QString> &encoding, const std::optional<QString> &lineEnding,
                   const std::optional<QString> &forced);
    // Called with a new forced encoding (none: detect) when the choice differs from the current.
    std::function<void(const std::optional<QString> &)> onChoose;
    // Acts on a menu answer: a dismissal does nothing, so a forced encoding (and the side's
    // unsaved edits) stay; only "Auto" returns to detection.
    void handleChoice(const EncodingChoice &choice);
    QString shownText() const;
    QSize sizeHint() const override;
    // The menu builder; tests pick entries from it.
    QMenu *buildMenu(QWidget *parent, EncodingChoice *answer) const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void openMenu();
    std::optional<QString> m_encoding, m_lineEnding, m_forced;
};

class EncodingBar : public QWidget {
    Q_OBJECT
public:
    explicit EncodingBar(QWidget *parent = nullptr);
    EncodingSelector *selector(bool left) const { return left ? m_left : m_right; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    EncodingSelector *m_left;
    EncodingSelector *m_right;
};

} // namespace pelidorn

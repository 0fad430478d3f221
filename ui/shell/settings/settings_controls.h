#pragma once
// The small controls of the settings page and its dialogs: the page header, the section card,
// the compact icon and action buttons, the theme chips, the switch rows and the links, plus the
// label and text-field styles the settings screens share.

#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/controls/row_list.h"

#include <QAbstractListModel>

#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QComboBox;
class QRadioButton;
class QVBoxLayout;

namespace pelidorn {

struct AppPalette;

// A word-wrapped label in the UI font.
QLabel *settingsLabel(const QString &text, qreal px, int weight, const QColor &colour, QWidget *parent);
// A single-line field on the surface colour with a 1 px border (the accent while focused).
QLineEdit *settingsTextField(const QString &hint, bool mono, QWidget *parent);
// The outlined field of the dialogs: its label above it, the field below.
struct LabelledField {
    QWidget *box;
    QLineEdit *field;
};
LabelledField outlinedField(const QString &label, bool secret, QWidget *parent);
// A radio choice drawn in the palette: the selected one in the accent; a tap on the label
// selects it as well.
QRadioButton *settingsRadio(const QString &label, QWidget *parent);
// A drop-down with a surface-coloured menu, 12 px text, the drop-down arrow and an optional
// underline in the border colour.
QComboBox *settingsDropDown(bool underline, QWidget *parent);

// A 36 by 36 box with an 18 px icon; the hover colour and the primary text while hovered.
class SettingsIconButton : public IconButton {
    Q_OBJECT
public:
    SettingsIconButton(char32_t icon, const QString &tooltip, std::function<void()> onPressed, QWidget *parent = nullptr);
};

// A bordered button with icon and label in the accent (red when dangerous, muted when disabled);
// shows a spinner instead of the icon while busy. No press action means disabled.
class SettingsActionButton : public HoverControl {
    Q_OBJECT
public:
    SettingsActionButton(char32_t icon, const QString &label, std::function<void()> onPressed, bool danger = false,
                         QWidget *parent = nullptr);
    QSize sizeHint() const override;
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QString label() const { return m_label; }
    QColor foreground() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    char32_t m_icon;
    QString m_label;
    bool m_danger;
    bool m_busy = false;
    int m_spin = 0;
    QTimer m_spinTimer;
};

// One of the three theme chips.
class ThemeModeChip : public HoverControl {
    Q_OBJECT
public:
    ThemeModeChip(char32_t icon, const QString &label, bool selected, std::function<void()> onTap,
                  QWidget *parent = nullptr);
    QSize sizeHint() const override;
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override;
    // The chip shows the page's choice (a screen reader hears it checked); a tap asks the page for
    // it rather than turning the chip over itself.
    void nextCheckState() override {}

private:
    char32_t m_icon;
    QString m_label;
    bool m_selected;
};

// A switch drawn at 60 % of its size, 4 px and the label; a tap anywhere reports the inverted value.
class SettingsSwitchRow : public HoverControl {
    Q_OBJECT
public:
    SettingsSwitchRow(const QString &label, bool on, qreal labelPx, bool mutedLabel, std::function<void(bool)> onChanged,
                      QWidget *parent = nullptr);
    QSize sizeHint() const override;
    bool isOn() const { return m_on; }
    void setOn(bool on);
    QString label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *) override;
    // The switch shows the setting (a screen reader hears it checked or not); a tap reports the
    // inverted value and the owner sets it.
    void nextCheckState() override {}
    // The mark goes round the switch and its label, whose edge is no accent.
    bool drawnOnAccent() const override { return false; }

private:
    QString m_label;
    bool m_on;
    qreal m_px;
    bool m_muted;
};

// A text link: underlined while hovered; its tooltip (the address) after 300 ms when asked for.
class SettingsLink : public HoverControl {
    Q_OBJECT
public:
    SettingsLink(const QString &label, const QString &address, const QColor &colour, bool tooltip,
                 std::function<void(const QString &address)> open, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QString address() const { return m_address; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_label;
    QString m_address;
    QColor m_colour;
};

// One row of a settings list: its text on one line (cut with an ellipsis), semibold when asked,
// an optional muted marker after it, and its 36 by 36 icon buttons at the end.
struct SettingsListRow {
    QString key; // what the row stands for (a host, a profile id)
    QString text;
    bool semibold = false;
    QString marker;
    QVector<std::pair<int, char32_t>> buttons; // (action id, icon)
};

class SettingsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    void setRows(QVector<SettingsListRow> rows);
    const SettingsListRow &row(int index) const { return m_rows[index]; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QVector<SettingsListRow> m_rows;
};

// A list of settings rows over its own model, 40 px a row (4 px of it below the row), with the gap
// between a row's text and its first button; it keeps the model as its child.
RowListView *settingsList(const QString &accessibleName, QVector<SettingsListRow> rows, int textGap, QWidget *parent);
SettingsListModel *settingsListModel(const RowListView *list);

// The keyboard's place in the lists of a section body that a rebuild replaces: the list that had
// the focus and its current row. Restored, the same list of the new body takes the focus at that
// row (or the last one).
struct ListFocus {
    QString listName;
    int row = -1;
};
std::optional<ListFocus> focusedList(const QWidget *body);
void restoreListFocus(QWidget *body, const std::optional<ListFocus> &focus);
// Replaces the body of a section that rebuilds itself with a new, empty one and gives its column.
// The old body goes once the event that led here has returned (the rebuild may run inside a
// handler of one of its controls); where the keyboard was in its lists goes to focus.
QVBoxLayout *replaceSectionBody(QWidget *section, QWidget *&body, std::optional<ListFocus> &focus);

// The 44 px bar at the top of the settings page: the back button and the title.
class SettingsPageHeader : public QWidget {
    Q_OBJECT
public:
    SettingsPageHeader(const QString &title, std::function<void()> onBack, QWidget *parent = nullptr);
    SettingsIconButton *backButton() const { return m_back; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    SettingsIconButton *m_back;
};

// The card of one section: its title and, 12 px below, a bordered box holding the content.
QWidget *settingsSectionCard(const QString &title, QWidget *content, QWidget *parent);

} // namespace pelidorn

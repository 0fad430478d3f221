/*
 * Lists the saved diff profiles in a settings card and edits one in a dialog with option checks,
 * algorithm segments and a pattern field. An edit turns the profile into options; the panel
 * reports changes to the dialog's working copy, and saving turns that copy back into a profile for
 * the controller. The card does not change its own list: it rebuilds when the controller's changed
 * signal brings a different list or default. Row numbers index the snapshot m_shownProfiles, so
 * rows and snapshot are taken together. Questions and file pickers may outlast the card, so a
 * QPointer is checked after each.
 */
#include "ui/shell/settings/profiles_section.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/settings/settings_controls.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace pelidorn {

// Copies field by field and must mirror profileFromOptions: an option added to one and not the
// other is lost when a profile is opened and saved. The profile's ignoreAllWhitespace is called
// ignoreWhitespace in the options. Options not copied here keep their DiffOptions defaults.
DiffOptions optionsFromProfile(const DiffProfile &profile) {
    DiffOptions o;
    o.ignoreCase = profile.ignoreCase;
    o.ignoreLineEndings = profile.ignoreLineEndings;
    o.ignoreTrailingWhitespace = profile.ignoreTrailingWhitespace;
    o.ignoreWhitespace = profile.ignoreAllWhitespace;
    o.algorithm = profile.diffAlgorithm;
    o.detectMoves = profile.detectMoves;
    o.ignorePatterns = profile.ignorePatterns;
    return o;
}

// The inverse of optionsFromProfile. Options carry neither id nor name, so the caller supplies
// both: the old id replaces a profile, a new one adds it.
DiffProfile profileFromOptions(const QString &id, const QString &name, const DiffOptions &options) {
    DiffProfile p;
    p.id = id;
    p.name = name;
    p.ignoreCase = options.ignoreCase;
    p.ignoreLineEndings = options.ignoreLineEndings;
    p.ignoreTrailingWhitespace = options.ignoreTrailingWhitespace;
    p.ignoreAllWhitespace = options.ignoreWhitespace;
    p.diffAlgorithm = options.algorithm;
    p.detectMoves = options.detectMoves;
    p.ignorePatterns = options.ignorePatterns;
    return p;
}

namespace {

// A 20 by 20 box (the accent when set), 8 px and a 12 px label; a tap anywhere toggles.
class CheckRow : public HoverControl {
public:
    CheckRow(const QString &label, bool checked, std::function<void()> onTap, QWidget *parent)
        : HoverControl(parent), m_label(label), m_checked(checked) {
        setClickCursor(true);
        setAccessibleName(label);
        setOnTap(std::move(onTap));
        setObjectName(QStringLiteral("optionCheck"));
        // Before setChecked, because a Qt button that is not checkable ignores it.
        setCheckable(true);
        QAbstractButton::setChecked(checked);
    }
    // Keeps two states in step: m_checked, which the painting reads, and Qt's own checked state,
    // which accessibility reads. It hides the base method, which is not virtual, so a call through
    // a base pointer would leave the drawn box stale; the panel casts to CheckRow for that reason.
    void setChecked(bool c) {
        m_checked = c;
        QAbstractButton::setChecked(c);
        update();
    }
    bool isChecked() const { return m_checked; }
    QSize sizeHint() const override {
        // 28 is the 20 px box plus the 8 px gap, the same offset at which paintEvent starts the
        // label. A label 61.3 px wide gives 89.3, rounded up to 90 so that its last letter is not
        // cut.
        return {int(std::ceil(28 + QFontMetricsF(uiFont(12)).horizontalAdvance(m_label))), 28};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = appPaletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half pixels centre the 1 px pen on whole pixels. In a row 28 high the top is (28 -
        // 20) / 2 + 0.5 = 4.5, so the 19 px outline with its pen covers exactly 20 px, from 4 to
        // 24.
        const QRectF box(0.5, (height() - 20) / 2.0 + 0.5, 19, 19);
        p.setPen(QPen(m_checked ? accentColor() : pal.border, 1));
        p.setBrush(m_checked ? accentColor() : Qt::transparent);
        p.drawRoundedRect(box, 3, 3);
        if (m_checked)
            paintIcon(p, box, icons::check, 15, onAccentColor());
        p.setFont(uiFont(12));
        p.setPen(pal.textPrimary);
        p.drawText(QRectF(28, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    }
    // The row shows the option (a screen reader hears it checked or not); a tap asks the panel,
    // which sets it.
    void nextCheckState() override {}
    bool drawnOnAccent() const override { return false; }

private:
    QString m_label;
    bool m_checked;
};

// One segment of the compact single-choice control.
class Segment : public HoverControl {
public:
    Segment(const QString &label, std::function<void()> onTap, QWidget *parent) : HoverControl(parent), m_label(label) {
        setClickCursor(true);
        setAccessibleName(label);
        setOnTap(std::move(onTap));
        setObjectName(QStringLiteral("algorithmSegment"));
        setCheckable(true);
    }
    // Sets the flag that is painted and Qt's checked state together. Only the panel's refresh
    // calls it; a tap just reports the choice and the highlight comes back through here.
    void setSelected(bool s) {
        m_selected = s;
        setChecked(s);
        update();
    }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override {
        // 24 leaves 12 px on both sides of the centred label.
        return {int(std::ceil(24 + QFontMetricsF(uiFont(11)).horizontalAdvance(m_label))), 26};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = appPaletteOf(this);
        QPainter p(this);
        p.setPen(QPen(pal.border, 1));
        // Selection wins over hover, so the chosen segment does not change its fill under the
        // pointer.
        p.setBrush(m_selected ? withOpacity(accentColor(), 0.15) : (isHovered() ? pal.surfaceHover : pal.surface));
        // Pulled in by half a pixel so the 1 px border stays inside the widget instead of being
        // clipped at its edge.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setFont(uiFont(11, m_selected ? 600 : 400));
        p.setPen(m_selected ? accentColor() : pal.textSecondary);
        p.drawText(rect(), Qt::AlignCenter, m_label);
    }
    // The chosen segment follows the panel (a screen reader hears it checked).
    void nextCheckState() override {}

private:
    QString m_label;
    bool m_selected = false;
};

} // namespace

// ---- DiffOptionsPanel ----

DiffOptionsPanel::DiffOptionsPanel(const DiffOptions &options, std::function<void(const DiffOptions &)> onChanged,
                                   QWidget *parent)
    : QWidget(parent), m_options(options), m_onChanged(std::move(onChanged)) {
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(parent);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The common path for checks and segments: store the new options, bring the controls in line
    // with them, then tell the owner. Storing comes first because refresh reads m_options, and so
    // does the pattern field's handler if refresh changes the text.
    auto report = [this](DiffOptions next) {
        m_options = next;
        refresh();
        if (m_onChanged)
            m_onChanged(next);
    };
    // The order of these rows is the order of flags[] in refresh, which matches them by index. A
    // row added or moved here needs the same change there, or a check shows another option's
    // state.
    const QList<QPair<QString, std::function<DiffOptions(const DiffOptions &)>>> rows{
        {t.ignoreCase(), [](const DiffOptions &o) { return o.withIgnoreCase(!o.ignoreCase); }},
        {t.ignoreLineEndings(), [](const DiffOptions &o) { return o.withIgnoreLineEndings(!o.ignoreLineEndings); }},
        {t.ignoreTrailingWhitespace(),
         [](const DiffOptions &o) { return o.withIgnoreTrailingWhitespace(!o.ignoreTrailingWhitespace); }},
        {t.ignoreAllWhitespaceOption(), [](const DiffOptions &o) { return o.withIgnoreWhitespace(!o.ignoreWhitespace); }},
        {t.moves(), [](const DiffOptions &o) { return o.withDetectMoves(!o.detectMoves); }},
    };
    for (const auto &[label, invert] : rows) {
        // The tap inverts the flag in m_options as it is at that moment, not as it was when the
        // row was built, so earlier edits are kept. The row starts unchecked until the refresh at
        // the end of the constructor. The init capture is needed because C++17 lambdas cannot
        // capture a structured binding by name.
        auto *row = new CheckRow(label, false, [this, report, invert = invert] { report(invert(m_options)); }, this);
        col->addWidget(row);
        m_checks << row;
    }
    col->addSpacing(8);
    col->addWidget(settingsLabel(t.algorithmLabel(), 11, 400, pal.textSecondary, this));
    col->addSpacing(4);
    auto *segRow = new QHBoxLayout;
    segRow->setSpacing(0);
    // Same order as order[] in refresh, which picks the highlighted segment by index.
    const QList<QPair<QString, DiffAlgorithm>> algos{{QStringLiteral("myers"), DiffAlgorithm::myers},
                                                     {QStringLiteral("patience"), DiffAlgorithm::patience},
                                                     {QStringLiteral("histogram"), DiffAlgorithm::histogram}};
    for (const auto &[name, algo] : algos) {
        // Reports even when the segment is already highlighted. That matters for a semantic
        // profile: histogram is highlighted for it, and tapping histogram is what actually stores
        // histogram.
        auto *s = new Segment(name, [this, report, algo = algo] { report(m_options.withAlgorithm(algo)); }, this);
        segRow->addWidget(s);
        m_segments << s;
    }
    segRow->addStretch(1);
    col->addLayout(segRow);
    col->addSpacing(8);
    col->addWidget(settingsLabel(t.patterns(), 11, 400, pal.textSecondary, this));
    col->addSpacing(4);
    m_patterns = new QPlainTextEdit(this);
    m_patterns->setObjectName(QStringLiteral("patternsField"));
    m_patterns->setFont(uiFont(11));
    m_patterns->setPlaceholderText(t.ignorePatternsHint());
    // Three lines of text plus 14 px for the frame and margins: a line spacing of 15 gives 59.
    m_patterns->setFixedHeight(QFontMetrics(uiFont(11)).lineSpacing() * 3 + 14);
    // Text and hint colours through the palette, so the hint stays fainter than typed patterns.
    QPalette patternColours = m_patterns->palette();
    patternColours.setColor(QPalette::Text, pal.textPrimary);
    patternColours.setColor(QPalette::PlaceholderText, pal.textMuted);
    m_patterns->setPalette(patternColours);
    m_patterns->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; "
                                             "border-radius: 4px; } QPlainTextEdit:focus { border-color: %3; }")
                                  .arg(cssColour(pal.surface), cssColour(pal.border), cssColour(accentColor())));
    m_patterns->setAccessibleName(t.patterns());
    // Patterns are lines of text; Tab moves on to the dialog's buttons instead of typing a tab
    // (a regular expression writes one as \t).
    m_patterns->setTabChangesFocus(true);
    // Filled before the signal is connected, so opening the panel does not count as an edit.
    m_patterns->setPlainText(m_options.ignorePatterns);
    connect(m_patterns, &QPlainTextEdit::textChanged, this, [this] {
        // Stops the echo when refresh puts the stored patterns into the field: the text then
        // equals m_options and there is nothing to report.
        if (m_patterns->toPlainText() == m_options.ignorePatterns)
            return;
        // Typing does not go through report, so no refresh runs while the user is writing.
        m_options = m_options.withIgnorePatterns(m_patterns->toPlainText());
        if (m_onChanged)
            m_onChanged(m_options);
    });
    col->addWidget(m_patterns);
    // Last, because refresh uses the checks, the segments and the pattern field, which must all
    // exist.
    refresh();
}

// There is no segment for semantic, so histogram is highlighted in its place. Only the display
// changes: m_options keeps semantic until a segment is tapped, so editing just the name or a check
// saves the profile with semantic still in it.
DiffAlgorithm DiffOptionsPanel::shownAlgorithm() const {
    return m_options.algorithm == DiffAlgorithm::semantic ? DiffAlgorithm::histogram : m_options.algorithm;
}

// Does not call m_onChanged itself. The options are stored before the refresh because the pattern
// field's handler compares its text with them.
void DiffOptionsPanel::setOptions(const DiffOptions &options) {
    m_options = options;
    refresh();
}

void DiffOptionsPanel::refresh() {
    // In the order in which the constructor adds the rows.
    const bool flags[] = {m_options.ignoreCase, m_options.ignoreLineEndings, m_options.ignoreTrailingWhitespace,
                          m_options.ignoreWhitespace, m_options.detectMoves};
    for (int i = 0; i < m_checks.size(); ++i)
        static_cast<CheckRow *>(m_checks[i])->setChecked(flags[i]);
    const DiffAlgorithm shown = shownAlgorithm();
    const DiffAlgorithm order[] = {DiffAlgorithm::myers, DiffAlgorithm::patience, DiffAlgorithm::histogram};
    for (int i = 0; i < m_segments.size(); ++i)
        static_cast<Segment *>(m_segments[i])->setSelected(order[i] == shown);
    // Only when the text differs: setPlainText moves the caret to the start and clears the undo
    // history, which would disturb the field on each tapped check.
    if (m_patterns->toPlainText() != m_options.ignorePatterns)
        m_patterns->setPlainText(m_options.ignorePatterns);
}

// ---- ProfileEditorDialog ----

ProfileEditorDialog::ProfileEditorDialog(AppController &controller, std::optional<DiffProfile> profile, QWidget *parent)
    : QDialog(parent), m_controller(controller), m_profile(std::move(profile)) {
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(parent);
    setObjectName(QStringLiteral("profileEditor"));
    setWindowTitle(m_profile ? t.editProfile() : t.newProfile());
    setStyleSheet(QStringLiteral("QDialog#profileEditor { background: %1; }").arg(cssColour(pal.surface)));
    // A working copy that the panel's callback updates. The stored profile stays as it is until
    // save, so cancelling has nothing to undo.
    m_options = m_profile ? optionsFromProfile(*m_profile) : DiffOptions{};

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(0);
    col->addWidget(settingsLabel(m_profile ? t.editProfile() : t.newProfile(), 14, 600, pal.textPrimary, this));
    col->addSpacing(16);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The area only scrolls the form; Tab goes from its last field to the buttons, not to it.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget;
    content->setFixedWidth(380);
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *c = new QVBoxLayout(content);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    LabelledField name = outlinedField(t.profileName(), false, content);
    m_name = name.field;
    m_name->setObjectName(QStringLiteral("profileName"));
    m_name->setText(m_profile ? m_profile->name : QString());
    c->addWidget(name.box);
    m_errorLabel = settingsLabel(QString(), 11, 400, pal.removedText, content);
    m_errorLabel->setObjectName(QStringLiteral("profileNameError"));
    m_errorLabel->hide();
    c->addWidget(m_errorLabel);
    // textEdited fires for the user's typing only, not for setText. The first edit after a refused
    // save takes the message away; the name is checked again at the next save.
    connect(m_name, &QLineEdit::textEdited, this, [this] {
        if (!m_error)
            return;
        m_error.reset();
        m_errorLabel->hide();
    });
    connect(m_name, &QLineEdit::returnPressed, this, &ProfileEditorDialog::save);
    c->addSpacing(16);
    m_panel = new DiffOptionsPanel(m_options, [this](const DiffOptions &o) { m_options = o; }, content);
    c->addWidget(m_panel);
    // The scroll area takes ownership of content, which was made without a parent. Its layout is
    // already filled, as Qt asks before setWidget.
    scroll->setWidget(content);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->adjustSize();
    // Tall enough for the whole form on usual screens; it scrolls only on small ones.
    const int formHeight = content->sizeHint().height() + 2;
    // A form of 430 gives formHeight 432 and the area asks for all of it; a form of 600 gives 602
    // and the area asks for 520 and scrolls.
    scroll->setMinimumHeight(std::min(520, formHeight));
    // Makes room for the vertical bar only when the form is taller than 520. Horizontal scrolling
    // is off, so without that room the bar would cover the right edge of the form. With a bar 14
    // px wide the minimum is 396, otherwise 382.
    scroll->setMinimumWidth(380 + (formHeight > 520 ? scroll->verticalScrollBar()->sizeHint().width() : 0) + 2);
    col->addWidget(scroll, 1);
    col->addSpacing(12);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new AppTextButton(t.cancel(), [this] { reject(); }, pal.textMuted, 400, this);
    cancel->setObjectName(QStringLiteral("profileCancel"));
    auto *saveButton = new AppTextButton(t.save(), [this] { save(); }, accentColor(), 600, this);
    saveButton->setObjectName(QStringLiteral("profileSave"));
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    col->addLayout(buttons);
    m_name->setFocus();
}

// Reached from the Save button and from Enter in the name field. A name of spaces only is trimmed
// to empty and refused: the error shows, the dialog stays open and the controller is not called. A
// name that another profile already has is not refused here.
void ProfileEditorDialog::save() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_error = appLocalizationsOf().profileNameEmpty();
        m_errorLabel->setText(*m_error);
        m_errorLabel->show();
        return;
    }
    // An edited profile keeps its id, so anything that refers to it by id, such as the default,
    // still finds it.
    if (m_profile)
        m_controller.updateProfile(profileFromOptions(m_profile->id, name, m_options));
    else
        m_controller.addProfile(profileFromOptions(newProfileId(), name, m_options));
    accept();
}

// ---- IgnoreProfilesSection ----

namespace {
// The ids given to the row buttons; they come back as the int action that runProfileAction
// switches on.
enum ProfileAction { toggleDefault, editProfile, removeProfile };
} // namespace

IgnoreProfilesSection::IgnoreProfilesSection(AppController &controller, ProfilesSectionServices services, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_services(std::move(services)) {
    setObjectName(QStringLiteral("ignoreProfilesSection"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    connect(&m_controller, &AppController::changed, this, [this] {
        // The controller also notifies for tabs; the card follows only its list and default.
        if (m_controller.diffProfiles() != m_shownProfiles || m_controller.defaultProfileId() != m_shownDefault)
            rebuild();
    });
    // The first build, which also fills the snapshot that the changed handler compares against.
    rebuild();
}

// Replaces the whole body of the card. The list's focus is taken from the old body before it goes
// and given back at the end, once the new list and buttons exist.
void IgnoreProfilesSection::rebuild() {
    std::optional<ListFocus> focus;
    QVBoxLayout *c = replaceSectionBody(this, m_body, focus);
    // The snapshot has two uses: the changed handler compares it with the controller to skip
    // needless rebuilds, and runProfileAction looks up a clicked row in it.
    m_shownProfiles = m_controller.diffProfiles();
    m_shownDefault = m_controller.defaultProfileId();
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);
    if (m_shownProfiles.isEmpty()) {
        QLabel *none = settingsLabel(QStringLiteral("No profiles yet. Create one to save your ignore settings."), 12, 400,
                                     pal.textSecondary, m_body);
        none->setObjectName(QStringLiteral("noProfiles"));
        c->addWidget(none);
        c->addSpacing(12);
    }
    if (!m_shownProfiles.isEmpty()) {
        QVector<SettingsListRow> rows;
        for (const DiffProfile &profile : m_shownProfiles) {
            // With no default set this is false for all rows, and no row gets the filled star.
            const bool isDefault = m_shownDefault && *m_shownDefault == profile.id;
            rows.append(SettingsListRow{profile.id, profile.name, isDefault,
                                        isDefault ? QStringLiteral("(default)") : QString(),
                                        {{toggleDefault, isDefault ? icons::star : icons::starBorder},
                                         {editProfile, icons::edit},
                                         {removeProfile, icons::deleteOutline}}});
        }
        RowListView *list = settingsList(t.ignoreProfiles(), rows, 0, m_body);
        list->setObjectName(QStringLiteral("profilesList"));
        // The buttons, and on the current row Enter to edit, Space to make it the default (or no
        // longer the default), Delete to delete it after asking.
        connect(list, &RowListView::buttonClicked, this, [this](int row, int action) { runProfileAction(row, action); });
        connect(list, &RowListView::rowActivated, this, [this](int row) { runProfileAction(row, editProfile); });
        connect(list, &RowListView::removeRequested, this, [this](int row) { runProfileAction(row, removeProfile); });
        // Takes only a plain Space; with Shift, Ctrl or another modifier it returns false, as for
        // other keys.
        list->onKey = [this](int row, const QKeyEvent &event) {
            if (event.key() != Qt::Key_Space || event.modifiers() != Qt::NoModifier)
                return false;
            runProfileAction(row, toggleDefault);
            return true;
        };
        c->addWidget(list);
    }
    c->addSpacing(12);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *add = new SettingsActionButton(icons::addCircle, t.addProfileButton(), [this] { openEditor(std::nullopt); },
                                         false, m_body);
    add->setObjectName(QStringLiteral("addProfile"));
    // With no profiles the button gets an empty function instead of the export call, so an empty
    // list cannot be exported from here.
    auto *exp = new SettingsActionButton(icons::exportFile, t.exportAllProfiles(),
                                         m_shownProfiles.isEmpty() ? std::function<void()>() : [this] { exportProfiles(); },
                                         false, m_body);
    exp->setObjectName(QStringLiteral("exportProfiles"));
    auto *imp = new SettingsActionButton(icons::importFile, t.importFromFile(), [this] { importProfiles(); }, false,
                                         m_body);
    imp->setObjectName(QStringLiteral("importProfiles"));
    row->addWidget(add);
    row->addWidget(exp);
    row->addWidget(imp);
    row->addStretch(1);
    c->addLayout(row);
    restoreListFocus(m_body, focus);
}

void IgnoreProfilesSection::runProfileAction(int row, int action) {
    // A row number outside the snapshot, such as -1 for no row, does nothing.
    if (row < 0 || row >= m_shownProfiles.size())
        return;
    // A copy: the action may rebuild the card and replace the list.
    const DiffProfile profile = m_shownProfiles[row];
    const bool isDefault = m_shownDefault && *m_shownDefault == profile.id;
    switch (action) {
    case toggleDefault:
        // Choosing the current default again clears it, leaving no default; choosing another row
        // moves it there.
        m_controller.setDefaultProfile(isDefault ? std::nullopt : std::optional<QString>(profile.id));
        break;
    case editProfile: openEditor(profile); break;
    case removeProfile: deleteProfileWithConfirmation(profile); break;
    default: break;
    }
}

// The dialog belongs to the window, not to the card's body, because saving changes the
// controller's list and so rebuilds that body while the dialog is still open. open() returns at
// once, and the dialog deletes itself when closed, so the returned pointer is good only until
// then.
ProfileEditorDialog *IgnoreProfilesSection::openEditor(const std::optional<DiffProfile> &profile) {
    auto *d = new ProfileEditorDialog(m_controller, profile, window());
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setModal(true);
    d->open();
    d->nameField()->setFocus();
    return d;
}

// The profile is used again after the question, so the reference must stay valid until the answer.
// runProfileAction passes its own copy, which a rebuild in the meantime does not touch. Without an
// ask service nothing is deleted.
void IgnoreProfilesSection::deleteProfileWithConfirmation(const DiffProfile &profile) {
    if (!m_services.ask)
        return;
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);
    Q_UNUSED(pal);
    ChoicePrompt prompt;
    prompt.title = t.deleteProfileQuestion();
    prompt.body = t.confirmDeleteNamedProfile(profile.name);
    // The order fixes the answer: 0 is cancel and 1 is delete, which is what the test below
    // compares with.
    prompt.buttons = {ChoiceButton{t.cancel(), ChoiceButton::Tone::plain},
                      ChoiceButton{t.deleteProfileButton(), ChoiceButton::Tone::danger}};
    prompt.closeOnOutsideClick = true;
    QPointer<IgnoreProfilesSection> self(this);
    const std::optional<int> answer = m_services.ask(window(), prompt);
    // No answer compares unequal to 1, so closing the question keeps the profile. The pointer is
    // tested first because m_controller is a member of a card that may be gone.
    if (self && answer == 1)
        m_controller.deleteProfile(profile.id);
}

void IgnoreProfilesSection::importProfiles() {
    QPointer<IgnoreProfilesSection> self(this);
    // None gives no notice, while a count of 0 still gives one, since the test is whether there is
    // a value and not whether it is above zero.
    const std::optional<int> added = m_controller.importProfiles(m_services.pickFile);
    if (self && added && m_services.notice)
        m_services.notice(appLocalizationsOf().profilesImported(*added), 4000);
}

void IgnoreProfilesSection::exportProfiles() {
    QPointer<IgnoreProfilesSection> self(this);
    // The result is the error text, or none when there is nothing to report. As in the import,
    // self is tested before m_services, which goes with the card.
    const std::optional<QString> error = m_controller.exportProfiles(m_services.pickFile);
    // A failed write is shown: the user would otherwise believe the file was written.
    if (self && error && m_services.notice)
        m_services.notice(appLocalizationsOf().exportFailed(*error), 4000);
}

} // namespace pelidorn

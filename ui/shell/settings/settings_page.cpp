/*
 * Builds the full-window settings page, together with the language list, the licence dialog and
 * the default platform services it needs. The page keeps no live-updated widgets: whenever
 * something visible changes, rebuild() throws the whole widget tree away and makes a new one from
 * the settings model and a few member fields. What must outlive a rebuild (typed editor text, busy
 * flags, shell message) therefore sits in members and not in widgets. Controls write to the model,
 * whose changed signal comes back and triggers a rebuild if the appearance key differs.
 * Long-running work sets a busy flag, rebuilds, and rebuilds again from its completion callback.
 */
#include "ui/shell/settings/settings_page.h"

#include "app/external_programs.h"
#include "app/settings_model.h"
#include "app/shell_integration.h"
#include "app/update_check.h"
#include "app/window_start.h"
#include "engine/logging.h"
#include "l10n/app_localizations.h"
#include "remote/remote_source_service.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/file_picker.h"
#include "ui/shell/settings/remote_settings.h"
#include "ui/shell/settings/settings_controls.h"
#include "ui/shell/window/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace pelidorn {

// Returns a reference to a function-local static, so the list is built on first use and the
// reference stays valid afterwards. buildLanguage() shows the items in this order and stores the
// second half of the chosen pair as the locale.
const QList<QPair<QString, QString>> &languageChoices() {
    static const QList<QPair<QString, QString>> choices{
        {QStringLiteral("English"), QStringLiteral("en")},
        {QStringLiteral("Deutsch"), QStringLiteral("de")},
        {QStringLiteral("Español"), QStringLiteral("es")},
        {QStringLiteral("Français"), QStringLiteral("fr")},
        {QStringLiteral("Português"), QStringLiteral("pt")},
        {QStringLiteral("中文（简体）"), QStringLiteral("zh")},
        {QStringLiteral("日本語"), QStringLiteral("ja")},
    };
    return choices;
}

// Reduces a stored locale to its bare language so that it can equal a code in languageChoices().
// An absent and an empty stored locale are treated alike: both fall through to what
// resolveAppLocale() makes of the system name.
QString shownLanguageCode(const std::optional<QString> &storedLocale, const QString &systemLocaleName) {
    if (storedLocale && !storedLocale->isEmpty())
        return storedLocale->section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    return resolveAppLocale(systemLocaleName);
}

// ---- Licences ----

namespace {

// Reads at most 2 MiB (2,097,152 bytes) and decodes them as UTF-8. A file that can't be opened
// gives an empty string, the same result as an empty file, so callers test only for emptiness.
QString readText(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.read(2 * 1024 * 1024));
}

} // namespace

// Reads the licence files from disk or from the embedded resources anew on each call, one entry
// per row of the table and in table order. The caller gets its own list and should hold on to it
// instead of calling again per lookup.
QList<LicenceEntry> licenceEntries() {
    // The program ships its icon font; everything else it links from the system, whose packages
    // carry their licence texts in the standard place.
    struct Source {
        const char *component;
        const char *licence;
        const char *path;
    };
    // A path starting with ":/" is opened by QFile from the resources compiled into the program,
    // the others from the file system, so readText() serves both kinds.
    static const Source sources[] = {
        {"Material Icons (icon font)", "Apache-2.0", ":/pelidorn/fonts/MaterialIcons-LICENSE.txt"},
        {"Qt 5 (Core, Gui, Widgets, Network, Concurrent)", "LGPL-3.0", "/usr/share/doc/libqt5core5a/copyright"},
        {"KSyntaxHighlighting", "MIT", "/usr/share/doc/libkf5syntaxhighlighting5/copyright"},
        {"KSyntaxHighlighting syntax definitions", "MIT", "/usr/share/doc/libkf5syntaxhighlighting-data/copyright"},
        {"QtKeychain", "BSD-3-Clause", "/usr/share/doc/libqt5keychain1/copyright"},
        {"OpenSSL", "Apache-2.0", "/usr/share/doc/libssl3/copyright"},
        {"libarchive", "BSD-2-Clause", "/usr/share/doc/libarchive13/copyright"},
        {"zlib", "Zlib", "/usr/share/doc/zlib1g/copyright"},
        {"JSON for Modern C++", "MIT", "/usr/share/doc/nlohmann-json3-dev/copyright"},
        {"Liberation fonts", "OFL-1.1", "/usr/share/doc/fonts-liberation2/copyright"},
        {"Noto CJK fonts", "OFL-1.1", "/usr/share/doc/fonts-noto-cjk/copyright"},
    };
    QList<LicenceEntry> out;
    for (const Source &s : sources) {
        LicenceEntry e{QString::fromUtf8(s.component), QString::fromLatin1(s.licence), readText(QString::fromLatin1(s.path))};
        // A system package may be absent or keep its text elsewhere. The short licence name then
        // stands in, so an entry never shows an empty text pane.
        if (e.text.isEmpty())
            e.text = e.licence;
        out << e;
    }
    return out;
}

// Lists the components on the left and shows the selected one's text on the right. Colours come
// from the parent's palette and are fixed at construction, so an open dialog keeps them if the
// theme changes.
LicencesDialog::LicencesDialog(QWidget *parent) : QDialog(parent) {
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(parent);
    // The style sheet below selects the dialog by this object name; changing one without the other
    // loses the dialog background.
    setObjectName(QStringLiteral("licencesDialog"));
    setWindowTitle(t.openSourceLicences());
    setStyleSheet(QStringLiteral("QDialog#licencesDialog { background: %1; } QListWidget, QPlainTextEdit { background: %2; "
                                 "color: %3; border: 1px solid %4; } QListWidget:focus, QPlainTextEdit:focus "
                                 "{ border: 1px solid %5; }")
                      .arg(cssColour(pal.surface), cssColour(pal.background), cssColour(pal.textPrimary),
                           cssColour(pal.border), cssColour(accentColor())));
    resize(820, 560);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 12);
    col->addWidget(settingsLabel(t.openSourceLicences(), 14, 600, pal.textPrimary, this));
    auto *split = new QSplitter(this);
    auto *list = new QListWidget(split);
    list->setObjectName(QStringLiteral("licenceList"));
    list->setFont(uiFont(12));
    auto *text = new QPlainTextEdit(split);
    text->setReadOnly(true);
    text->setFont(monoFont(11));
    const QList<LicenceEntry> entries = licenceEntries();
    for (const LicenceEntry &e : entries)
        list->addItem(e.component + QStringLiteral("  (") + e.licence + QLatin1Char(')'));
    list->setAccessibleName(t.openSourceLicences());
    // The text is named by the component whose licence it shows.
    connect(list, &QListWidget::currentRowChanged, text, [text, entries](int row) {
        // The list reports row -1 when nothing is current, so the index is checked before use.
        if (row >= 0 && row < entries.size()) {
            text->setPlainText(entries[row].text);
            text->setAccessibleName(entries[row].component);
        }
    });
    // Only the text pane has a stretch factor, so extra width goes to it and not to the list.
    split->setStretchFactor(1, 1);
    col->addWidget(split, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(new AppTextButton(t.close(), [this] { accept(); }, accentColor(), 600, this));
    col->addLayout(row);
    // Must come after the connect above: moving from no current row to row 0 emits the signal that
    // fills in the first text. Done earlier, the dialog would open with an empty pane.
    list->setCurrentRow(0);
}

// ---- Services ----

SettingsPageServices defaultSettingsPageServices() {
    SettingsPageServices s;
    s.pickAnyFile = [](QWidget *parent) -> std::optional<QString> {
        // A named local, so that it lives until the lambda returns and spans the whole modal file
        // dialog. An unnamed temporary would be gone before the dialog opened.
        const PickerFocusReturn keysBack;
        const QString path = QFileDialog::getOpenFileName(parent);
        // Qt returns an empty path when the dialog is cancelled; callers see that as no value.
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };
    s.pickProfileFile = [](const FileDialogRequest &r) -> std::optional<QString> {
        // The request is used only for its kind, title and default name, so the dialog is attached
        // to whichever window is active at the time.
        QWidget *parent = QApplication::activeWindow();
        const QString filter = QStringLiteral("JSON (*.json)");
        const PickerFocusReturn keysBack;
        // One picker serves both directions: saving proposes the default file name, opening
        // ignores it and passes no start folder.
        const QString path = r.kind == FileDialogRequest::Kind::save
                                 ? QFileDialog::getSaveFileName(parent, r.title, r.defaultFileName, filter)
                                 : QFileDialog::getOpenFileName(parent, r.title, QString(), filter);
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };
    s.ask = [](QWidget *parent, const ChoicePrompt &prompt) { return ChoiceDialog::ask(parent, prompt); };
    s.setClipboardText = [](const QString &text) { QApplication::clipboard()->setText(text); };
    s.clipboardText = [] { return QApplication::clipboard()->text(); };
    s.openExternally = [](const QString &target) { openWithSystemDefault(target); };
    s.showKeyboardShortcuts = [](QWidget *parent) {
        auto *d = new KeyboardShortcutsDialog(parent);
        // open() returns at once and leaves the dialog running, so nobody here can delete it
        // later; the attribute makes it delete itself on closing.
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->open();
    };
    s.showLicences = [](QWidget *parent) {
        auto *d = new LicencesDialog(parent);
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->open();
    };
    // Passes the path of the running executable to the tool. The callback is moved into exactly
    // one of the two branches, so it must not be used after them.
    s.shellExtension = [](bool doRegister, QObject *context, std::function<void(const std::optional<QString> &)> done) {
        const QString exe = QCoreApplication::applicationFilePath();
        if (doRegister)
            registerShellExtension(exe, context, std::move(done));
        else
            unregisterShellExtension(exe, context, std::move(done));
    };
    s.today = [] { return QDate::currentDate(); };
    return s;
}

// ---- The page ----

namespace {

// The compact "Check for updates" text button; a spinner while busy.
class UpdateCheckButton : public HoverControl {
public:
    UpdateCheckButton(const QString &label, bool busy, std::function<void()> onTap, QWidget *parent)
        : HoverControl(parent), m_label(label), m_busy(busy) {
        setObjectName(QStringLiteral("checkForUpdates"));
        setAccessibleName(label);
        setEnabled(!busy);
        setClickCursor(!busy);
        setOnTap(std::move(onTap));
        if (busy) {
            // Each tick turns the arc by 30 degrees every 50 ms, so a full turn takes 12 ticks or
            // 600 ms. The modulo keeps the angle in 0 to 330. The timer is a child of the button
            // and ends with it.
            auto *timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this] {
                m_spin = (m_spin + 30) % 360;
                update();
            });
            timer->start(50);
        }
    }
    // Computed from the label even while busy, so the layout does not jump when the spinner takes
    // its place. The extra 16 px leave 8 px on either side of the text.
    QSize sizeHint() const override {
        return {int(std::ceil(QFontMetricsF(uiFont(11)).horizontalAdvance(m_label))) + 16, 24};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_busy) {
            p.setPen(QPen(accentColor(), 1.5, Qt::SolidLine, Qt::RoundCap));
            // drawArc() counts in sixteenths of a degree and goes anticlockwise for positive
            // angles; the negated start makes the spinner turn clockwise. The span of 270 * 16 =
            // 4320 draws three quarters of a circle. At the hinted height of 24 the 11 px box
            // starts at (24 - 11) / 2 = 6.5.
            p.drawArc(QRectF(8, (height() - 11) / 2.0, 11, 11), -m_spin * 16, 270 * 16);
            return;
        }
        if (isHovered())
            p.fillRect(rect(), withOpacity(accentColor(), 0.08));
        p.setFont(uiFont(11));
        p.setPen(accentColor());
        p.drawText(rect(), Qt::AlignCenter, m_label);
    }

private:
    QString m_label;
    bool m_busy;
    // Rotation in degrees; it changes only while busy.
    int m_spin = 0;
};

// Makes a widget with a gapless vertical layout and hands the layout back through the pointer,
// which must not be null. The layout belongs to the widget. With a null parent the caller has to
// give the widget an owner.
QWidget *column(QWidget *parent, QVBoxLayout **layout) {
    auto *w = new QWidget(parent);
    auto *c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    *layout = c;
    return w;
}

} // namespace

// Keeps references to the controller and the model, so both must outlive the page. The remote
// service is watched through a QPointer, and the services are moved in. The first rebuild() runs
// here, so the page is complete when the constructor returns.
SettingsPage::SettingsPage(AppController &controller, SettingsModel &settings, RemoteSourceService *remote,
                           SettingsPageServices services, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_settings(settings), m_remote(remote), m_services(std::move(services)) {
    setObjectName(QStringLiteral("settingsPage"));
    setAutoFillBackground(false);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    connect(&m_settings, &SettingsModel::changed, this, [this] {
        // Built again after the window has applied a new theme or language; the editor's own
        // writes do not rebuild the field being typed in.
        const QString key = appearanceKey();
        if (key == m_appearance)
            return;
        // Deferred to the event loop also because the signal may come from a control inside the
        // frame that rebuild() replaces. Storing the key right below keeps a second signal with
        // the same values from queueing another rebuild.
        QTimer::singleShot(0, this, [this] { rebuild(); });
        m_appearance = key;
    });
    rebuild();
}

// Joins the settings whose change requires new widgets into one comparable string. The switches
// appear as 0 or 1, and a missing locale as an empty part. The active localisation's name is
// included besides the stored locale, since the two can differ, for example when no locale is
// stored. A setting left out, such as the editor command, never causes a rebuild through the
// changed signal; a new control with state shown on the page needs its value added here.
QString SettingsPage::appearanceKey() const {
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(enumName(m_settings.themeMode()), m_settings.locale().value_or(QString()))
        .arg(m_settings.syntaxHighlighting())
        .arg(m_settings.showMinimap())
        .arg(m_settings.autoCheckUpdates())
        .arg(appLocalizationsOf().localeName());
}

// Automatic background filling is off, so this fill is what covers the window content beneath the
// page.
void SettingsPage::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), appPaletteOf(this).background);
}

// Walks Qt's focus chain, which spans the whole window, and takes the next widget that belongs to
// the page. The walk ends when it is back at its start; false means that no other stop was found.
bool SettingsPage::focusNextPrevChild(bool next) {
    // The page lies over the whole window: Tab and Shift+Tab go round its own controls, never to
    // the comparison hidden under it.
    QWidget *from = QApplication::focusWidget();
    // With the focus outside the page, or nowhere, the search starts at the page itself, so Tab
    // enters it.
    if (!from || !isAncestorOf(from))
        from = this;
    for (QWidget *w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        // Hidden widgets are skipped, and this includes the controls of an old frame that
        // rebuild() has hidden but the event loop has not yet deleted. The policy is masked
        // because a strong focus policy contains the Tab bit along with others.
        if (w == this || !isAncestorOf(w) || !w->isVisibleTo(this) || !w->isEnabled() || w->focusProxy() ||
            (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus)
            continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        // The header lies outside the scroll area, so its back button takes the focus without any
        // scrolling.
        if (m_scroll && m_scroll->widget() && m_scroll->widget()->isAncestorOf(w))
            m_scroll->ensureWidgetVisible(w);
        return true;
    }
    return false;
}

// Saves the scroll position and the editor text, discards the old frame, then builds a new one
// from the current settings, palette and language. Pointers to widgets inside the frame are stale
// after a call, so callers must fetch them again. It may be called from a handler of a control
// within the frame.
void SettingsPage::rebuild() {
    // Recomputed here and not only in the signal handler, because the localisation may have
    // changed between the signal and this deferred call.
    m_appearance = appearanceKey();
    int scrolled = 0;
    if (m_frame) {
        if (m_scroll)
            scrolled = m_scroll->verticalScrollBar()->value();
        if (m_editor)
            m_editorText = m_editor->text();
        // Hiding takes the old frame out of the layout at once. Deletion waits for the event loop,
        // since the button whose click led here may still be running its handler.
        m_frame->hide();
        m_frame->deleteLater();
    }
    // These would otherwise point into the frame that is about to be deleted. The message needs
    // the reset most, as buildShell() sets it only when there is a text to show.
    m_shellButtons.clear();
    m_shellMessage = nullptr;
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);

    QVBoxLayout *frameCol = nullptr;
    m_frame = column(this, &frameCol);
    m_root->addWidget(m_frame);
    QPointer<SettingsPage> self(this);
    // The back action is delayed by one event loop pass so that the owner can delete the page in
    // onBack without destroying the button in the middle of its click. With the page as timer
    // context, the call is dropped if the page goes first.
    auto *header = new SettingsPageHeader(t.settingsTitle(), [this, self] {
        if (self && onBack)
            QTimer::singleShot(0, this, [this] { onBack(); });
    }, m_frame);
    header->backButton()->setTooltipText(t.tourBackButton());
    frameCol->addWidget(header);

    m_scroll = new QScrollArea(m_frame);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    // Tab moves through the cards and scrolls them into view; the frame is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport, so word-wrapped labels reflow when the
    // window is resized.
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: %1; }"
                       "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %2; border-radius: 4px; min-height: 32px; margin: 2px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(cssColour(pal.background), cssColour(pal.scrollbarThumb)));
    QVBoxLayout *c = nullptr;
    // Created without a parent; setWidget() further down makes the scroll area its owner once the
    // layout is filled.
    QWidget *content = column(nullptr, &c);
    c->setContentsMargins(24, 24, 24, 0);
    c->setSpacing(0);

    // Wraps a finished body in a titled card and appends it. The 24 px gap goes before each card
    // but the first, whose distance comes from the top margin.
    auto card = [&](const QString &title, QWidget *body, const char *name) {
        QWidget *w = settingsSectionCard(title, body, content);
        w->setObjectName(QString::fromLatin1(name));
        if (c->count() > 0)
            c->addSpacing(24);
        c->addWidget(w);
    };
    card(t.appearance(), buildAppearance(content), "appearanceCard");
    card(t.languageLabel(), buildLanguage(content), "languageCard");
    card(t.externalEditorSection(), buildEditor(content), "editorCard");
    // Tested at each rebuild: the QPointer turns null if the service is destroyed, and the card is
    // then left out.
    if (m_remote)
        card(t.remoteSources(), new RemoteSettingsSection(*m_remote, m_settings, content), "remoteCard");
    ProfilesSectionServices ps;
    ps.pickFile = m_services.pickProfileFile;
    ps.ask = m_services.ask;
    ps.notice = [this](const QString &text, int ms) { showNotice(this, text, ms); };
    card(t.ignoreProfiles(), new IgnoreProfilesSection(m_controller, ps, content), "profilesCard");
    card(t.systemIntegration(), buildShell(content), "shellCard");
    card(t.updates(), buildUpdates(content), "updatesCard");
    card(t.misc(), buildMisc(content), "miscCard");
    c->addSpacing(32);
    c->addWidget(buildFooter(content));
    // Absorbs spare height in a tall window, so the cards keep their natural size.
    c->addStretch(1);
    m_scroll->setWidget(content);
    frameCol->addWidget(m_scroll, 1);
    // A child created under a parent that is already visible starts hidden, which is the case for
    // later rebuilds.
    m_frame->show();
    if (scrolled > 0) {
        QPointer<QScrollArea> scroll(m_scroll);
        // The new scroll bar has no range until the layout has run, and setting 300 now would be
        // clamped to 0. The QPointer covers another rebuild replacing the area before the timer
        // fires.
        QTimer::singleShot(0, this, [scroll, scrolled] {
            if (scroll)
                scroll->verticalScrollBar()->setValue(scrolled);
        });
    }
}

// Each chip and switch shows the value it was built with. Theme, highlighting and minimap are all
// part of appearanceKey(), so a change made here or elsewhere returns as a rebuild with fresh
// states.
QWidget *SettingsPage::buildAppearance(QWidget *parent) {
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);
    QVBoxLayout *c = nullptr;
    QWidget *w = column(parent, &c);
    c->addWidget(settingsLabel(t.colorTheme(), 12, 400, pal.textSecondary, w));
    c->addSpacing(12);
    m_themeRow = new QWidget(w);
    auto *row = new QHBoxLayout(m_themeRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const struct {
        ThemeMode mode;
        char32_t icon;
        QString label;
    } chips[] = {{ThemeMode::dark, icons::themeDark, t.darkTheme()},
                 {ThemeMode::light, icons::themeLight, t.lightTheme()},
                 {ThemeMode::system, icons::themeSystem, t.systemOption()}};
    for (const auto &chip : chips) {
        auto *b = new ThemeModeChip(chip.icon, chip.label, m_settings.themeMode() == chip.mode,
                                    [this, mode = chip.mode] { m_settings.setThemeMode(mode); }, m_themeRow);
        b->setObjectName(QStringLiteral("themeChip_") + enumName(chip.mode));
        row->addWidget(b);
    }
    row->addStretch(1);
    c->addWidget(m_themeRow);
    c->addSpacing(16);
    auto *syntax = new SettingsSwitchRow(t.syntaxHighlightingOption(), m_settings.syntaxHighlighting(), 12, false,
                                         [this](bool on) { m_settings.setSyntaxHighlighting(on); }, w);
    syntax->setObjectName(QStringLiteral("syntaxSwitch"));
    c->addWidget(syntax, 0, Qt::AlignLeft);
    c->addSpacing(8);
    auto *minimap = new SettingsSwitchRow(t.showMinimapOption(), m_settings.showMinimap(), 12, false,
                                          [this](bool on) { m_settings.setShowMinimap(on); }, w);
    minimap->setObjectName(QStringLiteral("minimapSwitch"));
    c->addWidget(minimap, 0, Qt::AlignLeft);
    c->addSpacing(8);
    auto *keys = new AppOutlinedButton(icons::keyboard, t.viewKeyboardShortcuts(), [this] {
        if (m_services.showKeyboardShortcuts)
            m_services.showKeyboardShortcuts(window());
    }, pal.textPrimary, w);
    keys->setObjectName(QStringLiteral("viewShortcuts"));
    c->addWidget(keys, 0, Qt::AlignLeft);
    return w;
}

QWidget *SettingsPage::buildLanguage(QWidget *parent) {
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    QLabel *l = settingsLabel(t.languageLabel(), 12, 400, pal.textSecondary, w);
    l->setWordWrap(false);
    row->addWidget(l);
    m_language = settingsDropDown(true, w);
    m_language->setObjectName(QStringLiteral("languageDropDown"));
    const QString shown = shownLanguageCode(m_settings.locale(), QLocale::system().name());
    for (const auto &[text, code] : languageChoices()) {
        m_language->addItem(text, code);
        // The item just added is the last one, so its index is the count minus one. A stored
        // "pt-BR" is shown as "pt", which is the fifth item: 5 - 1 gives index 4.
        if (code == shown)
            m_language->setCurrentIndex(m_language->count() - 1);
    }
    // activated fires only for a choice by the user, not for setCurrentIndex(), so building the
    // page never stores a locale. Picking the item already shown does store it, which turns a
    // language taken from the system into an explicit choice.
    connect(m_language, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { m_settings.setLocale(m_language->itemData(index).toString()); });
    row->addWidget(m_language);
    row->addStretch(1);
    return w;
}

// The model receives the trimmed command, while the field and m_editorText keep the text as typed.
// With " vim " in the field, "vim" is stored, and a rebuild still brings back " vim " and does not
// shift the cursor's surroundings through trimming.
QWidget *SettingsPage::buildEditor(QWidget *parent) {
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);
    QVBoxLayout *c = nullptr;
    QWidget *w = column(parent, &c);
    QLabel *hint = settingsLabel(t.externalEditorCommandHint(), 12, 400, pal.textSecondary, w);
    c->addWidget(hint);
    c->addSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_editor = settingsTextField(QStringLiteral("e.g. code, notepad, /usr/bin/vim"), true, w);
    m_editor->setObjectName(QStringLiteral("editorField"));
    m_editor->setAccessibleName(t.externalEditorSection());
    // The stored command is copied in once; later the field keeps what was typed.
    m_editor->setText(m_editorText.value_or(m_settings.externalEditor()));
    m_editorText = m_editor->text();
    auto write = [this] { m_settings.setExternalEditor(m_editor->text().trimmed()); };
    // textEdited reports user input only, so the setText() calls here and in pickExternalEditor()
    // do not write to the model.
    connect(m_editor, &QLineEdit::textEdited, this, write);
    connect(m_editor, &QLineEdit::returnPressed, this, write);
    row->addWidget(m_editor, 1);
    auto *browse = new SettingsActionButton(icons::folderOpen, t.browse(), [this] { pickExternalEditor(); }, false, w);
    browse->setObjectName(QStringLiteral("editorBrowse"));
    row->addWidget(browse);
    c->addLayout(row);
    return w;
}

void SettingsPage::pickExternalEditor() {
    if (!m_services.pickAnyFile)
        return;
    QPointer<SettingsPage> self(this);
    const std::optional<QString> path = m_services.pickAnyFile(window());
    // The picker can run its own event loop, during which the page may be deleted or rebuilt. The
    // page is therefore checked first, and m_editor is read only now, so it names the current
    // field.
    if (!self || !path || path->isEmpty() || !m_editor)
        return;
    // setText() emits no textEdited, so the remembered text and the model have to be updated by
    // hand.
    m_editor->setText(*path);
    m_editorText = *path;
    m_settings.setExternalEditor(*path);
}

// Draws the section purely from m_shellBusy, m_shellText and m_shellIsError, so a running
// registration or its result survives a rebuild caused by a theme or language change.
QWidget *SettingsPage::buildShell(QWidget *parent) {
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);
    QVBoxLayout *c = nullptr;
    QWidget *w = column(parent, &c);
    QLabel *help = settingsLabel(t.contextMenuHelp(), 12, 400, pal.textSecondary, w);
    c->addWidget(help);
    c->addSpacing(16);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *reg = new SettingsActionButton(icons::addCircle, t.registerContextMenu(),
                                         m_shellBusy ? std::function<void()>() : [this] { runShellIntegration(true); },
                                         false, w);
    reg->setObjectName(QStringLiteral("registerContextMenu"));
    auto *unreg = new SettingsActionButton(icons::removeCircle, t.removeContextMenu(),
                                           m_shellBusy ? std::function<void()>() : [this] { runShellIntegration(false); },
                                           true, w);
    unreg->setObjectName(QStringLiteral("removeContextMenu"));
    reg->setBusy(m_shellBusy);
    unreg->setBusy(m_shellBusy);
    m_shellButtons = {reg, unreg};
    row->addWidget(reg);
    row->addWidget(unreg);
    row->addStretch(1);
    c->addLayout(row);
    if (m_shellText) {
        c->addSpacing(12);
        auto *box = settingsLabel(*m_shellText, 11, 400, m_shellIsError ? pal.removedText : pal.addedText, w);
        box->setObjectName(QStringLiteral("shellMessage"));
        box->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 4px; "
                                          "padding: 8px 10px; }")
                               .arg(cssColour(m_shellIsError ? pal.removedText : pal.addedText),
                                    cssColour(m_shellIsError ? pal.removedBackground : pal.addedBackground),
                                    cssColour(m_shellIsError ? pal.removedStrong : pal.addedStrong)));
        m_shellMessage = box;
        c->addWidget(box);
    }
    return w;
}

// Starts registration or removal and shows progress through two rebuilds: one with the buttons
// busy and the old message gone, one with the result. Does nothing while a run is in progress or
// when no service is set.
void SettingsPage::runShellIntegration(bool doRegister) {
    if (m_shellBusy || !m_services.shellExtension)
        return;
    // Set before the service is called, so that even a callback that runs immediately has the last
    // word on the flag.
    m_shellBusy = true;
    m_shellText.reset();
    rebuild();
    QPointer<SettingsPage> self(this);
    m_services.shellExtension(doRegister, this, [this, self, doRegister](const std::optional<QString> &error) {
        // The page may be gone by the time the tool ends, so this test comes before any member is
        // touched.
        if (!self)
            return;
        // Looked up again instead of captured, because the language can change while the tool
        // runs.
        const auto &t = appLocalizationsOf();
        m_shellBusy = false;
        m_shellIsError = error.has_value();
        // An error text is shown as received; without one, the message depends on which of the two
        // actions was asked for.
        m_shellText = error ? *error : (doRegister ? t.contextMenuRegistered() : t.contextMenuRemoved());
        rebuild();
    });
}

QWidget *SettingsPage::buildUpdates(QWidget *parent) {
    const auto &t = appLocalizationsOf();
    QVBoxLayout *c = nullptr;
    QWidget *w = column(parent, &c);
    auto *auto_ = new SettingsSwitchRow(t.checkForUpdatesAutomatically(), m_settings.autoCheckUpdates(), 11, true,
                                        [this](bool on) { m_settings.setAutoCheckUpdates(on); }, w);
    auto_->setObjectName(QStringLiteral("autoUpdateSwitch"));
    c->addWidget(auto_, 0, Qt::AlignLeft);
    c->addSpacing(8);
    c->addWidget(new UpdateCheckButton(t.checkForUpdates(), m_updateBusy, [this] { checkForUpdates(); }, w), 0,
                 Qt::AlignLeft);
    return w;
}

// Follows the same pattern as runShellIntegration(), but keeps no result: the service does its own
// reporting before it calls back. The busy flag blocks a second check, and a rebuild in between
// shows the spinner again.
void SettingsPage::checkForUpdates() {
    if (m_updateBusy || !m_services.checkForUpdatesNow)
        return;
    m_updateBusy = true;
    rebuild();
    QPointer<SettingsPage> self(this);
    m_services.checkForUpdatesNow(this, [this, self] {
        if (!self)
            return;
        m_updateBusy = false;
        rebuild();
    });
}

QWidget *SettingsPage::buildMisc(QWidget *parent) {
    const auto &t = appLocalizationsOf();
    QVBoxLayout *c = nullptr;
    QWidget *w = column(parent, &c);
    auto *copy = new AppOutlinedButton(icons::copy, t.copyDiagnosticsButton(), [this] { copyDiagnostics(); },
                                       std::nullopt, w);
    copy->setObjectName(QStringLiteral("copyDiagnostics"));
    c->addWidget(copy, 0, Qt::AlignLeft);
    c->addSpacing(8);
    auto *lic = new AppOutlinedButton(icons::licences, t.openSourceLicences(), [this] {
        if (m_services.showLicences)
            m_services.showLicences(window());
    }, std::nullopt, w);
    lic->setObjectName(QStringLiteral("openLicences"));
    c->addWidget(lic, 0, Qt::AlignLeft);
    return w;
}

// Passes both the clipboard writer and the reader, so the notice can depend on what the clipboard
// really holds afterwards. The notice stays for 4000 ms.
void SettingsPage::copyDiagnostics() {
    showNotice(this, copyDiagnosticsNotice(m_services.setClipboardText, m_services.clipboardText), 4000);
}

QWidget *SettingsPage::buildFooter(QWidget *parent) {
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);
    QVBoxLayout *c = nullptr;
    QWidget *w = column(parent, &c);
    w->setObjectName(QStringLiteral("settingsFooter"));
    // Captures only the page and is copied into each of the three links. With no opener set, a
    // click has no effect.
    auto open = [this](const QString &address) {
        if (m_services.openExternally)
            m_services.openExternally(address);
    };
    auto *docs = new SettingsLink(t.documentation(), documentationAddress(), accentColor(), true, open, w);
    docs->setObjectName(QStringLiteral("docsLink"));
    c->addWidget(docs, 0, Qt::AlignHCenter);
    c->addSpacing(4);
    auto *privacy = new SettingsLink(t.privacyPolicy(), privacyAddress(), pal.textMuted, true, open, w);
    privacy->setObjectName(QStringLiteral("privacyLink"));
    c->addWidget(privacy, 0, Qt::AlignHCenter);
    c->addSpacing(6);
    auto *bugs = new QWidget(w);
    auto *bugsRow = new QHBoxLayout(bugs);
    bugsRow->setContentsMargins(0, 0, 0, 0);
    bugsRow->setSpacing(0);
    QLabel *bugsText = settingsLabel(QStringLiteral("Bugs & feature requests: "), 11, 400, pal.textMuted, bugs);
    bugsText->setWordWrap(false);
    bugsRow->addWidget(bugsText);
    auto *mail = new SettingsLink(supportMailAddress(), supportMailAddress(), accentColor(), false, open, bugs);
    mail->setObjectName(QStringLiteral("supportMail"));
    bugsRow->addWidget(mail);
    c->addWidget(bugs, 0, Qt::AlignHCenter);
    c->addSpacing(4);
    QLabel *version = settingsLabel(QStringLiteral("Version ") + QLatin1String(runningVersion), 11, 400, pal.textMuted, w);
    version->setAlignment(Qt::AlignHCenter);
    c->addWidget(version);
    c->addSpacing(4);
    // The date comes from the service when there is one, so the year in the notice can be fixed
    // from outside; otherwise the system date is used. It is read at each rebuild, not
    // continuously.
    const QDate today = m_services.today ? m_services.today() : QDate::currentDate();
    QLabel *rights = settingsLabel(t.rightsNotice(QString::number(today.year())), 11, 400, pal.textMuted, w);
    rights->setObjectName(QStringLiteral("rightsNotice"));
    rights->setAlignment(Qt::AlignHCenter);
    c->addWidget(rights);
    c->addSpacing(8);
    return w;
}

} // namespace pelidorn

// The settings page over a temporary settings store, an application controller and a remote
// service with an in-memory secret store; pickers, questions, the clipboard and the registration
// tool answer from scripts.
#include "ui/shell/settings/settings_page.h"

#include "support/wait_until.h"
#include "app/settings_model.h"
#include "engine/logging.h"
#include "l10n/app_localizations.h"
#include "remote/remote_source_service.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/motion.h"
#include "ui/shell/settings/profiles_section.h"
#include "ui/shell/settings/remote_settings.h"
#include "ui/shell/settings/settings_controls.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace pelidorn;

namespace {

// Works the settings page through simulated clicks and keys and checks the result in the model,
// the store and the page itself. The fixture joins real settings, controller and remote service to
// scripted lambdas, which take queued answers and record what they were asked; answers must be
// queued before the click that needs them. Sections are built again after changes, so tests look
// widgets up afresh and wait for a condition before going on. A last test, without the fixture,
// measures text contrast in both themes.
void click(QWidget *w) {
    // A failed ASSERT leaves only this helper; the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(w);
    // A control of a section built again is laid out on a later pass of the event loop.
    ASSERT_TRUE(waitUntil([w] { return w->isVisible() && w->width() > 0 && w->height() > 0; }));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

// The page refers to the settings, the controller and the remote service without owning them. It
// is declared after them and so destroyed before them; new members the page uses belong above it.
struct SettingsPageFixture : ::testing::Test {
    motion::ScopedNoAnimations noAnimations;
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    SettingsModel settings{store};
    std::unique_ptr<AppController> controller;
    std::unique_ptr<RemoteSourceService> remote;
    std::unique_ptr<SettingsPage> page;
    // Taken from the front, one per pick. A nullopt in the list is a cancelled picker, and an
    // empty list answers the same way.
    QList<std::optional<QString>> fileAnswers;
    QList<std::optional<QString>> profileFileAnswers;
    // Each entry is the index of the chosen button, nullopt a dismissed question; with nothing
    // queued a question is dismissed.
    QList<std::optional<int>> choiceAnswers;
    // Records each question put to the scripted ask, so a test can check its wording and also that
    // none was asked.
    QList<ChoicePrompt> asked;
    QString clipboard;
    QStringList opened;
    std::optional<QString> shellResult;
    // One entry per run of the registration tool: true registers, false removes.
    QList<bool> shellRuns;
    // The callback of the latest run, kept instead of called so that the busy state can be seen.
    // The test finishes the run by calling it with an error text, or with nullopt for success.
    std::function<void(const std::optional<QString> &)> pendingShell;

    void SetUp() override {
        setAppLocale(QStringLiteral("en"));
        controller = std::make_unique<AppController>(store, AppStart{});
        // Controller and settings are loaded before make(), so the page is built from loaded
        // values.
        controller->loadAppController();
        settings.loadSettings();
        remote = std::make_unique<RemoteSourceService>(nullptr, std::make_unique<MemorySecretStore>());
        make();
    }
    void TearDown() override {
        // Destroyed first, so the change of language below has no page left to relabel.
        page.reset();
        setAppLocale(QStringLiteral("en"));
    }

    // An earlier page is destroyed before the new one is built, so two never share the fixture's
    // models. The lambdas capture this, which holds because the page does not outlive the fixture.
    void make() {
        page.reset();
        SettingsPageServices s;
        s.pickAnyFile = [this](QWidget *) { return fileAnswers.isEmpty() ? std::nullopt : fileAnswers.takeFirst(); };
        s.pickProfileFile = [this](const FileDialogRequest &) {
            return profileFileAnswers.isEmpty() ? std::nullopt : profileFileAnswers.takeFirst();
        };
        s.ask = [this](QWidget *, const ChoicePrompt &p) {
            asked << p;
            return choiceAnswers.isEmpty() ? std::nullopt : choiceAnswers.takeFirst();
        };
        s.setClipboardText = [this](const QString &t) { clipboard = t; };
        s.openExternally = [this](const QString &t) { opened << t; };
        s.shellExtension = [this](bool doRegister, QObject *, std::function<void(const std::optional<QString> &)> done) {
            shellRuns << doRegister;
            pendingShell = std::move(done);
        };
        // Makes the year in the rights notice predictable: MiscAndFooter looks for 2031.
        s.today = [] { return QDate(2031, 5, 6); };
        page = std::make_unique<SettingsPage>(*controller, settings, remote.get(), s);
        page->resize(900, 1400);
        page->show();
    }

    // Gives the first match that is shown within the page, or null. Null can thus mean a widget
    // that was never built or one that is hidden. The result may be replaced by the next rebuild,
    // so it should not be kept across one.
    template <typename T = QWidget>
    T *find(const QString &name) const {
        // Widgets replaced by a rebuild are hidden first; the shown one counts.
        for (T *w : page->findChildren<T *>(name))
            if (w->isVisibleTo(page.get()))
                return w;
        return nullptr;
    }
    QStringList sectionTitles() const {
        QStringList out;
        for (QLabel *l : page->findChildren<QLabel *>(QStringLiteral("sectionTitle")))
            if (l->isVisibleTo(page.get()))
                out << l->text();
        return out;
    }
    // The texts of the shown rows of the lists, in order.
    QStringList listTexts(const QStringList &listNames) const {
        // A list that is not shown adds nothing, so an empty result can mean no list as well as a
        // list without rows.
        QStringList out;
        for (const QString &name : listNames)
            if (RowListView *list = find<RowListView>(name))
                for (int r = 0; r < list->model()->rowCount(); ++r)
                    out << list->model()->index(r, 0).data().toString();
        return out;
    }
    // Joins both remote lists, credentials first: two credentials and one trusted host count as
    // three rows.
    QStringList rowTexts() const {
        return listTexts({QStringLiteral("credentialsList"), QStringLiteral("trustedHostsList")});
    }
    // Gives a list the keyboard focus at a row.
    static void focusRow(RowListView *list, int row) {
        ASSERT_TRUE(list);
        list->setFocus(Qt::TabFocusReason);
        // Set after the focus, so the wanted row stands whatever taking the focus did to the
        // current index.
        list->setCurrentIndex(list->model()->index(row, 0));
    }
    // Clicks the button of a row of a shown list.
    void clickRowButton(const QString &listName, int row, int button) {
        RowListView *list = find<RowListView>(listName);
        ASSERT_TRUE(list);
        ASSERT_TRUE(waitUntil([list] { return list->isVisible() && list->height() > 0; }));
        // The buttons are areas inside a row and not widgets, so their place comes from the list
        // and the click goes to its viewport, whose coordinates item views use.
        const QRect r = list->buttonRect(row, button);
        // An empty rectangle means there is no such button to hit; the message then names the row
        // and the button.
        ASSERT_FALSE(r.isEmpty()) << row << " " << button;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
    // For changes that offer no condition to wait on. Where one exists, waitUntil is the firmer
    // choice, as it does not rest on a fixed number of passes.
    void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(SettingsPageFixture, ControlsWriteThroughAtOnce) {
    QSignalSpy changed(&settings, &SettingsModel::changed);
    // The selected chip tapped again still writes and notifies.
    ASSERT_EQ(settings.themeMode(), ThemeMode::system);
    click(find(QStringLiteral("themeChip_system")));
    EXPECT_EQ(changed.count(), 1);
    // The key is in the store although the value equals the one the model started with: the tap
    // really wrote.
    EXPECT_EQ(store.getString(QStringLiteral("themeMode")), std::optional<QString>(QStringLiteral("system")));
    click(find(QStringLiteral("themeChip_dark")));
    EXPECT_EQ(settings.themeMode(), ThemeMode::dark);
    settle();
    EXPECT_TRUE(find<ThemeModeChip>(QStringLiteral("themeChip_dark"))->isSelected());

    // A switch inverts its value; an equal value written again changes nothing.
    changed.clear();
    click(find(QStringLiteral("minimapSwitch")));
    EXPECT_FALSE(settings.showMinimap());
    EXPECT_EQ(store.getBool(QStringLiteral("showMinimap")), std::optional<bool>(false));
    EXPECT_EQ(changed.count(), 1);
    // Both setters get a value already held, the minimap having just been switched off and
    // highlighting being on from the start, so the count stays at 1. The theme chip differs: there
    // an equal value notifies too.
    settings.setShowMinimap(false);
    settings.setSyntaxHighlighting(true);
    EXPECT_EQ(changed.count(), 1);
    settle();
    // Looked up again, since the row that was clicked may have been replaced.
    EXPECT_FALSE(find<SettingsSwitchRow>(QStringLiteral("minimapSwitch"))->isOn());
    click(find(QStringLiteral("autoUpdateSwitch")));
    EXPECT_FALSE(settings.autoCheckUpdates());
    click(find(QStringLiteral("syntaxSwitch")));
    EXPECT_FALSE(settings.syntaxHighlighting());
}

// The page is the context object of the connection below, so the connection ends with the page.
TEST_F(SettingsPageFixture, LanguageDropDownRelabelsThePageLive) {
    // The window publishes the chosen language's table; here the test plays the window's part.
    QObject::connect(&settings, &SettingsModel::changed, page.get(),
                     [this] { setAppLocale(settings.locale().value_or(QStringLiteral("en"))); });
    // With nothing stored the system's locale decides, and de_DE gives de.
    EXPECT_EQ(shownLanguageCode(std::nullopt, QStringLiteral("de_DE")), QStringLiteral("de"));
    // A stored choice wins over the system's locale and is cut to its language part: pt-BR gives
    // pt.
    EXPECT_EQ(shownLanguageCode(QStringLiteral("pt-BR"), QStringLiteral("de_DE")), QStringLiteral("pt"));
    QComboBox *language = page->languageDropDown();
    ASSERT_TRUE(language);
    EXPECT_EQ(language->count(), 7);
    EXPECT_TRUE(sectionTitles().contains(QStringLiteral("Appearance")));
    const int de = language->findData(QStringLiteral("de"));
    ASSERT_GE(de, 0);
    language->setCurrentIndex(de);
    // Qt sends activated only when a person picks an entry, not on setCurrentIndex, so the test
    // sends it by hand.
    Q_EMIT language->activated(de);
    EXPECT_EQ(settings.locale(), std::optional<QString>(QStringLiteral("de")));
    EXPECT_EQ(store.getString(QStringLiteral("locale")), std::optional<QString>(QStringLiteral("de")));
    // The expected title is read from the German table, so a new translation of it does not break
    // the test.
    ASSERT_TRUE(waitUntil([&] { return sectionTitles().contains(appLocalizationsOf(QStringLiteral("de")).appearance()); }));
    EXPECT_FALSE(sectionTitles().contains(QStringLiteral("Appearance")));
    // Asked for again, because the relabelled page may have a new drop-down.
    EXPECT_EQ(page->languageDropDown()->currentData().toString(), QStringLiteral("de"));
    EXPECT_EQ(page->languageDropDown()->currentText(), QStringLiteral("Deutsch"));
}

TEST_F(SettingsPageFixture, LanguageNamesAreDrawnInTheRegularFace) {
    // The list shows each language in its own script; Chinese and Japanese come from the CJK
    // fallback face, which must be its regular one as for the Latin names.
    QComboBox *language = page->languageDropDown();
    ASSERT_TRUE(language);
    // Opened so that the view is asked for its font in the state a person sees.
    language->showPopup();
    QApplication::processEvents();
    for (int i = 0; i < language->count(); ++i) {
        const QModelIndex index = language->model()->index(i, 0);
        QFont font = language->view()->font();
        // A font given by the item itself takes precedence over the view's, as it does when the
        // item is drawn.
        if (const QVariant f = index.data(Qt::FontRole); f.isValid())
            font = f.value<QFont>();
        QTextLayout layout(language->itemText(i), font);
        layout.beginLayout();
        // A text layout has no glyph runs until a line has been made in it.
        layout.createLine();
        layout.endLayout();
        // A run holds glyphs of a single font, so a name drawn with a fallback face shows that
        // face here, and not the font that was asked for. Weights below DemiBold pass.
        for (const QGlyphRun &run : layout.glyphRuns())
            EXPECT_LT(run.rawFont().weight(), QFont::DemiBold)
                << language->itemText(i).toStdString() << ": " << run.rawFont().familyName().toStdString() << " "
                << run.rawFont().styleName().toStdString();
    }
    language->hidePopup();
}

TEST_F(SettingsPageFixture, EditorCommandIsTrimmedAndBrowseKeepsTypedTextWhenCancelled) {
    QLineEdit *field = page->editorField();
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("  vim -g  "));
    EXPECT_EQ(settings.externalEditor(), QStringLiteral("vim -g"));
    EXPECT_EQ(field->text(), QStringLiteral("  vim -g  ")); // the field keeps what was typed
    // A rebuild (another language) keeps the typed text in the new field.
    settings.setLocale(QStringLiteral("fr"));
    setAppLocale(QStringLiteral("fr"));
    // The old pointer is only compared, not followed: the field it pointed to may be gone by now.
    ASSERT_TRUE(waitUntil([&] { return page->editorField() && page->editorField() != field; }));
    field = page->editorField();
    EXPECT_EQ(field->text(), QStringLiteral("  vim -g  "));

    // The cancelled pick must leave both the typed text and the trimmed command as they were.
    fileAnswers << std::nullopt;
    click(find(QStringLiteral("editorBrowse")));
    EXPECT_EQ(field->text(), QStringLiteral("  vim -g  "));
    EXPECT_EQ(settings.externalEditor(), QStringLiteral("vim -g"));
    // The trailing blank is deliberate: a picked path is stored exactly as given, while a typed
    // command is trimmed.
    fileAnswers << QStringLiteral("/opt/my editor/bin/ed ");
    click(find(QStringLiteral("editorBrowse")));
    EXPECT_EQ(field->text(), QStringLiteral("/opt/my editor/bin/ed "));
    EXPECT_EQ(settings.externalEditor(), QStringLiteral("/opt/my editor/bin/ed "));
    field->clear();
    // An emptied field stores an empty command; the last path does not come back.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(settings.externalEditor(), QString());
}

TEST_F(SettingsPageFixture, ShellIntegrationShowsBusyThenItsOutcome) {
    click(find(QStringLiteral("registerContextMenu")));
    // The scripted tool has only kept its callback, so the run stays open and the button busy
    // until pendingShell is called.
    ASSERT_EQ(shellRuns, QList<bool>{true});
    settle();
    auto *reg = find<SettingsActionButton>(QStringLiteral("registerContextMenu"));
    ASSERT_TRUE(reg);
    EXPECT_TRUE(reg->isBusy());
    EXPECT_FALSE(reg->isEnabled());
    // click() waits for the button to be visible, not enabled, so the click is really sent and
    // must be ignored.
    click(find(QStringLiteral("removeContextMenu"))); // disabled while busy
    EXPECT_EQ(shellRuns.size(), 1);
    // A text given to the callback is an error, and the page shows it word for word.
    pendingShell(QStringLiteral("pelidorn_shell not found beside the executable"));
    settle();
    QLabel *message = find<QLabel>(QStringLiteral("shellMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("pelidorn_shell not found beside the executable"));
    // The theme mode is still system here, so the error colour may come from either palette.
    EXPECT_TRUE(message->styleSheet().contains(AppPalette::dark().removedText.name(QColor::HexArgb)) ||
                message->styleSheet().contains(AppPalette::light().removedText.name(QColor::HexArgb)));

    click(find(QStringLiteral("removeContextMenu")));
    EXPECT_EQ(shellRuns, (QList<bool>{true, false}));
    // nullopt reports success; the message then depends on which of the two actions ran.
    pendingShell(std::nullopt);
    settle();
    message = find<QLabel>(QStringLiteral("shellMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("Context menu entries removed."));
}

TEST_F(SettingsPageFixture, MiscAndFooter) {
    // Logged before the click, since the diagnostics are put together from what has been logged so
    // far.
    logWarning(QStringLiteral("a line for the diagnostics"));
    click(find(QStringLiteral("copyDiagnostics")));
    EXPECT_TRUE(clipboard.contains(QStringLiteral("a line for the diagnostics")));
    QLabel *rights = find<QLabel>(QStringLiteral("rightsNotice"));
    ASSERT_TRUE(rights);
    EXPECT_TRUE(rights->text().contains(QStringLiteral("2031")));
    click(find(QStringLiteral("docsLink")));
    click(find(QStringLiteral("supportMail")));
    // An ASSERT, because the entries are read by index below.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], documentationAddress());
    EXPECT_EQ(opened[1], QStringLiteral("mailto:") + supportMailAddress());
    // Every component listed has a licence text to show.
    const QList<LicenceEntry> licences = licenceEntries();
    ASSERT_FALSE(licences.isEmpty());
    for (const LicenceEntry &e : licences)
        EXPECT_FALSE(e.text.isEmpty()) << e.component.toStdString();
    EXPECT_TRUE(std::any_of(licences.begin(), licences.end(),
                            [](const LicenceEntry &e) { return e.component.contains(QStringLiteral("syntax")); }));
}

// ---- Remote sources ----

TEST_F(SettingsPageFixture, StoredCredentialsAndTrustedHostsAreListedAndForgotten) {
    // With nothing stored each list gives way to a placeholder, and the button that clears the
    // credentials is not shown.
    EXPECT_TRUE(find(QStringLiteral("noCredentials")));
    EXPECT_FALSE(find(QStringLiteral("clearAllCredentials")));
    EXPECT_TRUE(find(QStringLiteral("noTrustedHosts")));

    remote->rememberCredential(QStringLiteral("me@b.example:22"), SshPasswordCredential{QStringLiteral("pw")},
                               RememberScope::device);
    remote->rememberCredential(QStringLiteral("https://a.example"), BearerCredential{QStringLiteral("t")},
                               RememberScope::device);
    // An entry that only states the system default is still a stored entry and gets its own row.
    TlsTrustEntry system{QStringLiteral("sys.example"), TlsTrustMode::systemDefault, std::nullopt, std::nullopt};
    remote->saveTlsTrust(system);
    ASSERT_TRUE(waitUntil([&] { return rowTexts().size() == 3; })) << rowTexts().join('|').toStdString();
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("https://a.example"), QStringLiteral("me@b.example:22"),
                                       QStringLiteral("sys.example  \u00B7  System default")}));
    EXPECT_TRUE(find(QStringLiteral("clearAllCredentials")));

    // Deleting a row forgets at once, without asking.
    clickRowButton(QStringLiteral("credentialsList"), 0, 0);
    ASSERT_TRUE(waitUntil([&] { return rowTexts().size() == 2; }));
    EXPECT_EQ(remote->storedCredentialHosts(), QStringList{QStringLiteral("me@b.example:22")});
    click(find(QStringLiteral("clearAllCredentials")));
    // Waits for the service and the page together, as the page follows the service on a later
    // pass.
    ASSERT_TRUE(waitUntil([&] { return remote->storedCredentialHosts().isEmpty() && find(QStringLiteral("noCredentials")); }));
    EXPECT_TRUE(asked.isEmpty());
}

// The host lists answer the keyboard: the arrows move, Delete forgets the current host at once,
// and the focus stays in the list (at the row that took the removed one's place) while it has rows.
TEST_F(SettingsPageFixture, HostListsForgetWithDeleteAndKeepTheFocus) {
    remote->rememberCredential(QStringLiteral("me@b.example:22"), SshPasswordCredential{QStringLiteral("pw")},
                               RememberScope::device);
    remote->rememberCredential(QStringLiteral("https://a.example"), BearerCredential{QStringLiteral("t")},
                               RememberScope::device);
    remote->saveTlsTrust(TlsTrustEntry{QStringLiteral("sys.example"), TlsTrustMode::systemDefault, std::nullopt,
                                       std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return rowTexts().size() == 3; }));
    // focusWidget() gives only the focus of the active window and can be null without this.
    QApplication::setActiveWindow(page.get());
    // Asked afresh each time, since deleting a row can replace the list that had the focus.
    auto focusedList = [] { return qobject_cast<RowListView *>(QApplication::focusWidget()); };

    RowListView *credentials = find<RowListView>(QStringLiteral("credentialsList"));
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->accessibleName(), QStringLiteral("Saved credentials"));
    focusRow(credentials, 0);
    QTest::keyClick(credentials, Qt::Key_Down);
    QTest::keyClick(credentials, Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return remote->storedCredentialHosts() == QStringList{"https://a.example"}; }));
    ASSERT_TRUE(waitUntil([&] { return rowTexts().size() == 2; }));
    ASSERT_TRUE(focusedList());
    EXPECT_EQ(focusedList()->objectName(), QStringLiteral("credentialsList"));
    // The removed row 1 was the last, so no row took its place and the focus falls back to row 0.
    EXPECT_EQ(focusedList()->currentIndex().row(), 0);
    QTest::keyClick(focusedList(), Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return remote->storedCredentialHosts().isEmpty() && find(QStringLiteral("noCredentials")); }));

    RowListView *trusted = find<RowListView>(QStringLiteral("trustedHostsList"));
    ASSERT_TRUE(trusted);
    focusRow(trusted, 0);
    QTest::keyClick(trusted, Qt::Key_Delete);
    // Removing the last trusted host brings the placeholder back, again without a question.
    ASSERT_TRUE(waitUntil([&] { return remote->tlsTrustEntries().isEmpty() && find(QStringLiteral("noTrustedHosts")); }));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(SettingsPageFixture, TlsHostDialogBuildsTheEntryItShows) {
    click(find(QStringLiteral("addTrustedHost")));
    // The dialog is a child of the page's window and not of the page, so the search starts there.
    auto *dialog = page->window()->findChild<TlsHostDialog *>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->mode(), TlsTrustMode::allowSelfSigned);
    // Allowing self-signed certificates needs no further value, so its field stays hidden until a
    // mode that uses one is chosen.
    EXPECT_FALSE(dialog->valueField()->isVisibleTo(dialog));
    // A blank host does nothing.
    dialog->hostField()->setText(QStringLiteral("   "));
    dialog->add();
    EXPECT_TRUE(dialog->isVisible());
    // The blanks around the name are dropped: the new row reads example.com.
    dialog->hostField()->setText(QStringLiteral("  example.com  "));
    dialog->add();
    ASSERT_TRUE(waitUntil([&] { return rowTexts().contains(QStringLiteral("example.com  \u00B7  Allow self-signed")); }));

    // Pin, type, switch to the CA file: the same text, under the CA label, stored as the CA path.
    click(find(QStringLiteral("addTrustedHost")));
    // The first dialog may still exist after closing, so the visible one is taken. The pointer
    // becomes null by itself if the dialog is deleted.
    QPointer<TlsHostDialog> d2;
    for (TlsHostDialog *d : page->window()->findChildren<TlsHostDialog *>())
        if (d->isVisible())
            d2 = d;
    ASSERT_TRUE(d2);
    d2->hostField()->setText(QStringLiteral("ca.example"));
    d2->selectMode(TlsTrustMode::pinSha256);
    EXPECT_TRUE(d2->valueField()->isVisibleTo(d2));
    d2->add(); // an empty fingerprint stops
    EXPECT_TRUE(d2->isVisible());
    d2->valueField()->setText(QStringLiteral(" /etc/ssl/my-ca.pem "));
    d2->selectMode(TlsTrustMode::customCa);
    EXPECT_EQ(d2->valueField()->text(), QStringLiteral(" /etc/ssl/my-ca.pem "));
    // The same field serves both modes, so its accessible name has to follow the mode for a screen
    // reader to name it rightly.
    EXPECT_EQ(d2->valueField()->accessibleName(), QStringLiteral("Path to CA bundle (PEM)"));
    d2->add();
    ASSERT_TRUE(waitUntil([&] { return remote->tlsTrustFor(QStringLiteral("ca.example")).has_value(); }));
    const TlsTrustEntry stored = *remote->tlsTrustFor(QStringLiteral("ca.example"));
    EXPECT_EQ(stored.mode, TlsTrustMode::customCa);
    // The blanks kept in the field are trimmed only when the entry is built.
    EXPECT_EQ(stored.caPemPath, std::optional<QString>(QStringLiteral("/etc/ssl/my-ca.pem")));
    // The text was typed under the pin mode, yet only the mode at the time of adding decides where
    // it is stored.
    EXPECT_FALSE(stored.sha256.has_value());
}

TEST_F(SettingsPageFixture, WatchIntervalShowsTheNearestChoice) {
    // Stored seconds, the choice shown for them and its label. Ties go up: 45 is 15 away from both
    // 30 and 60 and shows 60, and 90 shows 120. 200 is 80 from 120 but 100 from 300, so it shows
    // 120. Values beyond the ends, 5 and 600, take the nearest end.
    const struct {
        int stored;
        int shown;
        const char *label;
    } cases[] = {{45, 60, "1 minute"}, {600, 300, "5 minutes"}, {5, 15, "15 seconds"}, {30, 30, "30 seconds"},
                 {90, 120, "2 minutes"}, {200, 120, "2 minutes"}};
    for (const auto &c : cases) {
        EXPECT_EQ(nearestWatchIntervalChoice(c.stored), c.shown) << c.stored;
        // Written straight to the store, so a value that is not among the choices can be there
        // when the model loads.
        store.setInt(QStringLiteral("remoteWatchIntervalSeconds"), c.stored);
        SettingsModel fresh(store);
        fresh.loadSettings();
        RemoteSettingsSection section(*remote, fresh);
        EXPECT_EQ(section.intervalDropDown()->currentText(), QLatin1String(c.label)) << c.stored;
    }
    QComboBox *box = find<QComboBox>(QStringLiteral("watchInterval"));
    ASSERT_TRUE(box);
    const QStringList labels{box->itemText(0), box->itemText(1), box->itemText(2), box->itemText(3), box->itemText(4)};
    EXPECT_EQ(labels, (QStringList{"15 seconds", "30 seconds", "1 minute", "2 minutes", "5 minutes"}));
    // Only the signal is sent and the current entry is left alone, so the handler must use the
    // index it is given: 4 is five minutes, stored as 300 seconds.
    Q_EMIT box->activated(4);
    EXPECT_EQ(settings.remoteWatchIntervalSeconds(), 300);
    EXPECT_EQ(store.getInt(QStringLiteral("remoteWatchIntervalSeconds")), std::optional<qint64>(300));
}

// ---- Ignore profiles ----

struct ProfilesFixture : SettingsPageFixture {
    QStringList tileNames() const { return listTexts({QStringLiteral("profilesList")}); }
    // The row's buttons: the default toggle, edit, delete.
    enum { profileDefault, profileEdit, profileDelete };
    void clickProfile(int row, int button) { clickRowButton(QStringLiteral("profilesList"), row, button); }
    // Reads the default from the text given to screen readers, which ends in " (default)". A
    // missing list or a row beyond its end gives false, so this can be polled while the card is
    // being rebuilt.
    bool shownAsDefault(int row) const {
        RowListView *list = find<RowListView>(QStringLiteral("profilesList"));
        return list && row < list->model()->rowCount() &&
               list->model()->index(row, 0).data(Qt::AccessibleTextRole).toString().endsWith(" (default)");
    }
    // Editors that were closed may still be children of the window, so only a visible one counts;
    // null means none is open.
    ProfileEditorDialog *openEditor() const {
        for (ProfileEditorDialog *d : page->window()->findChildren<ProfileEditorDialog *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
};

TEST_F(ProfilesFixture, AddEditDeleteAndDefault) {
    EXPECT_TRUE(find(QStringLiteral("noProfiles")));
    // There is nothing to export yet, so the button is there but disabled.
    EXPECT_FALSE(find<SettingsActionButton>(QStringLiteral("exportProfiles"))->isEnabled());

    click(find(QStringLiteral("addProfile")));
    ProfileEditorDialog *editor = openEditor();
    ASSERT_TRUE(editor);
    editor->nameField()->setText(QStringLiteral("   "));
    editor->save();
    EXPECT_EQ(editor->errorText(), std::optional<QString>(QStringLiteral("Profile name cannot be empty")));
    EXPECT_TRUE(controller->diffProfiles().isEmpty());
    // The keys are added to the three blanks already in the field; the saved name is still just
    // "Logs".
    QTest::keyClicks(editor->nameField(), QStringLiteral("  Logs  "));
    EXPECT_FALSE(editor->errorText().has_value()); // typing clears the error
    click(editor->optionsPanel()->findChildren<QWidget *>(QStringLiteral("optionCheck"))[0]); // ignore case
    editor->optionsPanel()->patternsField()->setPlainText(QStringLiteral("^#.*$"));
    editor->save();
    ASSERT_EQ(controller->diffProfiles().size(), 1);
    const DiffProfile added = controller->diffProfiles()[0];
    EXPECT_EQ(added.name, QStringLiteral("Logs"));
    EXPECT_TRUE(added.ignoreCase);
    EXPECT_EQ(added.ignorePatterns, QStringLiteral("^#.*$"));
    // A failed conversion gives 0 and sets this to false, so the id is checked both for being a
    // whole number and for its size.
    bool numeric = false;
    EXPECT_GT(added.id.toLongLong(&numeric), 1'600'000'000'000'000LL);
    EXPECT_TRUE(numeric);
    ASSERT_TRUE(waitUntil([&] { return tileNames() == QStringList{QStringLiteral("Logs")}; }));

    // Added through the controller and not the editor, so the page has to notice a change it did
    // not make itself.
    DiffProfile semantic = added.withId(newProfileId());
    semantic.name = QStringLiteral("Code");
    semantic.diffAlgorithm = DiffAlgorithm::semantic;
    controller->addProfile(semantic);
    ASSERT_TRUE(waitUntil([&] { return tileNames().size() == 2; }));

    // Editing keeps the id, the place and an untouched semantic algorithm (shown as histogram).
    clickProfile(1, profileEdit);
    editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->optionsPanel()->shownAlgorithm(), DiffAlgorithm::histogram);
    editor->nameField()->setText(QStringLiteral("Source code"));
    editor->save();
    ASSERT_EQ(controller->diffProfiles().size(), 2);
    EXPECT_EQ(controller->diffProfiles()[1].id, semantic.id);
    EXPECT_EQ(controller->diffProfiles()[1].name, QStringLiteral("Source code"));
    // Saving the algorithm the panel shows would have turned semantic into histogram, although
    // only the name was edited.
    EXPECT_EQ(controller->diffProfiles()[1].diffAlgorithm, DiffAlgorithm::semantic);

    // The default toggle moves the default, and clears it on the default itself.
    ASSERT_TRUE(waitUntil([&] { return tileNames().size() == 2; }));
    clickProfile(1, profileDefault);
    EXPECT_EQ(controller->defaultProfileId(), std::optional<QString>(semantic.id));
    ASSERT_TRUE(waitUntil([&] { return shownAsDefault(1); }));
    // There is one default at most: making row 0 the default takes it from row 1.
    clickProfile(0, profileDefault);
    EXPECT_EQ(controller->defaultProfileId(), std::optional<QString>(added.id));
    settle();
    // The same button on the row that is already the default clears it and leaves none.
    clickProfile(0, profileDefault);
    EXPECT_FALSE(controller->defaultProfileId().has_value());
    settle();
    // Made the default again so that the deletion below has a default to clear.
    clickProfile(1, profileDefault);
    settle();

    // Delete asks; dismissing deletes nothing; confirming deletes and clears the default.
    choiceAnswers << std::nullopt << 1;
    // Uses up the first queued answer, nullopt: the question is dismissed and both profiles stay.
    clickProfile(1, profileDelete);
    EXPECT_EQ(controller->diffProfiles().size(), 2);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].body, QStringLiteral("Are you sure you want to delete \"Source code\"?"));
    // The second queued answer, 1, is the confirming button.
    clickProfile(1, profileDelete);
    ASSERT_EQ(controller->diffProfiles().size(), 1);
    // A default must not go on naming a profile that no longer exists.
    EXPECT_FALSE(controller->defaultProfileId().has_value());
    ASSERT_TRUE(waitUntil([&] { return tileNames() == QStringList{QStringLiteral("Logs")}; }));
    EXPECT_FALSE(shownAsDefault(0));
}

// On the current profile Space moves or clears the default, Enter edits and Delete asks before
// deleting; the focus stays on the row through each rebuild of the card.
TEST_F(ProfilesFixture, ProfileRowsAnswerTheKeyboard) {
    // Fixed ids in place of generated ones, so that the checks on the default and on the survivor
    // have known values.
    DiffProfile a = profileFromOptions(QStringLiteral("1"), QStringLiteral("Logs"), DiffOptions{});
    DiffProfile b = profileFromOptions(QStringLiteral("2"), QStringLiteral("Code"), DiffOptions{});
    controller->addProfile(a);
    controller->addProfile(b);
    ASSERT_TRUE(waitUntil([&] { return tileNames().size() == 2; }));
    QApplication::setActiveWindow(page.get());
    // Null while the focus is not on a list, as can happen during a rebuild; the waits below
    // therefore test it before asking for the row.
    auto list = [] { return qobject_cast<RowListView *>(QApplication::focusWidget()); };
    RowListView *profiles = find<RowListView>(QStringLiteral("profilesList"));
    ASSERT_TRUE(profiles);
    EXPECT_EQ(profiles->accessibleName(), QStringLiteral("Ignore Profiles"));
    focusRow(profiles, 0);
    QTest::keyClick(profiles, Qt::Key_Down);

    QTest::keyClick(profiles, Qt::Key_Space);
    EXPECT_EQ(controller->defaultProfileId(), std::optional<QString>(b.id));
    // Waits for the mark and for the focus, since the card is rebuilt after the default moves and
    // the new list must take up row 1 again.
    ASSERT_TRUE(waitUntil([&] { return shownAsDefault(1) && list() && list()->currentIndex().row() == 1; }));
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_FALSE(controller->defaultProfileId().has_value());
    ASSERT_TRUE(waitUntil([&] { return !shownAsDefault(1) && list() && list()->currentIndex().row() == 1; }));

    QTest::keyClick(list(), Qt::Key_Return);
    ProfileEditorDialog *editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Code"));
    editor->reject();
    // The editor was a window of its own, so the page's window is made active again and the row
    // focused anew before the next key.
    QApplication::setActiveWindow(page.get());
    profiles = find<RowListView>(QStringLiteral("profilesList"));
    focusRow(profiles, 1);

    // Queued before the key is pressed, because the question is answered while the key is being
    // handled.
    choiceAnswers << 1;
    QTest::keyClick(profiles, Qt::Key_Delete);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].body, QStringLiteral("Are you sure you want to delete \"Code\"?"));
    ASSERT_EQ(controller->diffProfiles().size(), 1);
    EXPECT_EQ(controller->diffProfiles()[0].id, a.id);
}

TEST_F(ProfilesFixture, ImportSkipsJunkAndExportWritesTheList) {
    const QString in = dir.filePath("import.json");
    {
        // The block around the file closes it, and so writes it out, before the import reads it.
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The bare 3 is not a profile and is passed over without failing the import, so three
        // entries give two profiles.
        f.write(R"([{"name": "A", "ignoreCase": true}, 3, {"name": "B", "diffAlgorithm": "myers"}])");
    }
    profileFileAnswers << in;
    click(find(QStringLiteral("importProfiles")));
    ASSERT_EQ(controller->diffProfiles().size(), 2);
    EXPECT_EQ(controller->diffProfiles()[0].name, QStringLiteral("A"));
    // The file gives no ids, so the import has to make them, and two made in quick succession must
    // still differ.
    EXPECT_NE(controller->diffProfiles()[0].id, controller->diffProfiles()[1].id);
    QLabel *notice = page->findChild<QLabel *>(QStringLiteral("noticeBar"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), QStringLiteral("2 profiles imported"));

    // Export is disabled while the list is empty, so the test waits until the page has taken in
    // the new profiles.
    ASSERT_TRUE(waitUntil([&] {
        auto *b = find<SettingsActionButton>(QStringLiteral("exportProfiles"));
        return b && b->isEnabled();
    }));
    // Picked without an ending; the file is written as out.json, the name opened below.
    profileFileAnswers << dir.filePath("out");
    click(find(QStringLiteral("exportProfiles")));
    QFile out(dir.filePath("out.json"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const auto json = nlohmann::json::parse(out.readAll().toStdString());
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 2u);
    // The second entry is B, so the order of the list is kept in the file.
    EXPECT_EQ(json[1]["name"], "B");
    EXPECT_EQ(json[1]["diffAlgorithm"], "myers");
}

} // namespace

namespace {
// The strongest contrast to the field's background among the pixels of a grabbed field.
int strongestInk(QWidget *field, const QColor &background) {
    // Inside the border, with no caret: the focus is elsewhere.
    const QImage img = field->grab().toImage();
    // Lightness runs from 0 to 255, so text of lightness 40 on a background of 255 gives 215. The
    // largest difference is taken and not the mean, because smoothed glyph edges and empty space
    // would pull a mean down.
    int best = 0;
    for (int y = 4; y < img.height() - 4; ++y)
        for (int x = 4; x < img.width() - 4; ++x)
            best = std::max(best, std::abs(img.pixelColor(x, y).lightness() - background.lightness()));
    return best;
}
} // namespace

// In both themes the hint of an empty field is drawn fainter than typed text, and the option
// rows and algorithm segments of the profile editor read in the dialog's own theme.
TEST(SettingsControlsTheme, HintsAreFainterThanTextAndOptionsReadInTheirTheme) {
    // Pointers and not copies, because the checks below compare the address of the palette a
    // widget uses with this one.
    for (const AppPalette *theme : {&AppPalette::light(), &AppPalette::dark()}) {
        QWidget window;
        // Set on the window alone. In the second pass the application still has the light palette
        // from the first, so a widget that read the application's palette in place of its window's
        // would fail.
        window.setPalette(toolkitPaletteOf(*theme));
        window.resize(500, 400);
        auto *col = new QVBoxLayout(&window);
        QLineEdit *line = settingsTextField(QStringLiteral("e.g. code, notepad, /usr/bin/vim"), true, &window);
        auto *panel = new DiffOptionsPanel(DiffOptions{}, {}, &window);
        // A style sheet on the panel must not cut its rows off from the window's theme.
        panel->setStyleSheet(QStringLiteral("background: transparent;"));
        auto *elsewhere = new QPushButton(QStringLiteral("x"), &window);
        col->addWidget(line);
        col->addWidget(panel);
        col->addWidget(elsewhere);
        window.show();
        // Takes the focus away from both fields, so that no caret is measured as ink.
        elsewhere->setFocus();
        QApplication::processEvents();
        // Measured while the fields are empty, so the only ink is the hint; the typed text is
        // measured after it on the same widgets.
        const int lineHint = strongestInk(line, theme->surface);
        const int patternHint = strongestInk(panel->patternsField(), theme->surface);
        line->setText(QStringLiteral("code --wait"));
        panel->patternsField()->setPlainText(QStringLiteral("^#"));
        QApplication::processEvents();
        // Multiplied out to stay in whole numbers: the hint must have less than 70 percent of the
        // text's contrast. With text at 200, a hint of 139 passes (1390 < 1400) and one of 140
        // does not.
        EXPECT_LT(lineHint * 10, strongestInk(line, theme->surface) * 7) << (theme == &AppPalette::light());
        EXPECT_LT(patternHint * 10, strongestInk(panel->patternsField(), theme->surface) * 7)
            << (theme == &AppPalette::light());
        for (QWidget *w : panel->findChildren<QWidget *>(QStringLiteral("optionCheck")) +
                              panel->findChildren<QWidget *>(QStringLiteral("algorithmSegment")))
            EXPECT_EQ(&appPaletteOf(w), theme);

        // The same inside the profile editor itself, a window of its own over the application's palette.
        QApplication::setPalette(toolkitPaletteOf(*theme));
        QTemporaryDir dir;
        SettingsStore store(dir.filePath("settings.ini"));
        AppController controller(store, AppStart{});
        ProfileEditorDialog editor(controller, std::nullopt, &window);
        editor.show();
        QApplication::processEvents();
        const QList<QWidget *> rows = editor.findChildren<QWidget *>(QStringLiteral("optionCheck")) +
                                      editor.findChildren<QWidget *>(QStringLiteral("algorithmSegment"));
        // Without this an empty result, say after a renamed object, would let the loop pass with
        // nothing checked.
        ASSERT_FALSE(rows.isEmpty());
        for (QWidget *w : rows) {
            // Lists class and window colour from the row up to its top-level window, so a failure
            // shows at which ancestor the palette goes astray.
            std::string chain;
            for (QWidget *p = w; p; p = p->parentWidget())
                chain += p->metaObject()->className() + std::string(":") +
                         p->palette().color(QPalette::Window).name(QColor::HexArgb).toStdString() + " ";
            EXPECT_EQ(&appPaletteOf(w), theme) << chain;
        }
    }
    // Both themes have been set on the whole application by now; the dark one is left for the
    // tests that follow.
    QApplication::setPalette(toolkitPaletteOf(AppPalette::dark()));
}

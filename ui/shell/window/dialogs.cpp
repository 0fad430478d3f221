/*
 * Builds the modal dialogs and the notice bar out of plain Qt widgets, with a few helpers that
 * give labels and buttons their fonts and palette colours. A dialog constructor takes its content,
 * settings and callbacks from the caller, lays out the widgets and connects the buttons, whose
 * clicks record an answer or a setting, or run a callback. ChoiceDialog::ask blocks in a nested
 * event loop until it is answered, while showNotice and showIdenticalNotice return at once and
 * leave widgets that delete themselves. Colours are written into style sheets at construction, and
 * nothing here restyles an open dialog when the palette changes. The diagnostics functions build
 * one text and check that the clipboard took it.
 */
#include "ui/shell/window/dialogs.h"

#include "ui/shell/window/commands.h"

#include "app/settings_model.h"
#include "app/update_check.h"
#include "engine/logging.h"
#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>

namespace pelidorn {

namespace {


// The dialog frame: surface, radius 6, a 1 px border.
void styleDialog(QDialog *d) {
    const AppPalette &pal = appPaletteOf(d);
    // The frame rule below selects by this object name, so background and border apply to the
    // dialog alone and not to dialogs nested in it. A dialog renamed after this call loses its
    // frame.
    d->setObjectName(QStringLiteral("appDialog"));
    // The QLabel rule is the default for labels inside the dialog; a label with a style sheet of
    // its own, as label() makes, overrides the colour.
    d->setStyleSheet(QStringLiteral("QDialog#appDialog { background: %1; border: 1px solid %2; border-radius: 6px; }"
                                    "QLabel { color: %3; background: transparent; }")
                         .arg(cssColour(pal.surface), cssColour(pal.border), cssColour(pal.textPrimary)));
}

// Word wrap is on for every label made here, so a long text grows downwards instead of widening
// the dialog. A caller that needs one line has to turn it off again, as the shortcuts table does.
QLabel *label(const QString &text, qreal px, int weight, const QColor &colour, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setFont(uiFont(px, weight));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(colour)));
    l->setWordWrap(true);
    return l;
}

// The hover fill is the text colour at 10 % opacity, so a danger or accent button gets a matching
// tint without a colour of its own being passed in.
QPushButton *textButton(const QString &text, const QColor &colour, bool bold, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(uiFont(13, bold ? 700 : 500));
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 6px 12px; "
                                    "border-radius: 4px; } QPushButton:hover { background: %2; }")
                         .arg(cssColour(colour), cssColour(withOpacity(colour, 0.1))));
    return b;
}

// The main action of a dialog: white on the accent colour. lighter(110) makes the hover fill 10 %
// brighter than the normal one.
QPushButton *filledButton(const QString &text, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(uiFont(13, 600));
    b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; padding: 7px 16px; "
                                    "border-radius: 4px; } QPushButton:hover { background: %2; }")
                         .arg(cssColour(accentColor()), cssColour(accentColor().lighter(110))));
    return b;
}

// Keeps a dialog open on Escape.
class EscapeBlocker : public QObject {
public:
    using QObject::QObject;
    // Returning true swallows the key press before QDialog::keyPressEvent sees it, which would
    // otherwise turn Escape into reject(). Other events return false and go on as usual.
    bool eventFilter(QObject *, QEvent *e) override {
        return e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape;
    }
};

} // namespace

void returnActivationAfterDialogs(QApplication &app) {
    // The application is both sender and context, so the connection lasts as long as it does.
    // Calling the function twice would connect the handler twice.
    QObject::connect(&app, &QApplication::focusChanged, &app, [](QWidget *old, QWidget *now) {
        // The focus leaves a window that has just been hidden (a closed dialog; another program in
        // front leaves it shown): the window it stood over takes the activation back, unless some
        // window has it already.
        if (now || !old || !old->window()->isHidden() || !old->window()->parentWidget())
            return;
        // The closed dialog may be deleted before the timer below runs, and the window under it
        // may go too; QPointer turns null in that case instead of dangling.
        QPointer<QWidget> closed = old->window();
        QPointer<QWidget> under = closed->parentWidget()->window();
        // The zero delay lets the current event finish first, so a window that is activated during
        // the close is already known when the check runs. With the lower window as context, the
        // call is dropped if that window is destroyed.
        QTimer::singleShot(0, under, [closed, under] {
            // Activation is taken only when no window has it, or when it still rests on the closed
            // dialog or on another hidden window. A second dialog opened straight after the first
            // therefore keeps the focus.
            QWidget *active = QApplication::activeWindow();
            if (under && under->isVisible() && (!active || active == closed || !active->isVisible()))
                under->activateWindow();
        });
    });
}

// The returned pointer is valid only until durationMs has passed or the window is destroyed,
// whichever comes first; keep it in a QPointer if it is needed longer. Without a window the bar
// has no parent and shows as a window of its own.
QLabel *showNotice(QWidget *window, const QString &text, int durationMs) {
    QWidget *host = window ? window->window() : nullptr;
    auto *bar = new QLabel(text, host);
    bar->setObjectName(QStringLiteral("noticeBar"));
    const AppPalette &pal = appPaletteOf(host);
    bar->setFont(uiFont(13));
    bar->setStyleSheet(QStringLiteral("QLabel#noticeBar { background: %1; color: %2; border: 1px solid %3; "
                                      "border-radius: 4px; padding: 12px 16px; }")
                           .arg(cssColour(pal.surface), cssColour(pal.textPrimary), cssColour(pal.border)));
    // Clicks pass through to the widgets the bar covers, so a notice never blocks the controls at
    // the bottom of the window.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (host) {
        // At least 320 px wide, wider for a long text, but leaving 16 px on each side of the
        // window. In an 800 px window a hint of 200 gives min(768, 320) = 320 and a hint of 900
        // gives 768.
        const int w = std::min(host->width() - 32, std::max(320, bar->sizeHint().width()));
        // The floor of 100 matters only in a very narrow window: a width of 120 would give 88, and
        // a width below 32 a negative number.
        bar->setFixedWidth(std::max(100, w));
        // The height has to be settled before move(), which uses it to leave 16 px under the bar.
        // The position is computed once and does not follow a later resize of the window.
        bar->adjustSize();
        bar->move((host->width() - bar->width()) / 2, host->height() - bar->height() - 16);
    }
    // A child added to a window that is already visible stays hidden until it is shown explicitly;
    // raise() then puts it above its siblings, earlier notices included.
    bar->show();
    bar->raise();
    // The bar is the timer's context, so if the window deletes it first, the timer does nothing.
    QTimer::singleShot(durationMs, bar, &QObject::deleteLater);
    return bar;
}

// The prompt is copied into m_prompt because reject() reads it later, when the caller's object may
// be gone. The buttons are the sure way out: with an empty button list and closeOnOutsideClick
// off, neither accept() nor reject() would close the dialog.
ChoiceDialog::ChoiceDialog(const ChoicePrompt &prompt, QWidget *parent) : QDialog(parent), m_prompt(prompt) {
    setModal(true);
    setWindowTitle(prompt.title);
    styleDialog(this);
    const AppPalette &pal = appPaletteOf(parent);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(12);
    col->addWidget(label(prompt.title, 14, 600, pal.textPrimary, this));
    auto *body = label(prompt.body, 12, 400, pal.textSecondary, this);
    // The body wraps, so without a minimum width the layout could squeeze it into a narrow, tall
    // column.
    body->setMinimumWidth(340);
    col->addWidget(body);
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (int i = 0; i < prompt.buttons.size(); ++i) {
        const ChoiceButton &cb = prompt.buttons[i];
        QColor colour = pal.textPrimary;
        // Tones map to palette colours; plain keeps the primary text colour set above.
        switch (cb.tone) {
        case ChoiceButton::Tone::muted: colour = pal.textMuted; break;
        case ChoiceButton::Tone::danger: colour = pal.removedText; break;
        case ChoiceButton::Tone::accent: colour = accentColor(); break;
        case ChoiceButton::Tone::plain: break;
        }
        auto *b = textButton(cb.label, colour, cb.bold, this);
        // Named after the index, choice0, choice1 and so on, which is also the number that
        // answer() gives for the button.
        b->setObjectName(QStringLiteral("choice%1").arg(i));
        // The index is captured by value, since the loop variable is gone by the time of the
        // click. The answer is stored before accept() ends the modal loop, so ask() finds it set;
        // a dialog closed through reject() leaves it empty.
        connect(b, &QPushButton::clicked, this, [this, i] {
            m_answer = i;
            accept();
        });
        row->addWidget(b);
    }
    col->addLayout(row);
}

void ChoiceDialog::reject() {
    // Escape (and the window manager's close) closes without an answer, but only where a click
    // outside would; the other questions need one of their buttons.
    if (m_prompt.closeOnOutsideClick)
        QDialog::reject();
}

std::optional<int> ChoiceDialog::ask(QWidget *parent, const ChoicePrompt &prompt) {
    // The dialog lives on the stack for the length of exec(), so the answer is returned by value
    // before it is destroyed. Other events keep being handled in the nested loop, so the caller's
    // state may have changed when this returns.
    ChoiceDialog d(prompt, parent);
    d.exec();
    return d.answer();
}

const QList<QPair<QString, QString>> &keyboardShortcutList() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid and later calls cost nothing.
    static const QList<QPair<QString, QString>> list = shortcutRows();
    return list;
}

KeyboardShortcutsDialog::KeyboardShortcutsDialog(QWidget *parent) : QDialog(parent) {
    setModal(true);
    styleDialog(this);
    const AppPalette &pal = appPaletteOf(parent);
    const auto &t = appLocalizationsOf();
    setWindowTitle(t.keyboardShortcuts());
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->addWidget(label(t.keyboardShortcuts(), 14, 600, pal.textPrimary, this));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The focus starts on Close, so Enter and Escape both leave at once.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Created without a parent; scroll->setWidget() below takes ownership of it.
    auto *table = new QWidget;
    table->setObjectName(QStringLiteral("shortcutTable"));
    // The selector names the table, so the background does not spread to the labels inside, which
    // keep their own colours.
    table->setStyleSheet(QStringLiteral("QWidget#shortcutTable { background: %1; }").arg(cssColour(pal.surface)));
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 8, 0, 8);
    grid->setVerticalSpacing(0);
    grid->setHorizontalSpacing(24);
    int r = 0;
    for (const auto &[action, keys] : keyboardShortcutList()) {
        auto *a = label(action, 12, 400, pal.textPrimary, table);
        // Undoes the wrap that label() sets: a command name stays on one line, and the column
        // becomes as wide as the longest name.
        a->setWordWrap(false);
        a->setContentsMargins(0, 4, 0, 4);
        auto *k = new QLabel(keys, table);
        k->setFont(monoFont(11));
        k->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 3px; "
                                        "padding: 1px 6px;")
                             .arg(cssColour(pal.textSecondary), cssColour(pal.surfaceSunken), cssColour(pal.border)));
        grid->addWidget(a, r, 0);
        grid->addWidget(k, r, 1, Qt::AlignLeft | Qt::AlignVCenter);
        // The row leaves 4 px above and below the bordered key box, so boxes in neighbouring rows
        // do not touch although the grid has no vertical spacing. A box 18 px high gives a row of
        // at least 26.
        grid->setRowMinimumHeight(r, k->sizeHint().height() + 8);
        ++r;
    }
    scroll->setWidget(table);
    scroll->setMinimumSize(420, 360);
    col->addWidget(scroll);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *close = textButton(appLocalizationsOf().close(), accentColor(), false, this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close);
    col->addLayout(row);
}

// All three buttons close the dialog with accept(), so its result code does not tell which one was
// pressed; the effect lies in the settings or in openUrl. Both settings and openUrl may be null.
// Escape closes it without storing anything, like the later button.
UpdateAvailableDialog::UpdateAvailableDialog(const ReleaseInfo &release, const QString &currentVersion,
                                             SettingsModel *settings, std::function<void(const QString &)> openUrl,
                                             QWidget *parent)
    : QDialog(parent) {
    setModal(true);
    styleDialog(this);
    const AppPalette &pal = appPaletteOf(parent);
    const auto &t = appLocalizationsOf();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(0);
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::RichText);
    title->setFont(uiFont(14, 600));
    // The title is rich text, so the version, which comes from the release data, is escaped and
    // cannot add markup. The three values go into one arg() call, which fills the places in a
    // single pass; a version containing %1 would not be replaced again.
    title->setText(QStringLiteral("<span style='color:%1'>Pelidorn </span><span style='color:%2'>%3</span>"
                                  "<span style='color:%1'> available</span>")
                       .arg(pal.textPrimary.name(), accentColor().name(), release.version.toHtmlEscaped()));
    col->addWidget(title);
    col->addSpacing(16);
    auto *content = new QWidget(this);
    content->setFixedWidth(480);
    auto *c = new QVBoxLayout(content);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    // The localized sentence carries a sample version number that is swapped for the running one.
    // A translation without exactly that number would show its text unchanged.
    c->addWidget(label(t.installedVersion().replace(QLatin1String("1.1.2"), currentVersion), 12, 400, pal.textSecondary, content));
    c->addSpacing(16);
    c->addWidget(label(t.whatsNew(), 12, 600, pal.textPrimary, content));
    c->addSpacing(6);
    auto *box = new QPlainTextEdit(content);
    box->setObjectName(QStringLiteral("changelog"));
    box->setReadOnly(true);
    // Selection by mouse and keyboard stays possible so the text can be copied, while editing
    // remains off.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setMaximumHeight(240);
    box->setFrameShape(QFrame::NoFrame);
    box->document()->setDocumentMargin(10);
    // A missing changelog is different from an empty one: an empty string still takes this branch
    // and shows an empty box, and only an absent value gives the fallback message.
    if (release.changelogText) {
        box->setFont(monoFont(12));
        // Set as plain text, so markup in the downloaded changelog appears literally.
        box->setPlainText(*release.changelogText);
        box->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; }")
                               .arg(cssColour(pal.background), cssColour(pal.textPrimary), cssColour(pal.border)));
    } else {
        QFont f = uiFont(12);
        f.setItalic(true);
        box->setFont(f);
        box->setPlainText(t.changelogUnavailable());
        box->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; }")
                               .arg(cssColour(pal.background), cssColour(pal.textMuted), cssColour(pal.border)));
        // One short message needs little room, so the 240 px limit set above is lowered.
        box->setMaximumHeight(60);
    }
    c->addWidget(box);
    col->addWidget(content);
    col->addSpacing(16);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *skip = textButton(t.skipThisVersion(), pal.textMuted, false, this);
    skip->setObjectName(QStringLiteral("skip"));
    auto *later = textButton(t.remindMeLater(), pal.textPrimary, false, this);
    later->setObjectName(QStringLiteral("later"));
    auto *download = filledButton(t.download(), this);
    download->setObjectName(QStringLiteral("download"));
    row->addWidget(skip);
    row->addWidget(later);
    row->addWidget(download);
    col->addLayout(row);
    // Version and address are copied because the click handlers run after the constructor, when
    // the release reference may no longer be valid.
    const QString version = release.version;
    // Only this button stores the version as skipped. The settings pointer is captured as it is,
    // so the model must outlive the dialog.
    connect(skip, &QPushButton::clicked, this, [this, settings, version] {
        accept();
        if (settings)
            settings->setSkippedUpdateVersion(version);
    });
    connect(later, &QPushButton::clicked, this, &QDialog::accept);
    const QString url = release.downloadUrl;
    // The dialog closes even when the address is refused or no opener was given; in that case
    // nothing else happens.
    connect(download, &QPushButton::clicked, this, [this, url, openUrl] {
        // Only an https address goes to the browser; the manifest comes from the network.
        if (isSafeDownloadUrl(url) && openUrl)
            openUrl(url);
        accept();
    });
}

// The exit callback is used only by the dialog form; the notice form ignores it.
void showIdenticalNotice(QWidget *context, bool identicalPopup, std::function<void()> exitFromDialog) {
    const auto &t = appLocalizationsOf();
    if (!identicalPopup) {
        showNotice(context, t.filesAreIdentical(), 2000);
        return;
    }
    QWidget *parent = context ? context->window() : nullptr;
    auto *d = new QDialog(parent);
    d->setObjectName(QStringLiteral("identicalDialog"));
    d->setModal(true);
    // Nobody holds on to the dialog after this function returns, so it has to free itself when it
    // is closed.
    d->setAttribute(Qt::WA_DeleteOnClose);
    styleDialog(d);
    d->setObjectName(QStringLiteral("appDialog"));
    const AppPalette &pal = appPaletteOf(parent);
    auto *col = new QVBoxLayout(d);
    col->setContentsMargins(24, 20, 24, 16);
    col->addWidget(label(t.filesAreIdentical(), 14, 400, pal.textPrimary, d));
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *ok = textButton(t.ok(), accentColor(), false, d);
    ok->setObjectName(QStringLiteral("identicalOk"));
    row->addWidget(ok);
    col->addLayout(row);
    // The handler does not close the dialog itself. A callback that returns without ending the
    // process or closing it leaves the dialog open. Without a callback, _Exit ends the process at
    // once with code 0 and runs no destructors or atexit handlers.
    QObject::connect(ok, &QPushButton::clicked, d, [exitFromDialog] {
        if (exitFromDialog)
            exitFromDialog();
        else
            std::_Exit(0);
    });
    // Only the button closes it: Escape and a click outside leave it open.
    d->installEventFilter(new EscapeBlocker(d));
    // open() shows the dialog and returns, with no nested event loop, unlike the exec() in
    // ChoiceDialog::ask.
    d->open();
}

// Read from the Qt resources on each call and decoded as UTF-8 whatever the system locale is.
QString agreementText() {
    QFile f(QStringLiteral(":/pelidorn/assets/eula.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

EulaDialog::EulaDialog(SettingsModel *settings, std::function<void()> declineAndQuit, QWidget *parent) : QDialog(parent) {
    setModal(true);
    styleDialog(this);
    const AppPalette &pal = appPaletteOf(parent);
    const auto &t = appLocalizationsOf();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(8);
    col->addWidget(label(QStringLiteral("End User License Agreement"), 16, 600, pal.textPrimary, this));
    col->addWidget(label(QStringLiteral("Please read and accept the agreement to use Pelidorn."), 12, 400, pal.textSecondary, this));
    // Gives a new line on each call, as one widget can stand in only one place of the layout. It
    // captures by reference and is used only inside this constructor.
    auto divider = [&] {
        auto *line = new QFrame(this);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColour(pal.border)));
        return line;
    };
    col->addWidget(divider());
    auto *text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("agreement"));
    text->setReadOnly(true);
    text->setFont(monoFont(11));
    text->setFrameShape(QFrame::NoFrame);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; }").arg(cssColour(pal.surface), cssColour(pal.textSecondary)));
    text->setPlainText(agreementText());
    // The stretch factor gives all spare height to the agreement; headings, dividers and buttons
    // keep their own height.
    col->addWidget(text, 1);
    col->addWidget(divider());
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *decline = textButton(t.declineAndQuit(), pal.textPrimary, false, this);
    decline->setObjectName(QStringLiteral("decline"));
    auto *accept = filledButton(t.accept(), this);
    accept->setObjectName(QStringLiteral("accept"));
    row->addWidget(decline);
    row->addSpacing(12);
    row->addWidget(accept);
    col->addLayout(row);
    // Declining only runs the callback and does not close the dialog, so ending the program is up
    // to the callback.
    connect(decline, &QPushButton::clicked, this, [declineAndQuit] {
        if (declineAndQuit)
            declineAndQuit();
    });
    // Acceptance is stored before the dialog closes, so code that runs after it already sees the
    // new setting.
    connect(accept, &QPushButton::clicked, this, [this, settings] {
        if (settings)
            settings->setEulaAccepted();
        // Qualified because the local button named accept hides the member function of the same
        // name.
        QDialog::accept();
    });
    if (parent)
        resize(std::min(720, parent->width() - 40), std::min(560, parent->height() - 40));
}

// Finds the text box by the object name set in the constructor, so the two names must stay equal.
// It is false when the agreement resource was missing or empty.
bool EulaDialog::textLoaded() const {
    auto *text = findChild<QPlainTextEdit *>(QStringLiteral("agreement"));
    return text && !text->toPlainText().isEmpty();
}

QString diagnosticsText() {
    // qVersion() gives the Qt version loaded at run time, which can differ from the one the
    // program was compiled against.
    QString text = QStringLiteral("Pelidorn %1, Qt %2, %3 (%4)")
                       .arg(QLatin1String(runningVersion), QLatin1String(qVersion()), QSysInfo::prettyProductName(),
                            QSysInfo::currentCpuArchitecture());
    const QString records = recentLogText();
    return records.isEmpty() ? text + QStringLiteral("\nNo log records.") : text + QLatin1Char('\n') + records;
}

QString copyDiagnosticsNotice(const std::function<void(const QString &)> &setClipboardText,
                              const std::function<QString()> &clipboardText) {
    const auto &t = appLocalizationsOf();
    // Built once and kept, because a second call could pick up newer log records and the
    // comparison below would then fail although the copy worked.
    const QString text = diagnosticsText();
    if (!setClipboardText)
        return t.copyFailed(QStringLiteral("no clipboard"));
    setClipboardText(text);
    // The comparison is exact, so a clipboard that alters even a line ending counts as failed.
    // Without a reader the copy is reported as done, unchecked.
    if (clipboardText && clipboardText() != text)
        return t.copyFailed(QStringLiteral("the clipboard did not take the text"));
    return t.diagnosticsCopied();
}

} // namespace pelidorn

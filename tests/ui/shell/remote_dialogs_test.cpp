// The credentials dialog's start state and the credential each choice gives, the prompt the
// remote service asks through, and the host-key question asked from a fetching thread.
#include "ui/shell/remote_dialogs/credentials_dialog.h"

#include "support/wait_until.h"
#include "l10n/app_localizations.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QtConcurrent>

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// Drives the credentials dialog and the two questions around it without a person at the screen.
// Locations are parsed from path strings and handed to a dialog, which is edited by field and
// choice names and confirmed in code; the answer is then compared as a whole credential value. The
// later tests go through callbacks instead: a prompt returns a future that the dialog finishes,
// and a host-key confirmation is called on a pool thread while the test's own thread waits in
// waitUntil and answers the question there.
RemoteLocation at(const QString &path) {
    const std::optional<RemoteLocation> loc = parseRemoteLocation(path);
    EXPECT_TRUE(loc.has_value()) << path.toStdString();
    // The failed EXPECT is recorded but does not stop the test, so an HttpLocation with no
    // contents takes the place of the missing value instead of an empty optional being
    // dereferenced.
    return loc.value_or(RemoteLocation{HttpLocation{}});
}

// Holds the answer by value, so it outlives the dialog it was read from. An empty result means the
// dialog had no answer after confirm().
struct Confirmed {
    std::optional<CredentialPromptResult> result;
};

// Gives the answer of a dialog that is never shown and needs no event loop: edit changes it
// through its fields and choices, then confirm() is called directly. Without edit the answer is
// what the start state yields.
Confirmed confirmAtOnce(const QString &path, const std::function<void(RemoteCredentialsDialog &)> &edit = {}) {
    // Declared before the dialog so that it is destroyed after it. In the other order the parent
    // would delete its child, an object on the stack, whose destructor would then run twice.
    QWidget parent;
    RemoteCredentialsDialog d(at(path), false, &parent);
    // An empty std::function converts to false; calling it would throw std::bad_function_call.
    if (edit)
        edit(d);
    d.confirm();
    return {d.answer()};
}

TEST(CredentialsDialog, StartStateAndWhatConfirmingAtOnceGives) {
    setAppLocale(QStringLiteral("en"));
    // The state made for an https location also carries the start methods for SSH, FTP, S3, Azure
    // and GCS, so this one call is enough to check them.
    const CredentialsDialogState fresh = initCredentialsDialogState(at(QStringLiteral("https://h.example/a.txt")));
    EXPECT_EQ(fresh.httpMethod, HttpAuthMethod::bearer);
    EXPECT_EQ(fresh.sshMethod, SshAuthMethod::password);
    EXPECT_EQ(fresh.ftpMethod, FtpAuthMethod::credentials);
    EXPECT_EQ(fresh.s3Method, S3AuthMethod::keys);
    EXPECT_EQ(fresh.azureMethod, AzureAuthMethod::sharedKey);
    EXPECT_EQ(fresh.gcsMethod, GcsAuthMethod::token);
    EXPECT_EQ(fresh.tlsChoice, TlsChoice::systemDefault);
    EXPECT_EQ(fresh.rememberScope, RememberScope::session);
    EXPECT_TRUE(fresh.fields.isEmpty());

    // One path for each kind of location, with the credential its start method gives when nothing
    // is typed. Required texts come back as empty strings, optional parts as nullopt: the S3 keys
    // hold three empty strings and two nullopts.
    const struct {
        const char *path;
        RemoteCredential credential;
    } cases[] = {
        {"https://h.example/a.txt", BearerCredential{QString()}},
        {"me@h.example:/srv/a.txt", SshPasswordCredential{QString()}},
        {"ftp://h.example/a.txt", FtpCredential{QString(), QString()}},
        {"s3://bucket/key.txt", AwsKeysCredential{QString(), QString(), QString(), std::nullopt, std::nullopt}},
        {"az://container/blob.txt", AzureCredential{QString(), QString(), std::nullopt}},
        {"gs://bucket/object.txt", GcsTokenCredential{QString()}},
    };
    for (const auto &c : cases) {
        const Confirmed got = confirmAtOnce(QLatin1String(c.path));
        ASSERT_TRUE(got.result) << c.path;
        EXPECT_EQ(got.result->credential, c.credential) << c.path;
        EXPECT_EQ(got.result->scope, RememberScope::session) << c.path;
        // The start choice systemDefault adds no trust entry, not even for the https path in the
        // first case.
        EXPECT_FALSE(got.result->tls.has_value()) << c.path;
    }
}

// Whole credentials are compared, so a wrong kind fails as surely as a wrong text. Trimming
// differs by field: the Azure account and the S3 region lose their outer blanks, while the key
// path, the basic user name and the basic password keep theirs.
TEST(CredentialsDialog, ChoicesBuildTheirCredentials) {
    // Azure with no credentials still carries the account.
    Confirmed azure = confirmAtOnce(QStringLiteral("az://c/b.txt"), [](RemoteCredentialsDialog &d) {
        // Typed while the shared-key method is still chosen; the text survives the change of
        // method on the next line.
        d.fieldNamed(QStringLiteral("azureAccount"))->setText(QStringLiteral(" acct "));
        // Choices count from 0, so 2 is the third. Both optional parts become nullopt here,
        // whereas the shared-key start state gives an empty string for the first of them.
        d.choose(QStringLiteral("azure"), 2);
    });
    EXPECT_EQ(azure.result->credential, (RemoteCredential{AzureCredential{QStringLiteral("acct"), std::nullopt, std::nullopt}}));
    // A key without passphrase; the key path as typed.
    Confirmed ssh = confirmAtOnce(QStringLiteral("me@h:/x"), [](RemoteCredentialsDialog &d) {
        d.choose(QStringLiteral("ssh"), 1);
        d.fieldNamed(QStringLiteral("sshKeyPath"))->setText(QStringLiteral(" /k/id_ed25519"));
        // Index 2 is the device scope; left alone, the scope would stay at session.
        d.choose(QStringLiteral("remember"), 2);
    });
    EXPECT_EQ(ssh.result->credential, (RemoteCredential{SshKeyCredential{QStringLiteral(" /k/id_ed25519"), std::nullopt}}));
    EXPECT_EQ(ssh.result->scope, RememberScope::device);
    // A custom endpoint of blanks is none; the default chain keeps the region.
    Confirmed s3 = confirmAtOnce(QStringLiteral("s3://b/k"), [](RemoteCredentialsDialog &d) {
        d.choose(QStringLiteral("s3"), 1);
        d.fieldNamed(QStringLiteral("s3Region"))->setText(QStringLiteral(" eu-west-1 "));
        d.fieldNamed(QStringLiteral("s3Endpoint"))->setText(QStringLiteral("   "));
    });
    EXPECT_EQ(s3.result->credential, (RemoteCredential{AwsDefaultChainCredential{QStringLiteral("eu-west-1"), std::nullopt}}));
    // Basic over https with a pin left empty gives no trust entry; with self-signed it does.
    Confirmed basic = confirmAtOnce(QStringLiteral("https://h.example:8443/a"), [](RemoteCredentialsDialog &d) {
        // Index 2 is basic; index 1 is bearer, the start choice.
        d.choose(QStringLiteral("http"), 2);
        d.fieldNamed(QStringLiteral("basicUsername"))->setText(QStringLiteral("u "));
        d.fieldNamed(QStringLiteral("basicPassword"))->setText(QStringLiteral(" p"));
        // Index 1 is the pin. The missing fingerprint does not stop confirm(): an answer is still
        // given, only without a TLS part.
        d.choose(QStringLiteral("tls"), 1);
    });
    EXPECT_EQ(basic.result->credential, (RemoteCredential{BasicCredential{QStringLiteral("u "), QStringLiteral(" p")}}));
    EXPECT_FALSE(basic.result->tls.has_value());
    Confirmed selfSigned = confirmAtOnce(QStringLiteral("https://h.example:8443/a"),
                                         [](RemoteCredentialsDialog &d) { d.choose(QStringLiteral("tls"), 3); });
    ASSERT_TRUE(selfSigned.result->tls);
    EXPECT_EQ(selfSigned.result->tls->host, QStringLiteral("h.example"));
    EXPECT_EQ(selfSigned.result->tls->mode, TlsTrustMode::allowSelfSigned);
    // Plain http shows no TLS section at all.
    QWidget parent;
    RemoteCredentialsDialog plain(at(QStringLiteral("http://h.example/a")), false, &parent);
    // A null pointer means the control was never built, which is stronger than a field that exists
    // but is hidden, the case isFieldShown() tells.
    EXPECT_FALSE(plain.radio(QStringLiteral("tls"), 0));
    EXPECT_FALSE(plain.fieldNamed(QStringLiteral("pinSha256")));
}

TEST(CredentialsDialog, FieldsFollowTheirChoiceAndSecretsDoNotEcho) {
    QWidget parent;
    // The second argument marks a repeated question and brings the retry line; the dialog at the
    // end of this test passes false and must lack it.
    RemoteCredentialsDialog d(at(QStringLiteral("https://h.example/a")), true, &parent);
    d.show();
    EXPECT_TRUE(d.findChild<QLabel *>(QStringLiteral("retryLine")));
    EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("credentialKey"))->text(),
              credentialKey(at(QStringLiteral("https://h.example/a"))));
    EXPECT_TRUE(d.isFieldShown(QStringLiteral("bearerToken")));
    EXPECT_FALSE(d.isFieldShown(QStringLiteral("basicUsername")));
    EXPECT_EQ(d.fieldNamed(QStringLiteral("bearerToken"))->echoMode(), QLineEdit::Password);
    d.fieldNamed(QStringLiteral("bearerToken"))->setText(QStringLiteral("secret"));
    // The point lies near the top left corner, over the round indicator. A radio button reacts
    // only on its indicator and label, so a click in the middle of a wide one could land on empty
    // space and do nothing.
    QTest::mouseClick(d.radio(QStringLiteral("http"), 2), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    EXPECT_EQ(d.state().httpMethod, HttpAuthMethod::basic);
    EXPECT_FALSE(d.isFieldShown(QStringLiteral("bearerToken")));
    EXPECT_TRUE(d.isFieldShown(QStringLiteral("basicPassword")));
    d.choose(QStringLiteral("http"), 1);
    EXPECT_EQ(d.fieldNamed(QStringLiteral("bearerToken"))->text(), QStringLiteral("secret")); // kept while hidden

    // Made for the same address while the first dialog still holds "secret": typed text belongs to
    // one dialog and does not carry over to the next.
    RemoteCredentialsDialog fresh(at(QStringLiteral("https://h.example/a")), false, &parent);
    EXPECT_FALSE(fresh.findChild<QLabel *>(QStringLiteral("retryLine")));
    EXPECT_TRUE(fresh.fieldNamed(QStringLiteral("bearerToken"))->text().isEmpty());
}

TEST(CredentialsDialog, FtpUserPrefillAndBrowse) {
    QWidget parent;
    RemoteCredentialsDialog named(at(QStringLiteral("ftp://alice@h.example/a.txt")), false, &parent);
    EXPECT_EQ(named.fieldNamed(QStringLiteral("ftpUsername"))->text(), QStringLiteral("alice"));
    RemoteCredentialsDialog anon(at(QStringLiteral("ftp://h.example/a.txt")), false, &parent);
    EXPECT_EQ(anon.fieldNamed(QStringLiteral("ftpUsername"))->text(), QString());

    RemoteCredentialsDialog ssh(at(QStringLiteral("me@h.example:/a.txt")), false, &parent);
    // One answer per browse, nullopt being a cancelled picker. takeFirst() needs a list that is
    // not empty, so pickFile may run only twice.
    QList<std::optional<QString>> answers{std::nullopt, QStringLiteral("/home/me/.ssh/id_ed25519")};
    ssh.pickFile = [&](QWidget *) { return answers.takeFirst(); };
    ssh.choose(QStringLiteral("ssh"), 1);
    ssh.fieldNamed(QStringLiteral("sshKeyPath"))->setText(QStringLiteral("typed/by/hand"));
    ssh.browseKeyFile(); // cancelled: the typed text stays
    EXPECT_EQ(ssh.fieldNamed(QStringLiteral("sshKeyPath"))->text(), QStringLiteral("typed/by/hand"));
    ssh.browseKeyFile();
    EXPECT_EQ(ssh.fieldNamed(QStringLiteral("sshKeyPath"))->text(), QStringLiteral("/home/me/.ssh/id_ed25519"));
    // A picked path is set by code and not typed, so the state is checked as well as the visible
    // field.
    EXPECT_EQ(ssh.state().field(QStringLiteral("sshKeyPath")), QStringLiteral("/home/me/.ssh/id_ed25519"));
}

TEST(CredentialsDialog, EnterConfirmsAndThePromptYieldsTheAnswer) {
    QWidget parent;
    parent.show();
    // Becomes null by itself when the dialog is deleted, so the test can ask whether a dialog is
    // there without touching a dead one.
    QPointer<RemoteCredentialsDialog> shown;
    const CredentialPrompt prompt = promptForRemoteCredentials(&parent, [&](const RemoteLocation &l, bool retry, QWidget *p) {
        shown = new RemoteCredentialsDialog(l, retry, p);
        return shown.data();
    });
    QFuture<std::optional<CredentialPromptResult>> answer = prompt(at(QStringLiteral("me@h.example:/a.txt")), false);
    ASSERT_TRUE(shown);
    // The prompt returns while the dialog is still open, which is what lets the test go on and
    // type into it.
    EXPECT_FALSE(answer.isFinished());
    QLineEdit *password = shown->fieldNamed(QStringLiteral("sshPassword"));
    QTest::keyClicks(password, QStringLiteral("pw"));
    QTest::keyClick(password, Qt::Key_Return);
    // result() on an unfinished future blocks the calling thread, and the dialog lives on this
    // one, so the end is awaited first.
    ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }));
    ASSERT_TRUE(answer.result());
    EXPECT_EQ(answer.result()->credential, (RemoteCredential{SshPasswordCredential{QStringLiteral("pw")}}));

    QFuture<std::optional<CredentialPromptResult>> cancelled = prompt(at(QStringLiteral("gs://b/o")), true);
    ASSERT_TRUE(shown);
    shown->reject();
    ASSERT_TRUE(waitUntil([&] { return cancelled.isFinished(); }));
    // Rejecting finishes the future with an empty optional; whoever waits on the prompt is not
    // left hanging.
    EXPECT_FALSE(cancelled.result().has_value());
    // No window to ask over: no answer.
    EXPECT_FALSE(promptForRemoteCredentials(nullptr)(at(QStringLiteral("gs://b/o")), false).result().has_value());
}

TEST(HostKeyQuestion, AskedOnTheUiThreadForAFetchingThread) {
    QWidget window;
    QList<QString> askedAbout;
    Qt::HANDLE askedOn = nullptr;
    bool trust = true;
    // The lambda runs on the thread that later reads askedAbout and askedOn, so neither needs a
    // lock.
    const HostKeyConfirmation confirm =
        windowHostKeyConfirmation(&window, [&](QWidget *, const QString &host, int port, const QString &fp) {
            askedAbout << QStringLiteral("%1:%2 %3").arg(host).arg(port).arg(fp);
            askedOn = QThread::currentThreadId();
            return trust;
        });
    QFuture<bool> yes = QtConcurrent::run([&] { return confirm(QStringLiteral("127.0.0.1"), 2222, QStringLiteral("SHA256:abc")); });
    // Calling yes.result() here would block the very thread that has to answer the question, and
    // neither side could go on.
    ASSERT_TRUE(waitUntil([&] { return yes.isFinished(); }));
    EXPECT_TRUE(yes.result());
    EXPECT_EQ(askedOn, QThread::currentThreadId());
    EXPECT_EQ(askedAbout, QStringList{QStringLiteral("127.0.0.1:2222 SHA256:abc")});
    // Captured by reference, so the next question is answered with no. The first call has
    // finished, so nothing reads the flag during the change.
    trust = false;
    QFuture<bool> no = QtConcurrent::run([&] { return confirm(QStringLiteral("h"), 22, QStringLiteral("SHA256:x")); });
    ASSERT_TRUE(waitUntil([&] { return no.isFinished(); }));
    EXPECT_FALSE(no.result());
    // Once the window is gone nobody is asked and the key is refused.
    auto *gone = new QWidget;
    const HostKeyConfirmation orphan = windowHostKeyConfirmation(gone, [&](QWidget *, const QString &, int, const QString &) {
        ADD_FAILURE() << "asked without a window";
        return true;
    });
    // The confirmation was made while the window lived and is called after its end, as when a
    // fetch outlasts its window.
    delete gone;
    QFuture<bool> refused = QtConcurrent::run([&] { return orphan(QStringLiteral("h"), 22, QStringLiteral("f")); });
    ASSERT_TRUE(waitUntil([&] { return refused.isFinished(); }));
    EXPECT_FALSE(refused.result());

    // The question's texts name host, port and fingerprint in the current language.
    setAppLocale(QStringLiteral("de"));
    // Only the three values are looked for, not the German wording. The port must appear as 2222;
    // with German digit grouping it would read 2.222 and fail.
    const QString body = appLocalizationsOf().hostKeyUnknownBody(QStringLiteral("h.example"), 2222, QStringLiteral("SHA256:q"));
    EXPECT_TRUE(body.contains(QStringLiteral("h.example")) && body.contains(QStringLiteral("2222")) &&
                body.contains(QStringLiteral("SHA256:q")));
    // Put back so that later tests in the same process read English texts.
    setAppLocale(QStringLiteral("en"));
}

} // namespace

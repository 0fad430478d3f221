/*
 * Compares two files or folders from the command line and turns the outcome into output and an
 * exit code. runHeadless binds output, errors and fetching to the process and hands over to
 * runHeadlessCli, which parses the arguments, gathers the credentials and brings remote operands
 * to local paths with cliFetchRemote. The left operand is fetched first, and its credential may
 * serve the right one. Two folders go to writeFolderEntries and two files to cliCompareFiles, both
 * writing into one OutputSink. Failures either print their own line and return none, or are thrown
 * and caught in runHeadlessCli; both end in exit code 2.
 */
#include "app/headless.h"
#include "engine/background_job.h"
#include "engine/local_names.h"

#include "engine/line_diff.h"
#include "engine/logging.h"
#include "engine/private_dir.h"
#include "engine/regular_file.h"
#include "engine/remote_path.h"
#include "engine/text_decoding.h"
#include "engine/hex_rows.h"
#include "engine/file_language.h"
#include "engine/folder_compare.h"
#include "app/headless_text.h"
#include "app/remote_library.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelidorn {

namespace {

// ---- Options ----------------------------------------------------------------------------------

using Kind = CliOption::Kind;

// The values are positional and follow the order of CliOption's members; environmentVariable comes
// after hidden and is left at its default here.
CliOption flag(const char *name, const char *abbreviation, const char *help, bool hidden = false) {
    return {QString::fromLatin1(name), QString::fromLatin1(abbreviation), Kind::flag, QString::fromUtf8(help), {}, {},
            std::nullopt, hidden};
}

CliOption option(const char *name, const char *valueHelp, const char *help) {
    return {QString::fromLatin1(name), {}, Kind::single, QString::fromUtf8(help), QString::fromUtf8(valueHelp), {},
            std::nullopt, false};
}

// The named environment variable is a second way to give the value, which keeps it off the command
// line, where a process listing shows it.
CliOption secretOption(const char *name, const char *valueHelp, const char *help, const char *environmentVariable) {
    CliOption o = option(name, valueHelp, help);
    o.environmentVariable = QString::fromLatin1(environmentVariable);
    return o;
}

} // namespace

// Both the parsing and the help text use this table. The values are read back by these names as
// plain strings, so a renamed option has to be renamed in runHeadlessCli and the credential
// functions too.
CliOptionParser defineCliOptions() {
    CliOptionParser p;
    // Takes no part in the comparison: runHeadlessCli never looks at it, and it is declared so
    // that the word is a known option when the arguments are parsed.
    p.addOption(flag("headless", "", "", true));
    p.addOption(flag("help", "h", "Print this help message."));
    p.addOption(flag("exit-code", "", "Exit 0 = identical, 1 = different, 2 = error."));
    p.addOption({QStringLiteral("format"), QStringLiteral("f"), Kind::single, QStringLiteral("Output format."), {},
                 {{QStringLiteral("unified"), QStringLiteral("Standard unified diff output (default).")},
                  {QStringLiteral("json"), QStringLiteral("JSON array of diff objects.")},
                  {QStringLiteral("summary"), QStringLiteral("Single-line counts (+N -N ~N =N).")}},
                 QStringLiteral("unified"), false});
    // runHeadlessCli turns these names into a DiffAlgorithm with diffAlgorithmFromName, so a name
    // added here that it does not know would run as Myers.
    p.addOption({QStringLiteral("algo"), {}, Kind::single, QStringLiteral("Diff algorithm (text files only)."), {},
                 {{QStringLiteral("myers"), QStringLiteral("Myers O(ND).")},
                  {QStringLiteral("patience"), QStringLiteral("Patience diff.")},
                  {QStringLiteral("histogram"), QStringLiteral("Histogram diff (default).")},
                  {QStringLiteral("semantic"),
                   QStringLiteral("AST-based semantic diff (falls back to Myers if unsupported).")}},
                 QStringLiteral("histogram"), false});
    p.addOption(flag("ignore-case", "", "Ignore case differences."));
    p.addOption(flag("ignore-whitespace", "", "Ignore all whitespace differences."));
    p.addOption(flag("ignore-trailing-whitespace", "", "Ignore trailing whitespace."));
    p.addOption(flag("ignore-line-endings", "", "Normalise CR/LF line endings."));
    p.addOption({QStringLiteral("auth-header"), {}, Kind::multiple,
                 QStringLiteral("HTTP header for remote (http/https) paths, e.g.\n"
                                "--auth-header \"Authorization: Bearer <token>\". Repeatable\n"
                                "(one header a line in the environment variable). Sent only to\n"
                                "the host of the first http(s) path."),
                 QStringLiteral("Header: Value"), {}, std::nullopt, false,
                 QStringLiteral("PELIDORN_AUTH_HEADER")});
    p.addOption(secretOption("ssh-password", "password", "Password for ssh:// / scp:// remote paths.", "PELIDORN_SSH_PASSWORD"));
    p.addOption(option("ssh-key", "path", "Path to an OpenSSH ed25519 private key for ssh/scp paths."));
    p.addOption(secretOption("ssh-passphrase", "passphrase", "Passphrase for an encrypted --ssh-key (if any).", "PELIDORN_SSH_PASSPHRASE"));
    p.addOption(option("aws-access-key", "key-id", "AWS access key ID for s3:// paths."));
    p.addOption(secretOption("aws-secret-key", "secret", "AWS secret access key for s3:// paths.", "PELIDORN_AWS_SECRET_KEY"));
    p.addOption(option("aws-region", "region", "AWS region for s3:// paths (default: us-east-1)."));
    p.addOption(option("aws-endpoint", "url", "Custom S3-compatible endpoint (MinIO/R2/Wasabi) for s3:// paths."));
    p.addOption(option("azure-account", "account", "Azure storage account name for az:// paths."));
    p.addOption(secretOption("azure-key", "base64-key", "Azure storage account shared key for az:// paths.", "PELIDORN_AZURE_KEY"));
    p.addOption(secretOption("azure-sas", "token", "Azure SAS token for az:// paths.", "PELIDORN_AZURE_SAS"));
    p.addOption(secretOption("gcs-token", "token", "GCS OAuth bearer token for gs:// paths.", "PELIDORN_GCS_TOKEN"));
    p.addOption(option("ftp-user", "user", "Username for ftp:// / ftps:// paths (default: anonymous)."));
    p.addOption(secretOption("ftp-password", "password", "Password for ftp:// / ftps:// paths.", "PELIDORN_FTP_PASSWORD"));
    return p;
}

QString cliUsageText() {
    return QStringLiteral("Pelidorn - headless diff tool\n"
                          "\n"
                          "Usage:  pelidorn --headless compare <left> <right> [options]\n"
                          "        pelidorn --headless --help\n"
                          "\n"
                          "Commands:\n"
                          "  compare   Compare two files or directories.\n"
                          "\n"
                          "Options:\n") +
           defineCliOptions().usage();
}

// ---- Credentials ------------------------------------------------------------------------------

namespace {
// An option given with an empty value counts as not given, so a blank token or password does not
// become a credential.
std::optional<QString> given(const CliArguments &options, const char *name) {
    auto v = options.value(QString::fromLatin1(name));
    if (!v || v->isEmpty())
        return std::nullopt;
    return v;
}
} // namespace

// The user decides: a password option without a user yields no credential, and cliFetchRemote may
// then take the password that stands in the address.
RemoteCredential ftpCredentialFromOptions(const CliArguments &options) {
    const auto user = given(options, "ftp-user");
    if (!user)
        return NoCredential{};
    return FtpCredential{*user, given(options, "ftp-password").value_or(QString())};
}

RemoteCredential gcsCredentialFromOptions(const CliArguments &options) {
    if (const auto token = given(options, "gcs-token"))
        return GcsTokenCredential{*token};
    return NoCredential{};
}

// A SAS token wins over a key when both are given, and the credential never carries both. The
// account goes along even when it is empty, and a non-empty account alone still makes a
// credential, with neither secret in it.
RemoteCredential azureCredentialFromOptions(const CliArguments &options) {
    const QString account = options.value(QStringLiteral("azure-account")).value_or(QString());
    if (const auto sas = given(options, "azure-sas"))
        return AzureCredential{account, std::nullopt, *sas};
    if (const auto key = given(options, "azure-key"))
        return AzureCredential{account, *key, std::nullopt};
    if (!account.isEmpty())
        return AzureCredential{account, std::nullopt, std::nullopt};
    return NoCredential{};
}

// The keys count only as a pair. With an access key but no secret, a region or endpoint still
// selects the default chain, and without those there is no credential.
RemoteCredential s3CredentialFromOptions(const CliArguments &options) {
    const QString region = options.value(QStringLiteral("aws-region")).value_or(QString());
    const auto endpoint = given(options, "aws-endpoint");
    const auto access = given(options, "aws-access-key");
    const auto secret = given(options, "aws-secret-key");
    if (access && secret)
        return AwsKeysCredential{*access, *secret, region, std::nullopt, endpoint};
    if (!region.isEmpty() || endpoint)
        return AwsDefaultChainCredential{region, endpoint};
    return NoCredential{};
}

// A key wins over a password when both are given. An absent or blank passphrase is passed on as
// none.
RemoteCredential sshCredentialFromOptions(const CliArguments &options) {
    if (const auto key = given(options, "ssh-key"))
        return SshKeyCredential{*key, given(options, "ssh-passphrase")};
    if (const auto password = given(options, "ssh-password"))
        return SshPasswordCredential{*password};
    return NoCredential{};
}

// Builds one header map from all the values. A later value with the same name replaces the earlier
// one, but names are compared with their case, so "X-A: 1" and "x-a: 2" are both kept.
RemoteCredential parseAuthHeaders(const QStringList &values) {
    QMap<QString, QString> headers;
    for (const QString &value : values) {
        const int colon = value.indexOf(QLatin1Char(':'));
        // Skips a value with no colon (-1) or with nothing before it (0). Only the first colon
        // splits: "Authorization: Bearer a:b" gives the name "Authorization" and the value "Bearer
        // a:b".
        if (colon < 1)
            continue;
        headers.insert(value.left(colon).trimmed(), value.mid(colon + 1).trimmed());
    }
    if (headers.isEmpty())
        return NoCredential{};
    return RawHeadersCredential{headers};
}

std::optional<QString> languageForPath(const QString &leftPath, const QString &rightPath) {
    return settleSemanticOptions(defaultDiffOptions().withAlgorithm(DiffAlgorithm::semantic),
                                 languageIdForExtension(leftPath), languageIdForExtension(rightPath),
                                 DiffAlgorithm::myers)
        .language;
}

// ---- The command ------------------------------------------------------------------------------

namespace {

// Remote sides are downloaded into the private folder for the run and always deleted at its end.
class TemporaryDownloads {
public:
    // Runs on every way out of runHeadlessCli, error returns and caught exceptions included,
    // because the object is a local there.
    ~TemporaryDownloads() {
        for (const QString &path : std::as_const(m_paths))
            removeTemporaryFile(path); // a failure is ignored; the next one is still tried
    }
    // Also removed when the run is ended by Ctrl-C or SIGTERM.
    void add(const QString &path) {
        removeOnTerminationSignal(path);
        m_paths.append(path);
    }

private:
    QStringList m_paths;
};

template <typename T> T await(QFuture<T> future) {
    if (!future.isFinished()) {
        QFutureWatcher<T> watcher;
        QEventLoop loop;
        // Connected before setFuture, so the finished signal cannot be missed. The second
        // isFinished check skips the loop if the future ended in the meantime; a later end arrives
        // as an event once exec runs.
        QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    return future.result(); // rethrows the failure the future carries
}

// "a/b.txt" gives "b.txt". Without a slash lastIndexOf returns -1 and the whole string is kept. In
// "a/b/" nothing follows the last slash, and "remote" is used.
QString lastSegment(const QString &path) {
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return segment.isEmpty() ? QStringLiteral("remote") : segment;
}

// The references point at parameters and locals of runHeadlessCli, which outlive this object. Both
// operands share one Context, so downloads and sessionCredentials carry over from the left to the
// right.
struct Context {
    const HeadlessEnvironment &env;
    const CliArguments &options;
    RemoteCredential headerCredential;
    RemoteCredential sshCredential;
    // The --auth-header values go to this host only: the host of the first http(s) operand.
    // A second operand on another server must not receive the first one's token.
    QString headerHost;
    TemporaryDownloads &downloads;
    // Credentials given for this run, by credential key: an operand without one of its own uses
    // what an earlier operand of the same server and user was given.
    std::map<QString, RemoteCredential> &sessionCredentials;

    void error(const QString &line) const { env.err((line + QLatin1Char('\n')).toUtf8()); }
};

// The local path to compare for an operand, or none after its error line.
std::optional<QString> cliFetchRemote(const Context &ctx, const QString &givenOperand) {
    if (!isRemotePath(givenOperand))
        return givenOperand;
    // A password inside an ftp address goes into the credential only, never into a message.
    const PathWithoutPassword split = splitPathPassword(givenOperand);
    const QString &operand = split.path;
    const auto location = parseRemoteLocation(operand);
    if (!location) {
        ctx.error(QStringLiteral("Error: only http/https, ssh/scp, cloud (s3/az/gs), and ftp/ftps remote paths are "
                                 "supported in the CLI: ") +
                  operand);
        return std::nullopt;
    }
    RemoteFetchRequest request{*location};
    QString name;
    // One overload for each kind of location, setting the credential and the name the download's
    // file name is made from. std::visit does not compile when a kind has no overload, so a new
    // location type needs one here.
    struct Visitor {
        const Context &ctx;
        const PathWithoutPassword &split;
        RemoteFetchRequest &request;
        QString &name;
        void operator()(const FtpLocation &l) {
            request.credential = ftpCredentialFromOptions(ctx.options);
            // The options win over the address: the address's password is used only when no
            // --ftp-user was given. A missing user name becomes an empty one.
            if (std::holds_alternative<NoCredential>(request.credential) && split.password)
                request.credential = FtpCredential{split.user.value_or(QString()), *split.password};
            name = lastSegment(l.path);
        }
        void operator()(const GcsLocation &l) {
            request.credential = gcsCredentialFromOptions(ctx.options);
            name = lastSegment(l.object);
        }
        void operator()(const AzureBlobLocation &l) {
            request.credential = azureCredentialFromOptions(ctx.options);
            name = lastSegment(l.blob);
        }
        void operator()(const S3Location &l) {
            request.credential = s3CredentialFromOptions(ctx.options);
            name = lastSegment(l.key);
        }
        void operator()(const SshLocation &l) {
            // No host-key check: only servers that the user's known_hosts lists are accepted.
            request.credential = ctx.sshCredential;
            name = lastSegment(l.path);
        }
        void operator()(const HttpLocation &l) {
            if (l.uri.host().compare(ctx.headerHost, Qt::CaseInsensitive) == 0)
                request.credential = ctx.headerCredential;
            name = lastSegment(l.uri.path());
        }
    };
    std::visit(Visitor{ctx, split, request, name}, *location);
    // The options act as session credentials: never stored, and the console reads no device
    // store, so no trust entry or stored credential takes part.
    const QString key = credentialKey(*location);
    // Stored before the lookup below, so an operand's own credential replaces an earlier one under
    // the same key and is then the one found. An operand without one leaves the entry alone and
    // picks up what is there.
    if (!std::holds_alternative<NoCredential>(request.credential))
        ctx.sessionCredentials.insert_or_assign(key, request.credential);
    const auto session = ctx.sessionCredentials.find(key);
    request.credential = session != ctx.sessionCredentials.end() ? session->second : RemoteCredential(NoCredential{});

    RemoteFetchResult result;
    try {
        result = await(ctx.env.fetch(request));
    } catch (const RemoteFetchException &e) {
        ctx.error(QStringLiteral("Error: failed to fetch ") + printableLocation(givenOperand) + QStringLiteral(": ") +
                  escapeControlCharacters(e.message()));
        return std::nullopt;
    }

    QString why;
    const auto dir = privateRuntimeDir(&why);
    if (!dir)
        throw std::runtime_error(why.toStdString());
    // Downloads left by runs that were killed outright go before this one adds its own.
    static const int swept = sweepStaleDownloads();
    // The static initialiser runs once in the process, so the sweep comes before the first
    // download and is not repeated for the second operand.
    Q_UNUSED(swept);
    // A new name each try: the file is created exclusively, never reused or followed.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = *dir + QLatin1Char('/') + downloadFileName(name);
        if (createPrivateFile(path, result.bytes, &why)) {
            ctx.downloads.add(path);
            return path;
        }
        // Only a taken name is tried again, up to 100 tries in all. Any other failure ends the
        // loop at once, and its reason in why is thrown.
        if (QFile::exists(path))
            continue;
        break;
    }
    throw std::runtime_error(why.toStdString());
}

enum class PathType { missing, file, folder };
// Follows symbolic links. Any failure of stat counts as missing, such as a folder on the way that
// may not be entered, and everything that is not a folder counts as a file, FIFOs and devices
// included.
PathType pathType(const QString &path) {
    struct stat st {};
    if (::stat(localPath(path).constData(), &st) != 0)
        return PathType::missing;
    return S_ISDIR(st.st_mode) ? PathType::folder : PathType::file;
}

// One file operand: the file is read from the path; the output names it by the name (for a
// downloaded side, the address the user gave rather than the private file it was saved to).
struct CliFile {
    QString path;
    QString name;
    std::optional<QString> language;
};

// Returns whether the two sides are equal, after writing the result to the sink. The file names
// decide between a text comparison and one by hex rows; a side that cannot be read is thrown as an
// error, not returned as a difference.
bool cliCompareFiles(const CliFile &leftFile, const CliFile &rightFile, const QString &format,
                     const DiffOptions &options, OutputSink &sink) {
    const QString &leftPath = leftFile.path, &rightPath = rightFile.path;
    const QString &leftName = leftFile.name, &rightName = rightFile.name;
    // An unreadable file is an error: comparing it as empty could call two unreadable files
    // identical.
    auto unreadable = [&](const QString &path) {
        const QString &name = path == leftPath ? leftName : rightName;
        // A file past what one side may hold is named with its size, not called unreadable.
        struct stat st {};
        // The name is filled in by the last arg() call, so a %1 in a file name is not taken for a
        // placeholder.
        if (::stat(localPath(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kMaxWholeFileBytes)
            return std::runtime_error(QStringLiteral("file too large to compare (%1 bytes, at most %2): %3")
                                          .arg(qint64(st.st_size))
                                          .arg(kMaxWholeFileBytes)
                                          .arg(name)
                                          .toStdString());
        return std::runtime_error(QStringLiteral("cannot read file: %1").arg(name).toStdString());
    };
    // An empty side has no content to tell text from binary: the other side decides.
    auto emptyFile = [](const QString &path) {
        const QFileInfo info(path);
        return info.isFile() && info.size() == 0;
    };
    const bool leftEmpty = emptyFile(leftPath), rightEmpty = emptyFile(rightPath);
    // With an empty a.png against a filled b.txt, the name b.txt alone decides. With two empty or
    // two filled files, both names have to be text names.
    const bool asText = leftEmpty != rightEmpty ? isTextFileName(leftEmpty ? rightPath : leftPath)
                                                : isTextFileName(leftPath) && isTextFileName(rightPath);
    if (asText) {
        // The console's rows are the files' own lines; where the semantic diff gives nothing, Myers
        // stands in, as the algorithm's help says.
        TextComparisonRequest request;
        request.left = TextSideSource{leftPath, {}, {}, leftFile.language};
        request.right = TextSideSource{rightPath, {}, {}, rightFile.language};
        request.options = options;
        request.semanticFallback = DiffAlgorithm::myers;
        request.form = TextRowForm::file;
        // Byte rows are asked for in the unified and summary formats; json goes to the decoded
        // rows at once.
        request.byteRows = format == QLatin1String("json")      ? ByteRowsUse::none
                           : format == QLatin1String("summary") ? ByteRowsUse::summary
                                                                : ByteRowsUse::unified;
        // Holds the request by reference, so the change to byteRows below takes effect on the
        // second call; the job gets its own copy.
        auto compare = [&request] {
            return startJob<TextComparisonResult>(QStringLiteral("console comparison"), JobCancelToken(),
                                                  [request] { return runTextComparison(request); })
                .result()
                .take();
        };
        TextComparisonResult result = compare();
        if (result.byteRows) {
            // A value means that the comparison is finished and written; none sends the same
            // request through the decoded comparison instead.
            if (const auto identical = writeByteTextComparison(*result.byteRows, sink, leftName, rightName))
                return *identical;
            // A mapped file lost pages: its mapping and guard go before the files are read again.
            result = {};
            request.byteRows = ByteRowsUse::none;
            result = compare();
        }
        // Absent lines mean that the side could not be read; the left one is reported when both
        // failed.
        if (!result.left.lines)
            throw unreadable(leftPath);
        if (!result.right.lines)
            throw unreadable(rightPath);
        // The options as given: with the semantic algorithm the rows decide what is equal, even
        // where its stand-in compared them.
        return writeTextComparison(result.rows, leftName, rightName, result.left.bytes, result.right.bytes, format,
                                   options, sink);
    }
    // The right side is read on a pool thread while this one reads the left. result() waits for it
    // before either side is checked, so that read is over when an exception leaves the function.
    QFuture<std::optional<QByteArray>> rightRead = QtConcurrent::run([rightPath] { return readFileBytesOrNull(rightPath); });
    const auto left = readFileBytesOrNull(leftPath);
    const auto right = rightRead.result();
    if (!left)
        throw unreadable(leftPath);
    if (!right)
        throw unreadable(rightPath);
    // Compared and written slice by slice (a multiple of the row width, so the rows are the same
    // as in one pass): the rows of a large pair would take many times the files' own memory.
    const QByteArray l = *left, r = *right;
    // The byte arrays are captured by value, which shares their data rather than copying it. sink
    // is captured by reference, which holds because result() below waits until the job is done.
    const auto compare = [l, r, leftName, rightName, format, &sink] {
        constexpr qsizetype kSlice = qsizetype(1) << 20;
        BinaryResultWriter writer(leftName, rightName, format, sink);
        // Runs to the end of the longer side. Past the end of the shorter one mid() gives an empty
        // array, so the slices that remain have bytes on one side only.
        const qsizetype total = std::max(l.size(), r.size());
        for (qsizetype at = 0; at < total; at += kSlice) {
            QList<HexRowDiff> rows = diffByteRows(l.mid(at, kSlice), r.mid(at, kSlice), 8);
            for (HexRowDiff &row : rows) {
                // Offsets from diffByteRows count from the start of the slice: 16 in the third
                // slice, where at is 2097152, becomes 2097168. A side without an offset in the row
                // stays without one.
                if (row.leftOffset)
                    *row.leftOffset += at;
                if (row.rightOffset)
                    *row.rightOffset += at;
            }
            writer.add(rows);
        }
        writer.finish();
        return writer.identical();
    };
    return startJob<bool>(QStringLiteral("console comparison"), JobCancelToken(), compare).result().take();
}

} // namespace

// Returns 2 for an error, with or without --exit-code; otherwise 0, or 1 for a difference when
// --exit-code is given. The arguments come without the program name, as the first free word has to
// be the command.
int runHeadlessCli(const QStringList &arguments, const HeadlessEnvironment &env) {
    auto err = [&](const QString &text) { env.err(text.toUtf8()); };
    auto usage = [&] { env.out(cliUsageText().toUtf8()); };

    const CliOptionParser parser = defineCliOptions();
    CliArguments options;
    try {
        options = parser.parse(arguments);
    } catch (const CliParseError &e) {
        err(QStringLiteral("Error: ") + e.message() + QStringLiteral("\n\n"));
        usage();
        return 2;
    }
    // Looked at before the command words, so --help works without a command and returns 0 even
    // when the words are wrong.
    if (options.flag(QStringLiteral("help"))) {
        usage();
        return 0;
    }
    const QStringList &words = options.rest();
    const QString hint = QStringLiteral(" Use \"compare\".\n\n");
    if (words.isEmpty()) {
        err(QStringLiteral("Error: no command specified.") + hint);
        usage();
        return 2;
    }
    if (words.first() != QLatin1String("compare")) {
        err(QStringLiteral("Error: unknown command \"") + words.first() + QStringLiteral("\".") + hint);
        usage();
        return 2;
    }
    if (words.size() != 3) {
        // The command itself is one of the words, hence the minus one: "compare a" reports 1.
        err(QStringLiteral("Error: \"compare\" requires exactly two paths, got %1.\n\n").arg(words.size() - 1));
        usage();
        return 2;
    }
    const QString leftOperand = words.at(1);
    const QString rightOperand = words.at(2);

    const QString format = options.value(QStringLiteral("format")).value_or(QStringLiteral("unified"));
    const bool exitCode = options.flag(QStringLiteral("exit-code"));
    // The option parser lets through only the names it lists, which are the algorithms' own names.
    const QString algo = options.value(QStringLiteral("algo")).value_or(enumName(DiffAlgorithm::histogram));
    const DiffAlgorithm algorithm = diffAlgorithmFromName(algo).value_or(DiffAlgorithm::myers);
    DiffOptions diffOptions;
    diffOptions.ignoreCase = options.flag(QStringLiteral("ignore-case"));
    diffOptions.ignoreLineEndings = options.flag(QStringLiteral("ignore-line-endings"));
    diffOptions.ignoreTrailingWhitespace = options.flag(QStringLiteral("ignore-trailing-whitespace"));
    diffOptions.ignoreWhitespace = options.flag(QStringLiteral("ignore-whitespace"));
    diffOptions.algorithm = algorithm;
    diffOptions.detectMoves = true;
    // The sides' languages are those of the operands as given (a downloaded side's private file
    // keeps no name of its own).
    const std::optional<QString> leftLanguage = languageIdForExtension(leftOperand),
                                 rightLanguage = languageIdForExtension(rightOperand);

    // Declared before the context and the sink, so it is destroyed after them: the downloaded
    // files stay until the output is done.
    TemporaryDownloads downloads;
    std::map<QString, RemoteCredential> sessionCredentials;
    QString headerHost;
    for (const QString &operand : {leftOperand, rightOperand}) {
        // Parsed in the same form as in cliFetchRemote, with the password taken out, so both
        // arrive at the same host. The operands are scanned before anything is fetched, and the
        // first http(s) one ends the search.
        const auto location = isRemotePath(operand) ? parseRemoteLocation(splitPathPassword(operand).path) : std::nullopt;
        if (location && std::holds_alternative<HttpLocation>(*location)) {
            headerHost = std::get<HttpLocation>(*location).uri.host();
            break;
        }
    }
    const Context ctx{env,       options,           parseAuthHeaders(options.values(QStringLiteral("auth-header"))),
                      sshCredentialFromOptions(options), headerHost, downloads, sessionCredentials};
    OutputSink sink(env.out);
    bool identical = false;
    try {
        // A downloaded side is named by its address, any password in it masked.
        auto shownName = [](const QString &operand, const QString &path) {
            return isRemotePath(operand) ? maskLocationSecrets(operand) : path;
        };
        const auto leftPath = cliFetchRemote(ctx, leftOperand);
        // cliFetchRemote has already printed the reason. The right side is not fetched when the
        // left one fails.
        if (!leftPath)
            return 2;
        const auto rightPath = cliFetchRemote(ctx, rightOperand);
        if (!rightPath)
            return 2;
        const PathType leftType = pathType(*leftPath);
        if (leftType == PathType::missing) {
            ctx.error(QStringLiteral("Error: path not found: ") + printableLocation(leftOperand));
            return 2;
        }
        const PathType rightType = pathType(*rightPath);
        if (rightType == PathType::missing) {
            ctx.error(QStringLiteral("Error: path not found: ") + printableLocation(rightOperand));
            return 2;
        }
        // A folder holds entries and a file holds bytes: there is nothing to set side by side, and
        // listing the file as an empty folder would report a difference that is not there.
        if ((leftType == PathType::folder) != (rightType == PathType::folder)) {
            const bool leftIsFolder = leftType == PathType::folder;
            ctx.error(QStringLiteral("Error: cannot compare folder %1 with file %2")
                          .arg(leftIsFolder ? leftOperand : rightOperand, leftIsFolder ? rightOperand : leftOperand));
            return 2;
        }
        if (leftType == PathType::folder)
            identical = writeFolderEntries(compareWholeFolderTrees(*leftPath, *rightPath), *leftPath, *rightPath,
                                           format, sink);
        else
            identical = cliCompareFiles({*leftPath, shownName(leftOperand, *leftPath), leftLanguage},
                                        {*rightPath, shownName(rightOperand, *rightPath), rightLanguage}, format,
                                        diffOptions, sink);
        // Flushed first, because a write error may only show once the rest is written; a result
        // that was cut off must not end in exit code 0.
        sink.flush();
        if (sink.failed())
            throw std::runtime_error("cannot write the result to standard output");
    } catch (const std::exception &e) {
        ctx.error(QStringLiteral("Error: ") + printableLocation(QString::fromUtf8(e.what())));
        return 2;
    }
    // Without --exit-code a difference shows in the output only, and 0 means that the comparison
    // ran.
    if (!exitCode)
        return 0;
    return identical ? 0 : 1;
}

int runHeadless(const QStringList &arguments) {
    HeadlessEnvironment env;
    env.out = [](const QByteArray &bytes) {
        // Flushed on each write, so an error such as a full disk is returned for this very call
        // instead of staying hidden in the stdio buffer. An empty array counts as written, since 0
        // equals 0.
        return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) &&
               std::fflush(stdout) == 0;
    };
    env.err = [](const QByteArray &bytes) {
        const bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr) == size_t(bytes.size());
        std::fflush(stderr);
        return ok;
    };
    env.fetch = fetchThroughRemoteLibrary;
    return runHeadlessCli(arguments, env);
}

} // namespace pelidorn

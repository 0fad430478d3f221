#pragma once
// The console command line: `pelidorn --headless compare <left> <right> [options]` compares two
// files, two folders or remote files, prints the result (unified, json or summary) to standard
// output and every error as an "Error: " line to standard error, and answers with the exit code
// (0, or with --exit-code 0 identical / 1 different; 2 for every error).

#include "app/cli_options.h"
#include "app/headless_output.h"
#include "app/text_comparison.h"
#include "remote/remote_fetch.h"
#include "remote/remote_location.h"

#include <QByteArray>
#include <QFuture>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelidorn {

// Runs the command line on the process's standard output and error (the arguments after the
// program name, "--headless" included) and returns the process exit code.
int runHeadless(const QStringList &arguments);

// Where the command line writes and how it fetches remote sides; runHeadless uses the process's
// streams and dispatchFetch (through the loaded remote library). A target answers false when it could not write.
struct HeadlessEnvironment {
    std::function<bool(const QByteArray &)> out;
    std::function<bool(const QByteArray &)> err;
    std::function<QFuture<RemoteFetchResult>(const RemoteFetchRequest &)> fetch;
};
int runHeadlessCli(const QStringList &arguments, const HeadlessEnvironment &environment);

CliOptionParser defineCliOptions();
QString cliUsageText();

// The semantic language of the left path's extension, else of the right path's, else none.
std::optional<QString> languageForPath(const QString &leftPath, const QString &rightPath);

// Credentials built from the options; an option counts as given when present and not empty.
RemoteCredential ftpCredentialFromOptions(const CliArguments &options);
RemoteCredential gcsCredentialFromOptions(const CliArguments &options);
RemoteCredential azureCredentialFromOptions(const CliArguments &options);
RemoteCredential s3CredentialFromOptions(const CliArguments &options);
RemoteCredential sshCredentialFromOptions(const CliArguments &options);
// "Name: value" texts; the name is the text before the first colon (at position 1 or later),
// both trimmed; a later name replaces an earlier one; texts without such a colon are skipped.
// No header at all gives NoCredential.
RemoteCredential parseAuthHeaders(const QStringList &values);

} // namespace pelidorn

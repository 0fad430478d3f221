#pragma once
// Whether a side's path text names a remote location rather than a local file. Remote sides are
// fetched instead of read, never watched locally and never written directly.

#include <QString>

namespace pelidorn {

// True when the trimmed text starts with one of the schemes http, https, scp, s3, az, gs, ftp,
// ftps followed by "://" (any letter case), or has the scp form user@host:path (user without
// "@", white space, "/" or "\"; host a bracketed IPv6 literal or a name without ":", "/", "\" or
// white space). Does not parse further: a remote text may still fail to parse as a location.
bool isRemotePath(const QString &path);

// A remote address written as a folder of a kind that lists folders (scp://, user@host:path,
// s3://, ftp://, ftps://) whose text ends with "/": it opens a folder comparison.
bool namesRemoteFolder(const QString &path);

// The location with its secrets masked, for everything that is shown, logged or stored (titles,
// recent comparisons, path history, workspace files, error lines): the password of
// "scheme://user:password@host" and a bare token of "https://token@host" become "***", and so do
// the values of signed-address query fields (X-Amz-Signature, X-Amz-Security-Token, X-Amz-Credential,
// sig, signature, token, access_token). The session keeps the real text for fetching.
QString maskLocationSecrets(const QString &location);

// maskLocationSecrets, then control characters written as visible escapes, for a name printed on
// one line of output (a line break in a name cannot forge another line).
QString printableLocation(const QString &location);

} // namespace pelidorn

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

} // namespace pelidorn

#include "engine/remote_path.h"

#include <gtest/gtest.h>

using namespace pelidorn;

TEST(RemotePathTest, TellsRemoteLocationsFromLocalPaths) {
    const struct {
        const char *text;
        bool remote;
    } cases[] = {
        {"HTTPS://example.com/a.txt", true},
        {"https://", true}, // remote by its scheme even though it names no host
        {"  ftp://host  ", true},
        {"ftps://u:p@host/x", true},
        {"s3://bucket", true},
        {"az://c/dir/b.txt", true},
        {"gs:///object", true},
        {"scp://host/file", true},
        {"me@host:notes.txt", true},
        {"me@host:", true},
        {"me@[::1]:a.txt", true},
        {"me@[zz]:a.txt", true}, // not an IPv6 literal, but a host name without ":"
        {"", false},
        {"   ", false},
        {"/home/me/a.txt", false},
        {"C:\\Users\\me\\a.txt", false},
        {"C:\\work\\me@host:x", false}, // the user part may not hold a backslash
        {"dir/me@host:x", false},
        {"me@host", false},
        {"@host:x", false},
        {"me@:x", false},
        {"me @host:x", false},
        {"me@host/x:y", false},
        {"sftp://host/x", false},
        {"file:///tmp/a", false},
        {"xhttp://host", false},
        {"http:/host", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isRemotePath(QString::fromUtf8(c.text)), c.remote) << c.text;
    // Only ASCII letters fold: a long s (U+017F) is no "s".
    EXPECT_FALSE(isRemotePath(QString::fromUtf8("\xC5\xBF" "3://bucket/key")));
}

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

TEST(RemotePath, SecretsAreMaskedInWhatIsShownOrStored) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"ftp://alice:hunter2@host/x.txt", "ftp://alice:***@host/x.txt"},
        {"ftps://bob:p@ss:w@host:21/a", "ftps://bob:***@host:21/a"}, // "@" inside the password
        {"https://ghp_token123@example.com/a", "https://***@example.com/a"},
        {"scp://me@host:2222/srv/a.txt", "scp://me@host:2222/srv/a.txt"}, // a user name alone stays
        {"https://host:443/a@b", "https://host:443/a@b"},                // "@" in the path is no user
        {"https://b.s3.amazonaws.com/k?X-Amz-Credential=AK%2F1&X-Amz-Signature=abc&x=1",
         "https://b.s3.amazonaws.com/k?X-Amz-Credential=***&X-Amz-Signature=***&x=1"},
        {"https://acct.blob/c/b?sv=2020&sig=AbC%2F&se=1", "https://acct.blob/c/b?sv=2020&sig=***&se=1"},
        {"https://h/p?token=t&access_token=u#frag", "https://h/p?token=***&access_token=***#frag"},
        {"/home/u/a:b@c.txt", "/home/u/a:b@c.txt"},
        {"me@host:/srv/a.txt", "me@host:/srv/a.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskLocationSecrets(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(printableLocation("/tmp/a\nError: forged"), "/tmp/a\\nError: forged");
}

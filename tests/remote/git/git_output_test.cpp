// The parsers of git's NUL-separated output on the shapes real git output takes less often than
// the repositories of git_commands_test produce.

#include "remote/git/git_output.h"

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {
// Feeds hand-written bytes to the parsers of git output and compares the records they return,
// without running git. Inputs go through z(), which takes the length from the array and so keeps
// the NUL separators inside a literal, dropping only the terminator at its end. A plain conversion
// from a C string would stop at the first NUL.
template <size_t N> QByteArray z(const char (&s)[N]) { return QByteArray(s, int(N) - 1); }
} // namespace

TEST(GitOutput, PorcelainCodesGiveOneStatus) {
    struct Case {
        const char *code;
        const char *status;
    };
    // Every unmerged pair gives U, including AA and DD. Otherwise the first, staged letter wins
    // over the second: AM gives A, and only a blank first column lets the second one through.
    const Case cases[] = {{"??", "?"}, {"UU", "U"}, {"AA", "U"}, {"DD", "U"}, {"AU", "U"}, {"UA", "U"}, {"DU", "U"},
                          {"UD", "U"}, {" M", "M"}, {"M ", "M"}, {"MM", "M"}, {"AM", "A"}, {" D", "D"}, {"R ", "R"}};
    for (const Case &c : cases)
        EXPECT_EQ(gitPorcelainStatus(QChar::fromLatin1(c.code[0]), QChar::fromLatin1(c.code[1])), QString(c.status)) << c.code;
}

TEST(GitOutput, PorcelainRenameTakesItsSourceRecordAndShortEntriesAreSkipped) {
    // A rename is "XY new\0old\0"; an entry of three characters has no path.
    const QByteArray out = z("R  new -> name.txt\0old name.txt\0 M x\0?? \0 M a b \0");
    const QList<GitFileChange> expected{{"R", "new -> name.txt", QString("old name.txt")},
                                        {"M", "x", std::nullopt},
                                        {"M", "a b ", std::nullopt}};
    EXPECT_EQ(parseGitStatusPorcelain(out), expected);
}

TEST(GitOutput, NameStatusCopiesAndATruncatedTail) {
    const QByteArray out = z("C075\0src/a.c\0src/b.c\0M\0x\ty.c\0R100\0only-old");
    // Here the old name comes first, the reverse of the porcelain order. The last record lacks its
    // new name and is dropped.
    const QList<GitFileChange> expected{{"C", "src/b.c", QString("src/a.c")}, {"M", "x\ty.c", std::nullopt}};
    EXPECT_EQ(parseGitNameStatus(out), expected);
}

TEST(GitOutput, LogRecordsKeepTheSubjectWholeAndParseDates) {
    // The literals are split after \x1f because a hex escape takes in every hex digit that
    // follows, such as the A of "A|B".
    const char out[] = "h1\x1fs1\x1f" "A|B\x1f" "a@b\x1f" "2024-03-05T10:20:30+02:00\x1f"
                           "HEAD -> main, tag: v1, origin/main\x1f" "fix | things\x1f and \0"
                           "h2\x1fs2\x1fN\x1f" "e\x1f" "not a date\x1f\x1fsecond\0"
                           "h3\x1fshort\0";
    const QList<GitCommit> log = parseGitLog(z(out));
    // h3 has only two fields, so it is left out instead of being filled with blanks.
    ASSERT_EQ(log.size(), 2);
    // Fields are split only up to the subject, so a separator inside it stays; the space at its
    // end is trimmed.
    EXPECT_EQ(log[0].subject, QString("fix | things\x1f and"));
    EXPECT_EQ(log[0].authorName, "A|B");
    EXPECT_EQ(log[0].refs, (QStringList{"HEAD -> main", "tag: v1", "origin/main"}));
    EXPECT_EQ(log[0].date, QDateTime(QDate(2024, 3, 5), QTime(8, 20, 30), Qt::UTC));
    EXPECT_TRUE(log[1].refs.isEmpty());
    // A date that cannot be read becomes the epoch and does not cost the commit its place.
    EXPECT_EQ(log[1].date.toSecsSinceEpoch(), 0);
}

TEST(GitOutput, DatesWithAndWithoutOffset) {
    EXPECT_EQ(parseGitDate("2024-01-02T03:04:05Z"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // An offset of -05:30 is behind UTC, so 03:04:05 becomes 08:34:05.
    EXPECT_EQ(parseGitDate("2024-01-02T03:04:05-05:30"), QDateTime(QDate(2024, 1, 2), QTime(8, 34, 5), Qt::UTC));
    EXPECT_EQ(parseGitDate("2024-01-02T03:04:05").timeSpec(), Qt::LocalTime);
    EXPECT_EQ(parseGitDate("").toSecsSinceEpoch(), 0);
}

TEST(GitOutput, BranchListSkipsDetachedHeadAndSymbolicRefs) {
    const QByteArray out = z("*\0(HEAD detached at 1a2b3c4)\0\n \0refs/heads/main\0\n \0refs/remotes/origin/HEAD\0"
                             "refs/remotes/origin/main\n \0refs/remotes/origin/main\0\n \0refs/tags/v1\0\n");
    // The star belongs to the detached HEAD, so no branch is current. origin/HEAD is skipped
    // because its third field names a target, and the tag because it is no branch.
    const QList<GitBranch> expected{{"main", false, false}, {"origin/main", true, false}};
    EXPECT_EQ(parseGitBranches(out), expected);
}

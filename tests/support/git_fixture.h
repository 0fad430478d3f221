#pragma once
// Repositories made with the real git for the tests of the Git commands and the Git page: one
// history with branches, a remote-tracking branch from a local bare clone, a rename, a deletion,
// names that git would quote, a subject with "|", and a working tree left in a real conflict
// with an untracked file.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>

namespace pelidorn::test {

inline constexpr const char *gitQuotedName = "dir/new \"quoted\" é.txt";
inline constexpr const char *gitJapaneseName = "日本/ファイル.txt";
inline constexpr const char *gitNewlineName = "line\nbreak.txt";

class GitFixture {
public:
    // The fixture's own git, with a private HOME and no system configuration, so the user's
    // settings change nothing.
    QByteArray git(const QStringList &args, const QString &folder, const QByteArray &date = "2024-03-05T10:20:30+02:00") const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_home.path());
        env.insert("GIT_CONFIG_NOSYSTEM", "1");
        env.insert("GIT_AUTHOR_NAME", "Ada Lovelace");
        env.insert("GIT_AUTHOR_EMAIL", "ada@example.org");
        env.insert("GIT_COMMITTER_NAME", "Ada Lovelace");
        env.insert("GIT_COMMITTER_EMAIL", "ada@example.org");
        env.insert("GIT_AUTHOR_DATE", QString::fromUtf8(date));
        env.insert("GIT_COMMITTER_DATE", QString::fromUtf8(date));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder);
        p.start("git", args);
        p.closeWriteChannel();
        p.waitForFinished(-1);
        if (p.exitStatus() != QProcess::NormalExit)
            throw std::runtime_error("git crashed");
        m_lastExit = p.exitCode();
        return p.readAllStandardOutput();
    }
    int lastExit() const { return m_lastExit; }

    static void write(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write " + path.toStdString());
        f.write(bytes);
    }

    QString root() const { return m_work.path(); }
    QString repo() const { return m_work.path() + "/my repo"; }
    QString home() const { return m_home.path(); }

    // The history:
    //   root commit "root | first": a.txt, del.txt, "dir/old name.txt"
    //   main, "second | with pipe" (body with an empty line and a "|"): a.txt changed, del.txt
    //     deleted, "dir/old name.txt" renamed to gitQuotedName, gitJapaneseName and
    //     gitNewlineName added
    //   feature (from the root): a.txt changed otherwise, "feature work"
    //   origin: a bare clone, fetched back as origin/main and origin/feature, origin/HEAD set
    //   working tree: main merging feature, a.txt in conflict; "new file.txt" untracked.
    void buildHistory() {
        QDir().mkpath(repo());
        git({"init", "-q", "-b", "main"}, repo());
        write(repo() + "/a.txt", "one\ntwo\nthree\n");
        write(repo() + "/del.txt", "to be deleted\n");
        write(repo() + "/dir/old name.txt", "moved content line 1\nmoved content line 2\nmoved content line 3\n");
        git({"add", "-A"}, repo());
        git({"commit", "-q", "-m", "root | first"}, repo(), "2024-01-01T00:00:00+00:00");
        rootHash = QString::fromUtf8(git({"rev-parse", "HEAD"}, repo()).trimmed());
        git({"branch", "feature"}, repo());

        write(repo() + "/a.txt", "one\nTWO main\nthree\n");
        QFile::remove(repo() + "/del.txt");
        QDir().mkpath(repo() + "/dir");
        QFile::rename(repo() + "/dir/old name.txt", repo() + "/" + QString::fromUtf8(gitQuotedName));
        write(repo() + "/" + QString::fromUtf8(gitJapaneseName), "こんにちは\n");
        write(repo() + "/" + QString::fromUtf8(gitNewlineName), "newline name\n");
        git({"add", "-A"}, repo());
        git({"commit", "-q", "-m", "second | with pipe\n\nbody line 1\n\nbody | line 2\n"}, repo());
        secondHash = QString::fromUtf8(git({"rev-parse", "HEAD"}, repo()).trimmed());

        git({"checkout", "-q", "feature"}, repo());
        write(repo() + "/a.txt", "one\nTWO feature\nthree\n");
        git({"commit", "-q", "-am", "feature work"}, repo(), "2024-02-01T00:00:00+00:00");
        git({"checkout", "-q", "main"}, repo());

        git({"clone", "-q", "--bare", repo(), root() + "/origin.git"}, root());
        git({"remote", "add", "origin", root() + "/origin.git"}, repo());
        git({"fetch", "-q", "origin"}, repo());
        git({"remote", "set-head", "origin", "main"}, repo());

        git({"merge", "-q", "feature"}, repo()); // exits 1: a.txt conflicts
        write(repo() + "/new file.txt", "untracked\n");
    }

    QString rootHash, secondHash;

private:
    QTemporaryDir m_work, m_home;
    mutable int m_lastExit = 0;
};

} // namespace pelidorn::test

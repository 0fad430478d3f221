/*
 * Turns the raw bytes of git commands into commits, branches and file changes, without running
 * anything itself. Output is first cut into NUL-ended records, or into lines for branches, and
 * then into fields whose order must match the format strings in the header. Text is decoded as
 * UTF-8 only after the cutting, so separators are found in the bytes as git wrote them. Incomplete
 * records are skipped or end the parse, so a caller gets fewer entries rather than an error.
 */
#include "remote/git/git_output.h"

#include <QTimeZone>

namespace pelidorn {

namespace {

constexpr char unitSeparator = '\x1f';

// The NUL-ended records of an output; a last record without its NUL still counts.
QList<QByteArray> nulRecords(const QByteArray &output) {
    // "a\0b\0" splits into "a", "b" and an empty tail, which is dropped; empty output likewise
    // ends as no records. Only one empty tail goes, so empty records further in reach the parsers.
    QList<QByteArray> records = output.split('\0');
    if (!records.isEmpty() && records.last().isEmpty())
        records.removeLast();
    return records;
}

// Splits at the first (count - 1) separators; the last field takes the rest whole.
QList<QByteArray> leadingFields(const QByteArray &record, int count) {
    QList<QByteArray> fields;
    int from = 0;
    // With count 7 at most six separators are used, so a 0x1f inside the subject stays part of it.
    // A record with fewer separators gives fewer fields, which the callers check by size.
    while (fields.size() < count - 1) {
        const int at = record.indexOf(unitSeparator, from);
        if (at < 0)
            break;
        fields.append(record.mid(from, at - from));
        from = at + 1;
    }
    fields.append(record.mid(from));
    return fields;
}

QString text(const QByteArray &bytes) { return QString::fromUtf8(bytes); }

// The indexes follow the field order of gitLogFormat, not the member order of GitCommit: a change
// to the format has to be made here too. Both the log and the details go through this function, as
// their first seven fields agree.
std::optional<GitCommit> commitOf(const QList<QByteArray> &f) {
    if (f.size() < 7)
        return std::nullopt;
    GitCommit c;
    c.hash = text(f[0]).trimmed();
    c.shortHash = text(f[1]).trimmed();
    c.authorName = text(f[2]).trimmed();
    c.authorEmail = text(f[3]).trimmed();
    c.date = parseGitDate(text(f[4]).trimmed());
    c.refs = parseGitRefNames(text(f[5]).trimmed());
    c.subject = text(f[6]).trimmed();
    if (c.hash.isEmpty())
        return std::nullopt;
    return c;
}

} // namespace

QStringList parseGitRefNames(const QString &text) {
    QStringList names;
    if (text.isEmpty())
        return names;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QString name = piece.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

QDateTime parseGitDate(const QString &text) {
    const QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!parsed.isValid())
        return QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    // A text with an offset is converted, so 10:00+02:00 becomes 08:00 UTC; one without an offset
    // is parsed as local time and stays so.
    return parsed.timeSpec() == Qt::LocalTime ? parsed : parsed.toUTC();
}

QList<GitCommit> parseGitLog(const QByteArray &output) {
    QList<GitCommit> commits;
    for (const QByteArray &record : nulRecords(output)) {
        if (auto c = commitOf(leadingFields(record, 7)))
            commits.append(*c);
    }
    return commits;
}

std::optional<GitCommitDetails> parseGitCommitDetails(const QByteArray &output) {
    const QList<QByteArray> records = nulRecords(output);
    if (records.isEmpty())
        return std::nullopt;
    // Eight fields here against seven in the log: the body follows the subject, and as the last
    // field it keeps its line breaks.
    const QList<QByteArray> fields = leadingFields(records.first(), 8);
    if (fields.size() < 7)
        return std::nullopt;
    const auto commit = commitOf(fields.mid(0, 7));
    if (!commit)
        return std::nullopt;
    GitCommitDetails details{*commit, {}};
    if (fields.size() >= 8) {
        for (const QString &line : text(fields[7]).split(QLatin1Char('\n'))) {
            if (!line.isEmpty())
                details.bodyLines.append(line);
        }
    }
    return details;
}

QList<GitBranch> parseGitBranches(const QByteArray &output) {
    QList<GitBranch> branches;
    // Lines can be the records here because a ref name cannot hold a line break. The empty piece
    // after the last one has a single field and falls to the size check.
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> f = line.split('\0');
        if (f.size() < 3 || !f[2].isEmpty())
            continue; // short, or a symbolic ref such as origin/HEAD
        const QString ref = text(f[1]);
        static const QString heads = QStringLiteral("refs/heads/");
        static const QString remotes = QStringLiteral("refs/remotes/");
        GitBranch b;
        // git prints "*" for the checked-out branch and a blank for the others.
        b.isCurrent = f[0].trimmed() == "*";
        if (ref.startsWith(heads)) {
            b.name = ref.mid(heads.size());
        } else if (ref.startsWith(remotes)) {
            b.name = ref.mid(remotes.size());
            b.isRemote = true;
        } else {
            continue; // the detached-HEAD entry and anything that is no branch
        }
        if (!b.name.isEmpty())
            branches.append(b);
    }
    return branches;
}

QList<GitFileChange> parseGitNameStatus(const QByteArray &output) {
    QList<GitFileChange> changes;
    const QList<QByteArray> f = nulRecords(output);
    // The step is left out of the loop head because an entry takes two or three records. For
    // "R087\0old\0new\0M\0a\0" the index goes 0, 3, 5.
    for (int i = 0; i < f.size();) {
        const QString status = text(f[i]).trimmed();
        if (status.isEmpty()) {
            ++i;
            continue;
        }
        const bool twoPaths = status.startsWith(QLatin1Char('R')) || status.startsWith(QLatin1Char('C'));
        const int need = twoPaths ? 3 : 2;
        // An entry cut off at the end is dropped rather than read past the list.
        if (i + need > f.size())
            break;
        GitFileChange c;
        // The similarity score goes: "R087" becomes "R".
        c.status = status.left(1);
        if (twoPaths) {
            c.oldPath = text(f[i + 1]);
            c.path = text(f[i + 2]);
        } else {
            c.path = text(f[i + 1]);
        }
        changes.append(c);
        i += need;
    }
    return changes;
}

QString gitPorcelainStatus(QChar x, QChar y) {
    if (x == QLatin1Char('?') && y == QLatin1Char('?'))
        return QStringLiteral("?");
    // The unmerged codes are tested before the single columns, otherwise "AA" would show as a
    // plain "A" and "DU" as "D".
    static const QStringList unmerged{"UU", "AA", "DD", "AU", "UA", "DU", "UD"};
    if (unmerged.contains(QString(x) + y))
        return QStringLiteral("U");
    // The index column wins over the work tree column: "MD" gives "M", while " D" has a blank
    // index column and gives "D".
    if (x != QLatin1Char(' ') && x != QLatin1Char('?'))
        return QString(x);
    return QString(y);
}

QList<GitFileChange> parseGitStatusPorcelain(const QByteArray &output) {
    QList<GitFileChange> changes;
    const QList<QByteArray> f = nulRecords(output);
    for (int i = 0; i < f.size(); ++i) {
        const QByteArray &entry = f[i];
        // The shortest entry is two status letters, a blank and a one-character path.
        if (entry.size() < 4)
            continue;
        GitFileChange c;
        c.status = gitPorcelainStatus(QChar::fromLatin1(entry[0]), QChar::fromLatin1(entry[1]));
        c.path = text(entry.mid(3));
        // A rename or copy (in the index or, with rename detection in the work tree, in either
        // column) is followed by its source path as a record of its own.
        const bool renamed = entry[0] == 'R' || entry[0] == 'C' || entry[1] == 'R' || entry[1] == 'C';
        // The new path comes first here and the old one second, the reverse of the name-status
        // form. The extra step past the old path keeps it from being read as an entry with a
        // status of its own.
        if (renamed && i + 1 < f.size()) {
            c.oldPath = text(f[i + 1]);
            ++i;
        }
        changes.append(c);
    }
    return changes;
}

} // namespace pelidorn

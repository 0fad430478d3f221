/*
 * Answers from a path's name what language a file is in and whether it counts as text, going to
 * the file itself only when the name leaves that open. The lookups share tables built on first use
 * and unchanged afterwards, all keyed in lower case, so each query lowers its text before
 * searching. The language table and the text lists are separate: "notes.txt" is text yet has no
 * language id.
 */
#include "engine/file_language.h"

#include "engine/text_decoding.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace pelidorn {

namespace {

// The rows are written by language for easy editing and turned round here, so a lookup by
// extension is one hash search. The initialisation of a function-local static is thread-safe, and
// the returned reference stays valid between calls.
const QHash<QString, QString> &languageByExtension() {
    static const QHash<QString, QString> table = [] {
        const std::pair<const char *, const char *> rows[] = {
            {"dart", "dart"},
            {"javascript", "js mjs cjs jsx"},
            {"typescript", "ts tsx"},
            {"python", "py pyw"},
            {"java", "java"},
            {"c", "c h"},
            {"cpp", "cpp cc cxx hpp hxx"},
            {"go", "go"},
            {"rust", "rs"},
            {"ruby", "rb"},
            {"php", "php"},
            {"swift", "swift"},
            {"kotlin", "kt kts"},
            {"csharp", "cs"},
            {"html", "html htm"},
            {"xml", "xml svg plist"},
            {"css", "css"},
            {"scss", "scss"},
            {"less", "less"},
            {"json", "json"},
            {"yaml", "yaml yml"},
            {"ini", "toml"},
            {"bash", "sh bash zsh"},
            {"powershell", "ps1"},
            {"sql", "sql"},
            {"markdown", "md markdown"},
            {"r", "r"},
            {"scala", "scala"},
            {"lua", "lua"},
            {"vim", "vim"},
            {"dockerfile", "dockerfile"},
            {"groovy", "gradle groovy"},
            {"elixir", "ex exs"},
            {"haskell", "hs"},
            {"fsharp", "fs fsx"},
            {"clojure", "clj"},
            {"erlang", "erl"},
            {"hcl", "tf"},
        };
        QHash<QString, QString> t;
        // Each extension becomes its own key: the "c" row yields "c" and "h", both mapped to "c".
        // Insert replaces an existing key, so an extension listed in two rows would take the later
        // row's id.
        for (const auto &[id, extensions] : rows)
            for (const QString &ext : QString::fromLatin1(extensions).split(QLatin1Char(' ')))
                t.insert(ext, QString::fromLatin1(id));
        return t;
    }();
    return table;
}

// Names that are text although they carry no extension to say so.
const QSet<QString> &textFileNames() {
    static const QSet<QString> set{
        QStringLiteral("dockerfile"), QStringLiteral("makefile"), QStringLiteral("rakefile"),
        QStringLiteral("procfile"),   QStringLiteral("gemfile"),  QStringLiteral("podfile"),
    };
    return set;
}

// Every extension of a language with a semantic front end is text ("pyw" included), so the
// headless compare can read such files by their declarations.
const QSet<QString> &textExtensions() {
    // Entries must be lower case, without a dot and parted by exactly one space, since split keeps
    // empty parts. Names such as "gitignore" belong here because the leading dot of ".gitignore"
    // counts as the extension's dot.
    static const QSet<QString> set = [] {
        const char *list =
            "txt md markdown rst adoc dart py pyw js ts jsx tsx mjs cjs java kt kts scala groovy gradle c cpp cc "
            "cxx h hpp hxx cs fs fsx vb go rs swift rb php pl pm lua r m jl ex exs erl hrl hs lhs html htm "
            "xhtml xml svg xsl xslt css scss sass less styl json jsonc json5 yaml yml toml ini cfg conf config "
            "properties env sh bash zsh fish bat cmd ps1 sql graphql gql log csv tsv gitignore gitattributes "
            "editorconfig eslintrc prettierrc babelrc npmrc nvmrc dockerfile makefile rakefile procfile tf "
            "tfvars hcl proto thrift avsc";
        QSet<QString> s;
        for (const QString &ext : QString::fromLatin1(list).split(QLatin1Char(' ')))
            s.insert(ext);
        return s;
    }();
    return set;
}

} // namespace

std::optional<QString> languageIdForExtension(const QString &path) {
    // The search covers folders too: "/src.d/readme" yields "d/readme", which matches no key, so
    // the result is still none.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    const auto &table = languageByExtension();
    const auto it = table.constFind(path.mid(dot + 1).toLower());
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

namespace {
// Kinds with their own views: never read as text, whatever their bytes look like.
const QSet<QString> &nonTextExtensions() {
    static const QSet<QString> set{QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("gif"),  QStringLiteral("bmp"), QStringLiteral("webp"),
                                   QStringLiteral("ico"),  QStringLiteral("tiff"), QStringLiteral("tif"),
                                   QStringLiteral("pdf"),  QStringLiteral("docx")};
    return set;
}
} // namespace

std::optional<bool> isTextByFileName(const QString &path) {
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and keeps the whole path.
    const QString base = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toLower();
    if (textFileNames().contains(base))
        return true;
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    // An unlisted extension such as "po" gives false here, whereas isTextFileName goes on to the
    // content.
    return textExtensions().contains(base.mid(dot + 1));
}

bool isTextFileName(const QString &path) {
    // The lowered base serves the list lookups only; content checks take the original path,
    // because on a case-sensitive file system the lowered name could be another file.
    const QString base = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toLower();
    if (textFileNames().contains(base))
        return true;
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return looksLikeTextFile(path);
    // Only the last part counts: "app.min.js" gives "js".
    const QString extension = base.mid(dot + 1);
    if (textExtensions().contains(extension))
        return true;
    if (nonTextExtensions().contains(extension))
        return false;
    // An extension no list decides (".in", ".1", ".po", ".service", ...): the content decides, as
    // for a name without one. An empty file has no content to tell, so it stays binary.
    return QFileInfo(path).size() > 0 && looksLikeTextFile(path);
}

} // namespace pelidorn

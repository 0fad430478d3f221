/*
 * Colours the lines of one side with a KSyntaxHighlighting grammar and returns runs of equal
 * colour for each line. The language id selects a grammar name, the grammar comes from a
 * repository held per thread, and a collector turns the library's format callbacks into spans.
 * Text styles reach their colour through a highlight class, a lookup made once per job. The state
 * that one line ends in is the start of the next, so lines have to be processed in order from the
 * first.
 */
#include "ui/text/syntax_colouring.h"

#include "engine/cancel_token.h"
#include "engine/logging.h"

#include <KSyntaxHighlighting/AbstractHighlighter>
#include <KSyntaxHighlighting/Definition>
#include <KSyntaxHighlighting/Format>
#include <KSyntaxHighlighting/Repository>
#include <KSyntaxHighlighting/State>
#include <KSyntaxHighlighting/Theme>

#include <QHash>
#include <QtConcurrent>

#include <exception>
#include <memory>

namespace pelidorn {

namespace {

namespace KSH = KSyntaxHighlighting;

// One row of the colour table; both colours are opaque 0xAARRGGBB values.
struct ClassColour {
    const char *name;
    QRgb dark;
    QRgb light;
};

// Names must match in full: "title.function_" needs its own row and does not fall back to "title".
constexpr ClassColour kClassColours[] = {
    {"keyword", 0xFFFF7B72, 0xFFCF222E},        {"built_in", 0xFFFF7B72, 0xFFCF222E},
    {"literal", 0xFF79C0FF, 0xFF0550AE},        {"number", 0xFF79C0FF, 0xFF0550AE},
    {"string", 0xFFA5D6FF, 0xFF0A3069},         {"comment", 0xFF8B949E, 0xFF57606A},
    {"doctag", 0xFF8B949E, 0xFF57606A},         {"type", 0xFFFFA657, 0xFF953800},
    {"title", 0xFFD2A8FF, 0xFF8250DF},          {"title.class_", 0xFFFFA657, 0xFF953800},
    {"title.function_", 0xFFD2A8FF, 0xFF8250DF}, {"attr", 0xFF79C0FF, 0xFF0550AE},
    {"attribute", 0xFF79C0FF, 0xFF0550AE},      {"params", 0xFFE8E9F0, 0xFF24292F},
    {"meta", 0xFF8B949E, 0xFF57606A},           {"variable", 0xFFFFA657, 0xFF953800},
    {"tag", 0xFF7EE787, 0xFF116329},            {"name", 0xFF7EE787, 0xFF116329},
    {"regexp", 0xFFA5D6FF, 0xFF0A3069},         {"selector-tag", 0xFFFF7B72, 0xFFCF222E},
    {"selector-id", 0xFFD2A8FF, 0xFF8250DF},    {"selector-class", 0xFFFFA657, 0xFF953800},
    {"subst", 0xFFE8E9F0, 0xFF24292F},          {"section", 0xFF79C0FF, 0xFF0550AE},
    {"bullet", 0xFF79C0FF, 0xFF0550AE},         {"emphasis", 0xFFE8E9F0, 0xFF24292F},
    {"strong", 0xFFE8E9F0, 0xFF24292F},         {"formula", 0xFFA5D6FF, 0xFF0A3069},
    {"link", 0xFF79C0FF, 0xFF0550AE},           {"quote", 0xFF8B949E, 0xFF57606A},
    {"deletion", 0xFFFF7B72, 0xFFCF222E},       {"addition", 0xFF7EE787, 0xFF116329},
};

// The library's grammar for each language id; ids whose grammar a system lacks stay uncoloured.
constexpr std::pair<const char *, const char *> kGrammars[] = {
    {"dart", "Dart"},
    {"javascript", "JavaScript"},
    {"typescript", "TypeScript"},
    {"python", "Python"},
    {"java", "Java"},
    {"c", "C"},
    {"cpp", "C++"},
    {"go", "Go"},
    {"rust", "Rust"},
    {"ruby", "Ruby"},
    {"php", "PHP/PHP"},
    {"swift", "Swift"},
    {"kotlin", "Kotlin"},
    {"csharp", "C#"},
    {"html", "HTML"},
    {"xml", "XML"},
    {"css", "CSS"},
    {"scss", "SCSS"},
    {"less", "LESSCSS"},
    {"json", "JSON"},
    {"yaml", "YAML"},
    {"ini", "INI Files"},
    {"bash", "Bash"},
    {"powershell", "PowerShell"},
    {"sql", "SQL"},
    {"markdown", "Markdown"},
    {"r", "R Script"},
    {"scala", "Scala"},
    {"lua", "Lua"},
    {"vim", "vimscript"},
    {"dockerfile", "Dockerfile"},
    {"groovy", "Groovy"},
    {"elixir", "Elixir"},
    {"haskell", "Haskell"},
    {"fsharp", "FSharp"},
    {"clojure", "Clojure"},
    {"erlang", "Erlang"},
    {"hcl", "HCL"},
};

// The highlight class each of the library's text styles stands for (none: the row's text colour).
const char *classOfStyle(KSH::Theme::TextStyle style) {
    using S = KSH::Theme;
    switch (style) {
    case S::Keyword:
    case S::ControlFlow:
        return "keyword";
    case S::BuiltIn:
    case S::Extension:
        return "built_in";
    case S::Function:
        return "title.function_";
    case S::Variable:
        return "variable";
    case S::Preprocessor:
    case S::Import:
    case S::Annotation:
        return "meta";
    case S::Attribute:
        return "attr";
    case S::Char:
    case S::String:
    case S::VerbatimString:
    case S::SpecialChar:
        return "string";
    case S::SpecialString:
        return "regexp";
    case S::DataType:
        return "type";
    case S::DecVal:
    case S::BaseN:
    case S::Float:
        return "number";
    case S::Constant:
        return "literal";
    case S::Comment:
    case S::RegionMarker:
    case S::Information:
    case S::Warning:
    case S::Alert:
        return "comment";
    case S::Documentation:
    case S::CommentVar:
        return "doctag";
    // Normal, Operator and other styles without a case above get no colour of their own.
    default:
        return nullptr;
    }
}

// Collects the spans of one line from the formats the grammar applies.
class SpanCollector : public KSH::AbstractHighlighter {
public:
    // Resolves the colour of each style up front, so that a token costs an array access instead of
    // string comparisons. The loop relies on Others being the last style of the enumeration.
    explicit SpanCollector(bool dark) {
        for (int s = 0; s <= int(KSH::Theme::Others); ++s) {
            const char *cls = classOfStyle(KSH::Theme::TextStyle(s));
            m_colours[s] = cls ? highlightColour(QString::fromLatin1(cls), dark) : std::nullopt;
        }
    }

    // Fills out with spans whose lengths add up to the length of the text, and returns the state
    // for the next line. The grammar calls applyFormat during highlightLine, so m_out is set only
    // for the length of this call. If the last format of a 10-character line ends at 7, a plain
    // span of 3 closes it. An empty line gets no spans.
    KSH::State line(const QString &text, const KSH::State &state, LineSpans &out) {
        m_out = &out;
        m_pos = 0;
        const KSH::State next = highlightLine(QStringView(text), state);
        if (m_pos < text.size())
            push(int(text.size()) - m_pos, std::nullopt);
        m_out = nullptr;
        return next;
    }

protected:
    // Keeps the spans gapless and free of overlap: a format that starts before m_pos is dropped,
    // and a gap before it becomes plain text. With m_pos at 4, a format at offset 6 of length 3
    // pushes a plain span of 2, then a coloured one of 3, and moves m_pos to 9.
    void applyFormat(int offset, int length, const KSH::Format &format) override {
        if (length <= 0 || offset < m_pos)
            return;
        if (offset > m_pos)
            push(offset - m_pos, std::nullopt);
        const int style = int(format.textStyle());
        push(length, style >= 0 && style <= int(KSH::Theme::Others) ? m_colours[style] : std::nullopt);
        m_pos = offset + length;
    }

private:
    // Neighbours of the same colour grow into one span, even when they came from different styles:
    // a Keyword followed directly by a ControlFlow token is a single run.
    void push(int length, std::optional<QRgb> colour) {
        if (!m_out->empty() && m_out->back().colour == colour)
            m_out->back().length += length;
        else
            m_out->push_back(SyntaxSpan{length, colour});
    }
    // Indexed by style; the extra element makes Others itself a valid index.
    std::optional<QRgb> m_colours[int(KSH::Theme::Others) + 1];
    LineSpans *m_out = nullptr;
    int m_pos = 0;
};

// The grammars are read once per worker thread; a repository is not shared between threads.
KSH::Repository &threadRepository() {
    thread_local std::unique_ptr<KSH::Repository> repository = std::make_unique<KSH::Repository>();
    return *repository;
}

} // namespace

std::optional<QRgb> highlightColour(const QString &className, bool dark) {
    for (const ClassColour &c : kClassColours)
        if (className == QLatin1String(c.name))
            return dark ? c.dark : c.light;
    return std::nullopt;
}

std::optional<QString> grammarNameFor(const QString &languageId) {
    for (const auto &[id, name] : kGrammars)
        if (languageId == QLatin1String(id))
            return QString::fromLatin1(name);
    return std::nullopt;
}

SideSpans highlightLines(const QStringList &lines, const QString &languageId, bool dark) {
    if (lines.isEmpty())
        return nullptr;
    const std::optional<QString> grammar = grammarNameFor(languageId);
    if (!grammar)
        return nullptr;
    try {
        const KSH::Definition definition = threadRepository().definitionForName(*grammar);
        // The table may name a grammar that the installed library does not have.
        if (!definition.isValid())
            return nullptr;
        SpanCollector collector(dark);
        collector.setDefinition(definition);
        // Sized before the loop, so each line writes to its own slot and the result has exactly
        // one entry per input line.
        auto out = std::make_shared<std::vector<LineSpans>>(size_t(lines.size()));
        KSH::State state;
        for (int i = 0; i < lines.size(); ++i) {
            if (i % 256 == 0)
                pollCancellation(); // a closed or superseded page stops colouring its sides
            state = collector.line(lines[i], state, (*out)[size_t(i)]);
        }
        return out;
    } catch (const std::exception &e) {
        // A failing grammar leaves the side uncoloured rather than failing the comparison.
        logWarning(QStringLiteral("Syntax colouring failed"), QString::fromUtf8(e.what()));
        return nullptr;
    }
}

QFuture<SideSpans> highlightInBackground(const HighlightRequest &request) {
    // The request is captured by value, so the job has its own input however long the caller's
    // object lives.
    return QtConcurrent::run([request] { return highlightLines(request.lines, request.language, request.dark); });
}

} // namespace pelidorn

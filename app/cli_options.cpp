#include "app/cli_options.h"
#include "engine/local_names.h"

#include <algorithm>
#include <cstring>

namespace pelidorn {

CliParseError::CliParseError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}

std::optional<QString> CliArguments::value(const QString &name) const {
    if (const auto it = m_single.constFind(name); it != m_single.constEnd())
        return *it;
    if (const auto it = m_defaults.constFind(name); it != m_defaults.constEnd())
        return *it;
    return std::nullopt;
}

void CliOptionParser::addOption(const CliOption &option) { m_options.append(option); }

const CliOption *CliOptionParser::findByName(const QString &name) const {
    for (const CliOption &o : m_options)
        if (o.name == name)
            return &o;
    return nullptr;
}

const CliOption *CliOptionParser::findByAbbreviation(const QString &abbreviation) const {
    for (const CliOption &o : m_options)
        if (!o.abbreviation.isEmpty() && o.abbreviation == abbreviation)
            return &o;
    return nullptr;
}

namespace {
QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

void store(const CliOption &option, const QString &value, QMap<QString, QString> &single,
           QMap<QString, QStringList> &multi) {
    if (!option.allowed.isEmpty()) {
        const bool ok = std::any_of(option.allowed.begin(), option.allowed.end(),
                                    [&](const CliAllowedValue &a) { return a.value == value; });
        if (!ok)
            throw CliParseError(quoted(value) + QStringLiteral(" is not an allowed value for option ") +
                                quoted(QStringLiteral("--") + option.name) + QLatin1Char('.'));
    }
    // Repeated values are kept whole: a header value such as "Accept: a, b" must not be cut at
    // its commas.
    if (option.kind == CliOption::Kind::multiple)
        multi[option.name].append(value);
    else
        single[option.name] = value;
}
} // namespace

CliArguments CliOptionParser::parse(const QStringList &arguments) const {
    CliArguments out;
    for (const CliOption &o : m_options)
        if (o.defaultsTo && o.kind == CliOption::Kind::single)
            out.m_defaults.insert(o.name, *o.defaultsTo);

    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--")) {
            out.m_rest += arguments.mid(i + 1);
            break;
        }
        const CliOption *option = nullptr;
        std::optional<QString> inlineValue;
        QString written; // the option as the error texts name it
        if (arg.startsWith(QLatin1String("--"))) {
            const QString body = arg.mid(2);
            const int eq = body.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? body : body.left(eq);
            if (eq >= 0)
                inlineValue = body.mid(eq + 1);
            option = findByName(name);
            if (!option)
                throw CliParseError(QStringLiteral("Could not find an option named ") +
                                    quoted(QStringLiteral("--") + name) + QLatin1Char('.'));
            written = QStringLiteral("--") + name;
        } else if (arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
            option = arg.size() == 2 ? findByAbbreviation(arg.mid(1)) : nullptr;
            if (!option)
                throw CliParseError(QStringLiteral("Could not find an option or flag ") + quoted(arg) +
                                    QLatin1Char('.'));
            written = arg;
        } else {
            out.m_rest.append(arg);
            continue;
        }

        if (option->kind == CliOption::Kind::flag) {
            if (inlineValue)
                throw CliParseError(QStringLiteral("Flag ") + quoted(written) +
                                    QStringLiteral(" does not take a value."));
            if (!out.m_flags.contains(option->name))
                out.m_flags.append(option->name);
            continue;
        }
        QString value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < arguments.size()) {
            value = arguments.at(++i);
        } else {
            throw CliParseError(QStringLiteral("Missing argument for ") + quoted(written) + QLatin1Char('.'));
        }
        store(*option, value, out.m_single, out.m_multi);
    }
    for (const CliOption &o : m_options) {
        if (o.environmentVariable.isEmpty() || out.m_single.contains(o.name) || out.m_multi.contains(o.name))
            continue;
        const QString fromEnvironment = fromLocalBytes(qgetenv(o.environmentVariable.toLatin1().constData()));
        if (fromEnvironment.isEmpty())
            continue;
        if (o.kind == CliOption::Kind::multiple) {
            for (const QString &line : fromEnvironment.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                store(o, line, out.m_single, out.m_multi);
        } else if (o.kind == CliOption::Kind::single) {
            store(o, fromEnvironment, out.m_single, out.m_multi);
        }
    }
    return out;
}

QString CliOptionParser::usage() const {
    // Left column: "-a, --name=<value>" or "    --name=<value>".
    auto leftOf = [](const CliOption &o) {
        QString s = o.abbreviation.isEmpty() ? QStringLiteral("    ") : QLatin1Char('-') + o.abbreviation + QStringLiteral(", ");
        s += QStringLiteral("--") + o.name;
        if (o.kind != CliOption::Kind::flag && !o.valueHelp.isEmpty())
            s += QStringLiteral("=<") + o.valueHelp + QLatin1Char('>');
        return s;
    };
    int column = 0;
    for (const CliOption &o : m_options)
        if (!o.hidden)
            column = std::max(column, int(leftOf(o).size()));
    column += 4; // two spaces of indent, two of gap
    const QString helpIndent(column, QLatin1Char(' '));

    QString text;
    for (const CliOption &o : m_options) {
        if (o.hidden)
            continue;
        const QString left = QStringLiteral("  ") + leftOf(o);
        QStringList helpLines = o.help.split(QLatin1Char('\n'));
        if (!o.environmentVariable.isEmpty())
            helpLines << QStringLiteral("Or set $%1 (preferred: the process list shows arguments, not this).")
                             .arg(o.environmentVariable);
        text += left.leftJustified(column, QLatin1Char(' ')) + helpLines.first() + QLatin1Char('\n');
        for (int k = 1; k < helpLines.size(); ++k)
            text += helpIndent + helpLines.at(k) + QLatin1Char('\n');
        int valueWidth = 0;
        for (const CliAllowedValue &a : o.allowed)
            valueWidth = std::max(valueWidth, int(a.value.size()));
        for (const CliAllowedValue &a : o.allowed) {
            QString line = helpIndent + QStringLiteral("  ") + a.value;
            if (!a.help.isEmpty())
                line = line.leftJustified(column + 2 + valueWidth + 3, QLatin1Char(' ')) + a.help;
            text += line + QLatin1Char('\n');
        }
    }
    return text;
}

namespace {

void blank(char *from, char *to) {
    for (char *p = from; p < to; ++p)
        *p = '*';
}

// The password of "scheme://user:password@host/...", if the argument holds one.
void wipeAddressPassword(char *arg) {
    char *authority = std::strstr(arg, "://");
    if (!authority)
        return;
    authority += 3;
    char *end = authority + std::strcspn(authority, "/?#");
    char *at = nullptr;
    for (char *p = authority; p < end; ++p)
        if (*p == '@')
            at = p; // the last "@" ends the user part, as the address parser reads it
    if (!at)
        return;
    char *colon = static_cast<char *>(std::memchr(authority, ':', size_t(at - authority)));
    if (colon)
        blank(colon + 1, at);
}

} // namespace

void wipeSecretArguments(int argc, char **argv, const CliOptionParser &parser) {
    auto secret = [&](const char *name) {
        for (const CliOption &o : parser.options())
            if (!o.environmentVariable.isEmpty() && o.name.toLatin1() == name)
                return true;
        return false;
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        if (!optionsEnded && std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && std::strncmp(arg, "--", 2) == 0) {
            char *eq = std::strchr(arg, '=');
            const QByteArray name = eq ? QByteArray(arg + 2, int(eq - arg - 2)) : QByteArray(arg + 2);
            if (!secret(name.constData()))
                continue;
            if (eq)
                blank(eq + 1, eq + 1 + std::strlen(eq + 1));
            else if (i + 1 < argc) {
                ++i;
                blank(argv[i], argv[i] + std::strlen(argv[i]));
            }
            continue;
        }
        wipeAddressPassword(arg);
    }
}

} // namespace pelidorn

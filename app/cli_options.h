#pragma once
// The console's option parser. Options are written --name value, --name=value or, where an
// abbreviation exists, -a value; flags take no value. "--" ends the options (every later argument
// is a command word, so a path that begins with "-" can still be named). A value outside an
// option's allowed values, an unknown option and a missing value are errors.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace pelidorn {

struct CliAllowedValue {
    QString value;
    QString help;
};

struct CliOption {
    enum class Kind { flag, single, multiple };
    QString name;         // without the leading "--"
    QString abbreviation; // one character without "-", or empty
    Kind kind = Kind::flag;
    QString help;         // may hold "\n" for further lines
    QString valueHelp;    // the value placeholder shown in the usage text, or empty
    QList<CliAllowedValue> allowed; // empty: any value
    std::optional<QString> defaultsTo;
    bool hidden = false; // left out of the usage text
    // For a secret: the environment variable read when the option is not on the command line.
    // The process list shows every argument to every user, but not the environment.
    QString environmentVariable;
};

class CliParseError : public std::runtime_error {
public:
    explicit CliParseError(const QString &message);
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

class CliArguments {
public:
    bool flag(const QString &name) const { return m_flags.contains(name); }
    // The last value given, else the option's default, else none.
    std::optional<QString> value(const QString &name) const;
    // Every value given, in order; repeatable options only.
    QStringList values(const QString &name) const { return m_multi.value(name); }
    // The arguments that are not options, in order.
    const QStringList &rest() const { return m_rest; }

private:
    friend class CliOptionParser;
    QStringList m_flags;
    QMap<QString, QString> m_single;
    QMap<QString, QString> m_defaults;
    QMap<QString, QStringList> m_multi;
    QStringList m_rest;
};

class CliOptionParser;

// Overwrites, in the process's own argument memory, the values of the parser's secret options
// (those with an environment variable) and the password of a "scheme://user:password@host"
// operand, so that other users no longer read them in /proc/<pid>/cmdline once parsing is done.
// The arguments must have been copied first; lengths stay as they were.
void wipeSecretArguments(int argc, char **argv, const CliOptionParser &parser);

class CliOptionParser {
public:
    void addOption(const CliOption &option);
    const QList<CliOption> &options() const { return m_options; }

    // Throws CliParseError. An option that is not given takes its environment variable's value
    // when that is set and not empty (a repeatable option one value per line).
    CliArguments parse(const QStringList &arguments) const;

    // The options block of the usage text: one line per option (abbreviation, name, value
    // placeholder, help), the allowed values with their help indented below it. Ends with "\n".
    QString usage() const;

private:
    const CliOption *findByName(const QString &name) const;
    const CliOption *findByAbbreviation(const QString &abbreviation) const;
    QList<CliOption> m_options;
};

} // namespace pelidorn

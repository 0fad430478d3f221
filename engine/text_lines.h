#pragma once
// A text's lines as a comparison reads them. Lines read from a file stay in one block of UTF-16
// units with the place where each starts, so that hashing, line ids, the line diff and the moved
// blocks read them where they are: a comparison cancelled on the way frees a few large blocks
// instead of millions of small strings, and only its last step (TextLines::toStringList) makes a
// string per line. Lines held as strings already (a document's, an edit's) are read where they are.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

namespace pelidorn {

class TextLines {
public:
    TextLines() = default;
    // Lines held as strings: read in place, never copied.
    explicit TextLines(QStringList lines) : m_list(std::move(lines)) {}
    // Lines cut from one text: line i is the units [starts[i], starts[i + 1] - 1) of `units` (each
    // line is followed by one separating unit, the last by none: its end is one past the text).
    TextLines(QString units, std::vector<qsizetype> starts)
        : m_units(std::move(units)), m_count(starts.empty() ? 0 : qsizetype(starts.size()) - 1),
          m_starts(std::make_shared<const std::vector<qsizetype>>(std::move(starts))) {}

    // Copies share the units and the places (they are never changed).
    qsizetype size() const { return m_list ? m_list->size() : m_count; }
    bool isEmpty() const { return size() == 0; }
    QStringView at(qsizetype i) const {
        if (m_list)
            return QStringView(m_list->at(i));
        const std::vector<qsizetype> &starts = *m_starts;
        const qsizetype from = starts[size_t(i)];
        return QStringView(m_units.constData() + from, starts[size_t(i) + 1] - 1 - from);
    }
    // The line as a string: the held string itself, or one that refers to the units (valid only
    // while these lines live; for a short use such as normalising the line).
    QString stringAt(qsizetype i) const {
        if (m_list)
            return m_list->at(i);
        const QStringView line = at(i);
        return QString::fromRawData(line.data(), int(line.size()));
    }
    // Drops the last line.
    void removeLast() {
        if (m_list)
            m_list->removeLast();
        else if (m_count > 0)
            --m_count;
    }
    // The held strings, when the lines are held as strings.
    const QStringList *heldList() const { return m_list ? &*m_list : nullptr; }

    // The lines as strings of their own (the held ones as they are). Looks at the current job's
    // cancel token as it goes; a cancelled build frees the strings made so far.
    QStringList toStringList() const;

private:
    std::optional<QStringList> m_list;
    QString m_units;
    qsizetype m_count = 0;
    std::shared_ptr<const std::vector<qsizetype>> m_starts;
};

} // namespace pelidorn

#include "engine/edited_documents.h"

namespace pelidorn {

EditedDocuments::EditedDocuments(QObject *parent) : QObject(parent) {}

std::optional<QStringList> EditedDocuments::documentLines(const QString &path) const {
    auto it = m_lines.constFind(path);
    if (it == m_lines.constEnd())
        return std::nullopt;
    return *it;
}

bool EditedDocuments::hasDocumentLines(const QString &path) const { return m_lines.contains(path); }

void EditedDocuments::setDocumentLines(const QString &path, const QStringList &lines) {
    m_lines.insert(path, lines);
    Q_EMIT changed();
}

bool EditedDocuments::removeDocumentLines(const QString &path) {
    if (m_lines.remove(path) == 0)
        return false;
    Q_EMIT changed();
    return true;
}

QStringList EditedDocuments::paths() const { return m_lines.keys(); }

} // namespace pelidorn

#pragma once
// The document map: per path, the complete list of lines of a document changed in memory. Every
// page reads it before it reads the file, and only an explicit save writes it back. The same map
// holds the clipboard side under a pseudo path and the text of fetched remote files under their
// path text. Owned by the application controller, which forwards changed() to its listeners.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidorn {

// The pseudo path of a side whose text came from the clipboard; never read from or written to disk.
inline const QString kClipboardPath = QStringLiteral("__clipboard__");

class EditedDocuments : public QObject {
    Q_OBJECT
public:
    explicit EditedDocuments(QObject *parent = nullptr);

    // The lines held for the path, or none when it has no edits.
    std::optional<QStringList> documentLines(const QString &path) const;
    bool hasDocumentLines(const QString &path) const;
    // Stores the lines under the path, replacing earlier ones, and notifies.
    void setDocumentLines(const QString &path, const QStringList &lines);
    // Drops the path's lines (saved or discarded); notifies when there were any.
    bool removeDocumentLines(const QString &path);
    // The paths that hold lines, in no particular order.
    QStringList paths() const;

Q_SIGNALS:
    void changed();

private:
    QHash<QString, QStringList> m_lines;
};

} // namespace pelidorn

#pragma once
// The viewer of a file tab whose pair is compared as bytes. It opens both sides (the bytes the
// AppController holds for a fetched side, else the local file, read piece by piece), shows them in
// the hex view, records in the tab whether they are identical (announced after a load the user
// asked for) and writes the overwritten bytes of local sides back on Ctrl+S through the write
// guard. Overwritten bytes are kept per path in the AppController's hex edit list until saved, so
// they outlive a switch to the text viewer and back.

#include "engine/byte_sides.h"
#include "engine/cancel_token.h"
#include "engine/write_guard.h"
#include "app/hex_edit_store.h"
#include "ui/text/text_compare_state.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace pelidorn {

class HexView;
class LoadingStatusView;

class BinaryComparisonPage : public QWidget {
    Q_OBJECT
public:
    BinaryComparisonPage(TextPageEnvironment env, const ComparisonTab &tab, QWidget *parent = nullptr);
    ~BinaryComparisonPage() override;

    // Loads both sides again: with the loading panel and the identical notice unless silent.
    void checkBinaryIdentical(bool silent = false);
    // Writes the overwritten bytes of the local sides; remote sides are never written.
    void saveBinarySides();

    HexView *hexView() const { return m_hex; }
    bool busy() const { return m_busy; }
    bool saving() const { return m_saving; }
    // A load (also a silent one) or a save runs.
    bool working() const { return m_busy || m_loadRunning || m_saving; }
    QString errorText() const { return m_errorText; }

private:
    struct Loaded {
        ByteSource left, right;
        SaveBaseline leftBaseline, rightBaseline;
    };
    void showState();
    void byteWritten(bool isLeft, qint64 offset, char value);
    void counted(qint64 differingRows);
    bool writable(const QString &path) const;
    // The bytes held for a side now, when they are not the ones last loaded (a new fetch).
    bool heldBytesChanged() const;

    TextPageEnvironment m_env;
    QPointer<QObject> m_controller; // the env's controller, while it lives
    ComparisonTab m_tab;
    bool m_busy = false;
    bool m_saving = false;
    bool m_loadRunning = false;
    bool m_announce = false; // the next count decides the identical notice
    QString m_errorText;
    quint64 m_generation = 0;
    JobCancelToken m_token;
    std::optional<Loaded> m_loaded;
    // The held bytes each side was loaded from (none: its file), to notice a new fetch.
    std::optional<QByteArray> m_leftHeld, m_rightHeld;
    QStackedLayout *m_stack;
    LoadingStatusView *m_loading;
    QWidget *m_error;
    HexView *m_hex;
};

void registerBinaryViewer();

} // namespace pelidorn

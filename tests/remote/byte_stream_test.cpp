#include "remote/byte_stream.h"

#include <gtest/gtest.h>

#include <deque>

using namespace pelidorn;

namespace {

// A stream that hands out scripted chunks, pending bytes first as every stream does, and gives up
// loudly when it is asked again and again without being read (a reader spinning on its own bytes).
class ScriptedStream : public ByteStream {
public:
    explicit ScriptedStream(std::deque<QByteArray> chunks) : m_chunks(std::move(chunks)) {}
    void write(const QByteArray &) override {}
    QByteArray readSome(qint64 maxBytes) override {
        if (++m_calls > 1000)
            throw ByteStreamError(ByteStreamErrorKind::timeout, QStringLiteral("reader spins"));
        if (!m_pending.isEmpty()) {
            QByteArray out = m_pending.left(maxBytes);
            m_pending.remove(0, out.size());
            return out;
        }
        if (m_chunks.empty())
            throw ByteStreamError(ByteStreamErrorKind::closed, QStringLiteral("closed"));
        QByteArray out = m_chunks.front().left(maxBytes);
        m_chunks.front().remove(0, out.size());
        if (m_chunks.front().isEmpty())
            m_chunks.pop_front();
        return out;
    }
    void close() override {}

private:
    std::deque<QByteArray> m_chunks;
    int m_calls = 0;
};

} // namespace

TEST(ByteStreamLines, LinesSplitAcrossReadsAndTheirLimits) {
    ScriptedStream s({"220 He", "llo\r", "\n250-a\r\n250 b\n", "tail without end"});
    EXPECT_EQ(s.readLine(100), QByteArray("220 Hello"));
    EXPECT_EQ(s.readLine(100), QByteArray("250-a"));
    EXPECT_EQ(s.readLine(100), QByteArray("250 b"));
    try {
        s.readLine(100);
        FAIL() << "a line cut off by the end of the stream was returned";
    } catch (const ByteStreamError &e) {
        EXPECT_EQ(e.kind(), ByteStreamErrorKind::closed);
    }

    ScriptedStream longLine({QByteArray(60, 'x'), QByteArray(60, 'y'), "\n"});
    try {
        longLine.readLine(100);
        FAIL() << "a line over the limit was returned";
    } catch (const ByteStreamError &e) {
        EXPECT_EQ(e.kind(), ByteStreamErrorKind::connection);
    }

    ScriptedStream exact({"ab", "cd", "ef"});
    EXPECT_EQ(exact.readExactly(5), QByteArray("abcde"));
}

// Decoding and writing costs on a large generated text (about 8 MiB): strict UTF-8 detection,
// the windows-1252 fallback after a late failure, UTF-16, splitting, and the unified diff writer.
#include "engine/report_writers.h"
#include "engine/text_decoding.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

using namespace pelidorn;

namespace {

QByteArray utf8Text() {
    QByteArray line = QByteArray("int caf\xC3\xA9_value = compute(\xE2\x82\xAC 42); // comment text here\r\n");
    QByteArray out;
    while (out.size() < 8 * 1024 * 1024)
        out += line;
    return out;
}

void BM_DetectUtf8(benchmark::State &state) {
    const QByteArray bytes = utf8Text();
    for (auto _ : state)
        benchmark::DoNotOptimize(detectAndDecodeText(bytes, false));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DetectUtf8)->Unit(benchmark::kMillisecond);

void BM_DetectFallbackAfterLateFailure(benchmark::State &state) {
    QByteArray bytes = utf8Text();
    bytes[bytes.size() - 3] = char(0x80); // malformed near the end: UTF-8 runs almost to the end first
    for (auto _ : state)
        benchmark::DoNotOptimize(detectAndDecodeText(bytes, true));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DetectFallbackAfterLateFailure)->Unit(benchmark::kMillisecond);

// Real source text: the machine's C headers (valid UTF-8 lines only), about 8 MiB; and the same
// text as a windows-1252 file, with a byte above 0x7F in every twentieth line.
QByteArray realSource() {
    static QByteArray text;
    if (!text.isEmpty())
        return text;
    QDirIterator it(QStringLiteral("/usr/include"), {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths << it.next();
    paths.sort();
    for (const QString &path : paths) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        if (decodeUtf8Strict(bytes))
            text += bytes;
        if (text.size() >= 8 * 1024 * 1024)
            break;
    }
    return text;
}

void BM_ReadSourceUtf8(benchmark::State &state) {
    const QByteArray bytes = realSource();
    for (auto _ : state)
        benchmark::DoNotOptimize(detectAndDecodeText(bytes, false));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ReadSourceUtf8)->Unit(benchmark::kMillisecond);

QByteArray realSourceWindows1252() {
    QByteArray bytes = realSource();
    int line = 0;
    for (int i = 1; i < bytes.size(); ++i)
        if (bytes[i] == '\n' && ++line % 20 == 0)
            bytes[i - 1] = char(0xE9);
    return bytes;
}

void BM_ReadSourceWindows1252(benchmark::State &state) {
    const QByteArray bytes = realSourceWindows1252();
    for (auto _ : state)
        benchmark::DoNotOptimize(detectAndDecodeText(bytes, false));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ReadSourceWindows1252)->Unit(benchmark::kMillisecond);

// Bytes to lines alone: the previous iteration's lines are freed, and the allocator's clean-up of
// what they held (which a large request such as the next list's storage sets off) is done,
// outside the timed span, so each timed decoding reuses freed memory as a long-running window
// does after closing a file. The loops above time those frees as well.
void bytesToLines(benchmark::State &state, const QByteArray &bytes) {
    DecodedText decoded;
    for (auto _ : state) {
        decoded = detectAndDecodeText(bytes, false);
        benchmark::DoNotOptimize(decoded);
        state.PauseTiming();
        decoded = DecodedText{};
        std::free(std::malloc(64 * 1024));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_BytesToLinesUtf8(benchmark::State &state) { bytesToLines(state, realSource()); }
BENCHMARK(BM_BytesToLinesUtf8)->Unit(benchmark::kMillisecond);

void BM_BytesToLinesWindows1252(benchmark::State &state) { bytesToLines(state, realSourceWindows1252()); }
BENCHMARK(BM_BytesToLinesWindows1252)->Unit(benchmark::kMillisecond);

// Bytes to lines as a file read once meets the allocator: each timed decoding runs in a child
// process forked for it, whose heap holds nothing but what the bytes needed, so the lines take
// fresh memory (its page faults included) as they do when a file is opened. The loops above
// instead free the previous lines inside the loop and reuse that memory.
void firstReading(benchmark::State &state, const QByteArray &bytes) {
    // Memory this process freed is given back first: the child then meets fresh pages, not
    // copies of its parent's.
    malloc_trim(0);
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            const auto start = std::chrono::steady_clock::now();
            DecodedText decoded = detectAndDecodeText(bytes, false);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(decoded);
            const double seconds = std::chrono::duration<double>(end - start).count();
            const bool written = ::write(fds[1], &seconds, sizeof seconds) == sizeof seconds;
            ::_exit(written ? 0 : 1);
        }
        ::close(fds[1]);
        double seconds = 0;
        const bool got = child > 0 && ::read(fds[0], &seconds, sizeof seconds) == sizeof seconds;
        ::close(fds[0]);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
        if (!got) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_FirstReadingUtf8(benchmark::State &state) { firstReading(state, realSource()); }
BENCHMARK(BM_FirstReadingUtf8)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_FirstReadingWindows1252(benchmark::State &state) { firstReading(state, realSourceWindows1252()); }
BENCHMARK(BM_FirstReadingWindows1252)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_DetectUtf16(benchmark::State &state) {
    const QString text = QString::fromUtf8(utf8Text());
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(detectAndDecodeText(bytes, false));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DetectUtf16)->Unit(benchmark::kMillisecond);

void BM_EncodeUtf8(benchmark::State &state) {
    const QString text = QString::fromUtf8(utf8Text());
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeUtf8(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_EncodeUtf8)->Unit(benchmark::kMillisecond);

void BM_UnifiedPatch(benchmark::State &state) {
    DiffRows rows;
    for (int i = 1; i <= 200000; ++i) {
        const QString t = QStringLiteral("line %1 of a long file").arg(i);
        rows.append(i % 50 == 0 ? DiffLine::modified(i, i, t, t + QStringLiteral("!")) : DiffLine::same(i, i, t, t));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(writeUnifiedPatch(rows, QStringLiteral("a"), QStringLiteral("b")));
    state.SetItemsProcessed(state.iterations() * rows.size());
}
BENCHMARK(BM_UnifiedPatch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

namespace {
// The steps of reading one by one on the same real text: the decoders alone (bytes to text), the
// line-ending check and the cutting into lines, which allocates one string per line.
void BM_DecodeOnlyUtf8(benchmark::State &state) {
    const QByteArray bytes = realSource();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeUtf8Strict(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeOnlyUtf8)->Unit(benchmark::kMillisecond);

void BM_DecodeOnlyWindows1252(benchmark::State &state) {
    const QByteArray bytes = realSource();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeWindows1252(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeOnlyWindows1252)->Unit(benchmark::kMillisecond);

void BM_LineEndingKind(benchmark::State &state) {
    const QString text = *decodeUtf8Strict(realSource());
    for (auto _ : state)
        benchmark::DoNotOptimize(lineEndingKind(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_LineEndingKind)->Unit(benchmark::kMillisecond);

void BM_SplitLines(benchmark::State &state) {
    const QString text = *decodeUtf8Strict(realSource());
    for (auto _ : state)
        benchmark::DoNotOptimize(splitDecodedLines(text, false));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_SplitLines)->Unit(benchmark::kMillisecond);
} // namespace

#pragma once
// Making and letting go of millions of small blocks on several threads. A large comparison's rows
// and lines are millions of small blocks each, and both making them (the first write to fresh
// memory) and freeing them take a noticeable time on one thread.
//
// A list of strings is made and freed in slices, each on a thread of its own. Every thread
// allocates from a malloc arena of its own: the strings of one slice all lie in one arena, so the
// slices' threads neither wait for each other's arena locks when they make them nor when they
// free them in the same slices. Freeing a list that one thread made from several threads would
// only queue them on that one arena's lock.

#include "engine/background_job.h"

#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <QFuture>
#include <QThreadPool>
#include <QVector>

#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelidorn {

// The number of slices a list of `count` strings is made and freed in: the same for the same
// count, so that a list is freed in the slices it was made in. Half the pool's threads at most,
// since a comparison makes both sides' lists at once.
inline int stringSliceCount(qsizetype count) {
    constexpr qsizetype kLinesPerSlice = qsizetype(1) << 13;
    static const int most = std::clamp(QThreadPool::globalInstance()->maxThreadCount() / 2, 1, 4);
    return int(std::clamp<qsizetype>(count / kLinesPerSlice, 1, most));
}
// Where slice `slice` of a list of `count` strings begins (slice == the count of slices: its end).
inline qsizetype stringSliceStart(qsizetype count, int slice) {
    return count * slice / stringSliceCount(count);
}

// Runs work(from, to) over each slice of [0, count): the first on the calling thread, the others on
// pool workers under the calling thread's cancel token. Returns once every slice has ended; when
// one of them was cancelled, then throws JobCancelled (a slice that is cancelled must leave nothing
// of its own behind: the others go on until they look at the token themselves).
template <typename Work> void runInStringSlices(qsizetype count, const Work &work) {
    const int slices = stringSliceCount(count);
    std::vector<QFuture<bool>> others;
    others.reserve(size_t(slices));
    for (int k = 1; k < slices; ++k)
        others.push_back(runPartOnWorker(
            [&work, from = stringSliceStart(count, k), to = stringSliceStart(count, k + 1)] { work(from, to); }));
    bool whole = true;
    try {
        work(qsizetype(0), stringSliceStart(count, 1));
    } catch (const JobCancelled &) {
        whole = false;
    } catch (...) {
        for (QFuture<bool> &f : others) // they read the caller's work: they must end first
            f.waitForFinished();
        throw;
    }
    for (QFuture<bool> &f : others)
        whole = f.result() && whole;
    if (!whole)
        throw JobCancelled();
}

namespace detail {

struct Freeing {
    std::vector<QFuture<void>> workers;
    std::vector<std::shared_ptr<void>> blocks; // lists and vectors, each freed once its items are
};

// Starts letting go of one value: a list of strings in its slices (a list still shared with
// another holder only drops this use), anything else on one worker of its own.
template <typename T> void startFreeing(Freeing &freeing, T value) {
    freeing.workers.push_back(QtConcurrent::run([held = new T(std::move(value))] { delete held; }));
}

// A list that holds its items in one array, emptied in slices on several threads; the array goes
// once every slice is empty. A list still shared with another holder only drops this use, and a
// list of one item or none is dropped here.
template <typename List> void startFreeingInSlices(Freeing &freeing, List list) {
    if (!list.isDetached() || list.size() <= 1)
        return;
    const qsizetype count = list.size();
    const auto held = std::make_shared<List>(std::move(list));
    freeing.blocks.push_back(held);
    auto *const items = &(*held)[0];
    using Item = std::remove_reference_t<decltype(*items)>;
    for (int k = 0, slices = stringSliceCount(count); k < slices; ++k)
        freeing.workers.push_back(
            QtConcurrent::run([items, from = stringSliceStart(count, k), to = stringSliceStart(count, k + 1)] {
                for (qsizetype i = from; i < to; ++i)
                    items[i] = Item();
            }));
}

// A list of strings: each slice frees the strings it made, in the arena it made them in.
inline void startFreeing(Freeing &freeing, QStringList lines) { startFreeingInSlices(freeing, std::move(lines)); }

// A block of values that hold uses of strings (a comparison's rows). While the lines' lists still
// hold the strings, emptying the values only counts their uses down, which threads do side by
// side without waiting for each other.
template <typename T> void startFreeing(Freeing &freeing, QVector<T> values) {
    startFreeingInSlices(freeing, std::move(values));
}

inline void startFreeing(Freeing &freeing, std::optional<QStringList> lines) {
    if (lines)
        startFreeing(freeing, std::move(*lines));
}

} // namespace detail

// Lets go of the values on workers at once (a list of strings in the slices it was made in, see
// above) and returns once all of them are freed: a closed page's job gives its cores back sooner
// than by freeing them one after another. Values that share strings are best freed in two calls,
// the holders of extra uses first, so that the strings themselves are freed where they were made.
template <typename... Values> void freeInParallel(Values... values) {
    detail::Freeing freeing;
    (detail::startFreeing(freeing, std::move(values)), ...);
    for (QFuture<void> &f : freeing.workers)
        f.waitForFinished();
}

} // namespace pelidorn

// convertEach() of the video module: the files on several threads, reported in order.
#include "video/convert.h"
#include "video/ffmpeg.h"

#include <QHash>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace video
{

void ffmpeg::convertEach(const QStringList &files, int workers, const std::atomic<bool> *cancel,
                         const ConvertDone &done)
{
    const qsizetype n = files.size();
    if (n == 0)
        return;
    std::vector<QString> targets(static_cast<std::size_t>(n));
    std::vector<qsizetype> owner(
        static_cast<std::size_t>(n)); // the first file with the same target
    std::vector<qsizetype> queue, later;
    QHash<QString, qsizetype> seen;
    for (qsizetype i = 0; i < n; ++i) {
        targets[std::size_t(i)] = mp4PathFor(files[i]);
        const auto it = seen.constFind(targets[std::size_t(i)]);
        owner[std::size_t(i)] = it == seen.cend() ? i : *it;
        if (it == seen.cend())
            seen.insert(targets[std::size_t(i)], i);
        (owner[std::size_t(i)] == i ? queue : later).push_back(i);
    }
    // A file that shares its target starts after every first one has started, so that the one
    // it waits for is under way.
    queue.insert(queue.end(), later.begin(), later.end());

    std::mutex lock;
    std::condition_variable ended;
    std::vector<std::optional<ConvertResult>> results(static_cast<std::size_t>(n));
    std::size_t taken = 0;
    qsizetype reported = 0;
    const auto stopped = [cancel] { return cancel && cancel->load(); };
    const auto report = [&] { // with the lock held
        while (reported < n && results[std::size_t(reported)]) {
            done(reported, targets[std::size_t(reported)], *results[std::size_t(reported)]);
            ++reported;
        }
    };
    const auto work = [&] {
        for (;;) {
            qsizetype i = 0;
            {
                std::unique_lock<std::mutex> hold(lock);
                if (stopped() || taken == queue.size())
                    return;
                i = queue[taken++];
                const qsizetype first = owner[std::size_t(i)];
                if (first != i)
                    ended.wait(hold, [&] { return results[std::size_t(first)].has_value(); });
            }
            ConvertResult r = convertToMp4(files[i], targets[std::size_t(i)], cancel);
            std::lock_guard<std::mutex> hold(lock);
            results[std::size_t(i)] = std::move(r);
            ended.notify_all();
            report();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < std::clamp<int>(workers, 1, int(n)); ++t)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
    // After a cancel: the files that did end, past the first one that never started.
    for (qsizetype i = reported; i < n; ++i)
        if (results[std::size_t(i)])
            done(i, targets[std::size_t(i)], *results[std::size_t(i)]);
}

} // namespace video

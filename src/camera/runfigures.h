#pragma once
// The figures a progress dialog shows of a download run: rates and the bytes still to come.
#include <QtGlobal>

#include <deque>
#include <utility>
#include <vector>

/// The rate of a growing byte count over the last few seconds.
class RecentRate final
{
  public:
    explicit RecentRate(qint64 windowMs = 3000) : m_windowMs(windowMs) {}
    /// The count stood at bytes at time atMs (times never go back).
    void add(qint64 atMs, qint64 bytes);
    /// Bytes per second over the window that ends at nowMs; 0 without two samples.
    double bytesPerSecond(qint64 nowMs) const;
    void clear() { m_samples.clear(); }

  private:
    qint64 m_windowMs;
    std::deque<std::pair<qint64, qint64>> m_samples; // (time, bytes)
};

/// The bytes of a run's items as far as they are known, for the time left: an item counts with
/// the length its answer announces once that is in, else with the size its folder page gave,
/// else with the mean of the sizes known so far; an ended item counts with the bytes it
/// brought (none for a failed one), one under way with no less than it has.
class RunSizes final
{
  public:
    void clear() { m_items.clear(); }
    /// The next item of the run, expected at expectedBytes (-1: unknown).
    void add(qint64 expectedBytes);
    int count() const { return int(m_items.size()); }
    /// Item idx's answer announces bytes (its Content-Length; -1: none).
    void setAnnounced(int idx, qint64 bytes);
    /// Item idx has brought bytes so far.
    void setReceived(int idx, qint64 bytes);
    /// Item idx ended with bytes brought: that is its share of the run from now on.
    void setEnded(int idx, qint64 bytes);
    /// The item's own size: announced, else expected; -1 when neither is known.
    qint64 itemBytes(int idx) const;
    /// The run's bytes in all; -1 while an item's size is to be guessed and none is known.
    qint64 totalBytes() const;

  private:
    struct Item {
        qint64 expected = -1;
        qint64 announced = -1;
        qint64 received = 0;
        bool ended = false;
    };
    std::vector<Item> m_items;
};

/// Whole seconds until bytesLeft are in at bytesPerSecond, a started second counting whole;
/// -1 without a rate.
qint64 secondsToGo(qint64 bytesLeft, double bytesPerSecond);

/// The rate of a whole run: its bytes over the time it had files to fetch, all transfers
/// together. A run held open while it waits for files does not lose rate by waiting.
class RunRate final
{
  public:
    /// At atMs the run has received bytes in all; busy: files are left to fetch.
    void add(qint64 atMs, qint64 bytes, bool busy);
    /// Bytes per second; 0 before any time with files to fetch.
    double bytesPerSecond() const;

  private:
    qint64 m_lastMs = -1;
    bool m_busy = false;
    qint64 m_busyMs = 0;
    qint64 m_bytes = 0;
};

#include "runfigures.h"

#include <cmath>

void RecentRate::add(qint64 atMs, qint64 bytes)
{
    if (!m_samples.empty() && m_samples.back().first == atMs)
        m_samples.back().second = bytes;
    else
        m_samples.emplace_back(atMs, bytes);
    // One sample at or before the window's start stays as its base.
    while (m_samples.size() > 2 && m_samples[1].first <= atMs - m_windowMs)
        m_samples.pop_front();
}

double RecentRate::bytesPerSecond(qint64 nowMs) const
{
    if (m_samples.empty())
        return 0.0;
    // The base: the newest sample at or before the window's start, else the oldest one.
    auto base = m_samples.front();
    for (const auto &s : m_samples) {
        if (s.first <= nowMs - m_windowMs)
            base = s;
        else
            break;
    }
    const qint64 span = nowMs - base.first;
    if (span <= 0)
        return 0.0;
    return double(m_samples.back().second - base.second) * 1000.0 / double(span);
}

void RunSizes::add(qint64 expectedBytes)
{
    m_items.push_back({expectedBytes < 0 ? -1 : expectedBytes, -1, 0, false});
}

void RunSizes::setAnnounced(int idx, qint64 bytes)
{
    if (idx >= 0 && idx < count() && bytes >= 0)
        m_items[size_t(idx)].announced = bytes;
}

void RunSizes::setReceived(int idx, qint64 bytes)
{
    if (idx >= 0 && idx < count())
        m_items[size_t(idx)].received = bytes;
}

void RunSizes::setEnded(int idx, qint64 bytes)
{
    if (idx < 0 || idx >= count())
        return;
    m_items[size_t(idx)].received = bytes;
    m_items[size_t(idx)].ended = true;
}

qint64 RunSizes::itemBytes(int idx) const
{
    if (idx < 0 || idx >= count())
        return -1;
    const Item &item = m_items[size_t(idx)];
    return item.announced >= 0 ? item.announced : item.expected;
}

qint64 RunSizes::totalBytes() const
{
    // The sizes known: announced or listed, or what an item without either brought in all.
    qint64 known = 0;
    qint64 knownCount = 0;
    for (const Item &item : m_items) {
        const qint64 size = item.announced >= 0               ? item.announced
                            : item.expected >= 0              ? item.expected
                            : item.ended && item.received > 0 ? item.received
                                                              : -1;
        if (size >= 0) {
            known += size;
            ++knownCount;
        }
    }
    qint64 total = 0;
    for (const Item &item : m_items) {
        if (item.ended) {
            total += item.received;
            continue;
        }
        qint64 size = item.announced >= 0 ? item.announced : item.expected;
        if (size < 0) {
            if (!knownCount)
                return -1;
            size = known / knownCount;
        }
        total += qMax(size, item.received);
    }
    return total;
}

qint64 secondsToGo(qint64 bytesLeft, double bytesPerSecond)
{
    if (bytesPerSecond <= 0.0)
        return -1;
    return qint64(std::ceil(double(qMax<qint64>(0, bytesLeft)) / bytesPerSecond));
}

void RunRate::add(qint64 atMs, qint64 bytes, bool busy)
{
    if (m_lastMs >= 0 && m_busy && atMs > m_lastMs)
        m_busyMs += atMs - m_lastMs;
    m_lastMs = qMax(m_lastMs, atMs);
    m_busy = busy;
    m_bytes = bytes;
}

double RunRate::bytesPerSecond() const
{
    return m_busyMs > 0 ? double(m_bytes) * 1000.0 / double(m_busyMs) : 0.0;
}

#pragma once
// Lets a test put the crawl chain into a state that its verbs reach only through a whole run
// (a flag of the unattended run without the run, a stopped timer).
#include "core/crawlchain.h"

#include <QTimer>

struct CrawlChainTestAccess {
    static ChainState &state(CrawlChain &chain) { return chain.m_state; }
};

inline ChainState &chainState(CrawlChain *chain)
{
    return CrawlChainTestAccess::state(*chain);
}

inline QTimer *chainTimer(const QTimer *timer)
{
    return const_cast<QTimer *>(timer);
}

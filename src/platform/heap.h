#pragma once
// How the C heap deals with large blocks. No Qt.
#include <cstddef>

namespace platform
{

/// Makes blocks of at least `bytes` go back to the system when freed, for all threads, so that
/// a large buffer freed by one worker does not stay in that thread's part of the heap (Linux:
/// glibc raises its mmap threshold to the largest block freed, after which such blocks stay in
/// the per-thread arenas; the threshold is fixed here). Windows: nothing to do, the heap hands
/// blocks this large to VirtualAlloc and back.
void returnLargeBlocks(std::size_t bytes);

/// Keeps the C heap to at most `arenas` parts for all threads together (call first thing, before
/// any other thread starts). Linux: glibc gives up to eight per core, each keeping what its
/// threads freed, so a program whose thread pools decode and download holds far more than it
/// uses; the program's threads mostly wait on the disk or the network, so little contention is
/// lost. Windows: nothing to do, the process heap is one.
void limitHeapArenas(int arenas);

} // namespace platform

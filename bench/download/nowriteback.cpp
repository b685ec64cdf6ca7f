// Preloaded into one bench run only: turns the early write-back of arriving files into a no-op,
// to show what it saves on the flush at the end of each file.
#include <sys/types.h>

extern "C" int sync_file_range(int, off_t, off_t, unsigned int)
{
    return 0;
}

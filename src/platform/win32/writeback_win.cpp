#include "platform/writeback.h"

#include <io.h>
#include <windows.h>

namespace platform
{

// Windows has no way to start write-back of a range without waiting for it; the flush at the
// end of the file does the whole work there.
void startWriteBack(int, std::int64_t, std::int64_t) {}

int syncFileData(int fd)
{
    if (fd < 0)
        return 0; // the file's own close flushes it
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    return ::FlushFileBuffers(h) ? 0 : int(::GetLastError());
}

} // namespace platform

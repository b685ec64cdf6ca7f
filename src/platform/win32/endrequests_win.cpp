#include "platform/endrequests.h"

namespace platform
{

// Windows ends a window program by messages to its windows, which the toolkit handles.
int watchEndRequests()
{
    return -1;
}

} // namespace platform

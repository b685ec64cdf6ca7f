#include "platform/fontwarmup.h"

#include <dlfcn.h>

namespace platform
{

FontWarmUp::FontWarmUp()
{
    // fontconfig is loaded with the toolkit's GUI library; the program does not link it itself.
    // Its initialisation is safe to race with the toolkit's own: the first finished one is kept.
    using Init = int (*)();
    if (auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit")))
        m_thread = std::thread(init);
}

} // namespace platform

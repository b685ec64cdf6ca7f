#include "platform/sound.h"

namespace platform
{

// No output of its own here: the player's sound comes from the Qt Multimedia module.
struct PcmOutput::Device {
};

PcmOutput::PcmOutput() = default;
PcmOutput::~PcmOutput() = default;

bool PcmOutput::exists()
{
    return false;
}

bool PcmOutput::start(const void *, std::size_t, int)
{
    return false;
}

void PcmOutput::stop() {}

std::uint64_t PcmOutput::playedBytes() const
{
    return 0;
}

} // namespace platform

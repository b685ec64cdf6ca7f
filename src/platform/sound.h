#pragma once
// The system's own sound output, where the program uses one. No Qt: built for Windows on its own.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform
{

/// Plays 16-bit mono samples from memory on the default output device. Windows: waveOut
/// through the wave mapper, which converts the rate for the device. Elsewhere there is none
/// here (start() is false): Linux plays through Qt Multimedia's module instead.
class PcmOutput final
{
  public:
    PcmOutput();
    ~PcmOutput(); // stops
    PcmOutput(const PcmOutput &) = delete;
    PcmOutput &operator=(const PcmOutput &) = delete;

    /// Whether this system has such an output at all (not whether a device is there).
    static bool exists();

    /// Stops what plays and starts `bytes` bytes of samples (native byte order) at `rate` per
    /// second; they must stay alive and unchanged until stop() or the end of this object. False
    /// when there is nothing to play, no device, or the device refuses the format.
    bool start(const void *samples, std::size_t bytes, int rate);
    /// Ends the sound and gives the device back; nothing happens when none plays.
    void stop();
    /// The bytes the device has played since start() (0 when nothing plays).
    std::uint64_t playedBytes() const;

  private:
    struct Device;
    std::unique_ptr<Device> m_device;
};

} // namespace platform

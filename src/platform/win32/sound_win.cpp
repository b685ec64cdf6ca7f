#include "platform/sound.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <vector>

namespace platform
{

// The whole sound is queued at start in blocks of a second: the samples stay where the caller
// keeps them, so no callback and no thread of ours refills anything.
struct PcmOutput::Device {
    HWAVEOUT handle = nullptr;
    std::vector<WAVEHDR> blocks;
};

PcmOutput::PcmOutput() = default;

PcmOutput::~PcmOutput()
{
    stop();
}

bool PcmOutput::exists()
{
    return true;
}

bool PcmOutput::start(const void *samples, std::size_t bytes, int rate)
{
    stop();
    bytes -= bytes % 2;
    if (bytes == 0 || rate <= 0)
        return false;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = DWORD(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = DWORD(rate) * 2;
    auto device = std::make_unique<Device>();
    if (waveOutOpen(&device->handle, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
        return false;
    const std::size_t block = std::size_t(rate) * 2;
    device->blocks.resize((bytes + block - 1) / block);
    auto *data = static_cast<char *>(const_cast<void *>(samples)); // waveOut only reads them
    for (std::size_t i = 0; i < device->blocks.size(); ++i) {
        WAVEHDR &h = device->blocks[i];
        h.lpData = data + i * block;
        h.dwBufferLength = DWORD(std::min(block, bytes - i * block));
        if (waveOutPrepareHeader(device->handle, &h, sizeof h) != MMSYSERR_NOERROR ||
            waveOutWrite(device->handle, &h, sizeof h) != MMSYSERR_NOERROR) {
            if (h.dwFlags & WHDR_PREPARED)
                waveOutUnprepareHeader(device->handle, &h, sizeof h);
            device->blocks.resize(i); // those before it are queued and go with stop()
            m_device = std::move(device);
            stop();
            return false;
        }
    }
    m_device = std::move(device);
    return true;
}

void PcmOutput::stop()
{
    if (!m_device)
        return;
    // The reset hands every block back, played or not; only then may they be unprepared.
    waveOutReset(m_device->handle);
    for (WAVEHDR &h : m_device->blocks)
        waveOutUnprepareHeader(m_device->handle, &h, sizeof h);
    waveOutClose(m_device->handle);
    m_device.reset();
}

std::uint64_t PcmOutput::playedBytes() const
{
    if (!m_device)
        return 0;
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(m_device->handle, &time, sizeof time) != MMSYSERR_NOERROR ||
        time.wType != TIME_BYTES)
        return 0;
    return time.u.cb;
}

} // namespace platform

#include "platform/mappedfile.h"

#include "utf_win.h"

#include <algorithm>
#include <system_error>
#include <windows.h>

namespace platform
{

MappedFile::MappedFile(const std::string &path)
{
    // Others may go on reading, writing, renaming or deleting the file meanwhile.
    HANDLE h = CreateFileW(win::widen(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_error = int(GetLastError());
        return;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        m_notRegular = true;
        CloseHandle(h);
        return;
    }
    m_ok = true;
    const unsigned long long size =
        (unsigned long long)info.nFileSizeHigh << 32 | info.nFileSizeLow;
    if (size > 0 && size <= std::size_t(-1)) {
        m_mapping = CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (m_mapping)
            m_map = MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, 0);
        if (m_map) {
            m_data = static_cast<const std::uint8_t *>(m_map);
            m_size = std::size_t(size);
        } else {
            if (m_mapping)
                CloseHandle(m_mapping);
            m_mapping = nullptr;
            // No mapping: the bytes are read.
            m_copy.resize(std::size_t(size));
            std::size_t got = 0;
            while (got < m_copy.size()) {
                DWORD n = 0;
                const DWORD chunk = DWORD(std::min<std::size_t>(m_copy.size() - got, 1u << 30));
                if (!ReadFile(h, m_copy.data() + got, chunk, &n, nullptr) || n == 0)
                    break;
                got += n;
            }
            m_copy.resize(got);
            m_data = reinterpret_cast<const std::uint8_t *>(m_copy.data());
            m_size = got;
        }
    }
    CloseHandle(h); // the mapping keeps what it needs
}

void MappedFile::release(std::size_t offset)
{
    if (!m_map)
        return;
    constexpr std::size_t kStep = 8 * 1024 * 1024;
    const std::size_t end = std::min(offset, m_size) / 65536 * 65536;
    if (end < m_released + kStep) {
        if (end < m_released)
            m_released = end;
        return;
    }
    // Unlocking pages that are not locked takes them out of the working set; the file's
    // mapping still holds them for a read that wants them again.
    VirtualUnlock(static_cast<char *>(m_map) + m_released, end - m_released);
    m_released = end;
}

MappedFile::~MappedFile()
{
    if (m_map)
        UnmapViewOfFile(m_map);
    if (m_mapping)
        CloseHandle(m_mapping);
}

std::string MappedFile::errorText(int code)
{
    return std::system_category().message(code);
}

} // namespace platform

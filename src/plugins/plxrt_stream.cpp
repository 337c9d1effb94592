// The buffered file stream of the Kitlet run time, through which the cache file is read
// and written.
#include "plugins/plxrt_internal.h"
#include "platform/win.h"

#include <algorithm>

namespace {

// The largest value that fits the signed 32-bit distance given to SetFilePointer when no high part
// is passed.
constexpr int64_t kMaxPosition = 0x7FFFFFFF;

} // namespace

// Mode 0 reads an existing file, mode 2 starts an empty one for writing, and mode 1 does both,
// creating the file if absent. After a failed CreateFileA the handle stays invalid, so open() may
// be tried again.
HRESULT PlxFileStream::open(int mode) {
    if (file_ != win::INVALID_HANDLE_VALUE) return PLX_E_OPEN;
    if (mode < 0 || mode > 2) return PLX_E_ARGUMENT;
    const win::DWORD access = mode == 0 ? win::GENERIC_READ : mode == 2 ? win::GENERIC_WRITE
                                                                        : win::GENERIC_READ | win::GENERIC_WRITE;
    const win::DWORD disposition = mode == 0 ? win::OPEN_EXISTING : mode == 2 ? win::CREATE_ALWAYS : win::OPEN_ALWAYS;
    file_ = win::CreateFileA(name_.c_str(), access, mode == 0 ? win::FILE_SHARE_READ : 0, nullptr, disposition, 0,
                             nullptr);
    if (file_ == win::INVALID_HANDLE_VALUE) {
        const win::DWORD error = win::GetLastError();
        if (error == win::ERROR_ACCESS_DENIED || error == win::ERROR_INVALID_ACCESS) return PLX_E_ACCESS;
        return error == win::ERROR_NOT_ENOUGH_MEMORY ? PLX_E_MEMORY : PLX_E_IO;
    }
    // read() takes a non-empty read buffer as leave to read, so this one is resized. The write
    // buffer is only reserved, because its size counts the bytes still waiting.
    if (mode != 2) read_buffer_.resize(buffer_size_);
    if (mode != 0) write_buffer_.reserve(buffer_size_);
    writes_ = mode != 0;
    read_size_ = read_at_ = 0;
    return S_OK;
}

// The count in *done holds even on failure: asking for 100 bytes with 60 left gives 60 and
// PLX_E_END.
HRESULT PlxFileStream::read(void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    if (read_buffer_.empty()) return PLX_E_ACCESS;
    // Together with drop_read_ahead() in write(), this keeps the two buffers from holding data at
    // the same time.
    if (HRESULT hr = flush()) return hr;
    auto* out = static_cast<uint8_t*>(buffer);
    while (*done < count) {
        if (read_at_ == read_size_) {
            win::DWORD got = 0;
            if (!win::ReadFile(file_, read_buffer_.data(), static_cast<win::DWORD>(read_buffer_.size()), &got, nullptr))
                return PLX_E_IO;
            if (got == 0) return PLX_E_END;
            read_size_ = got;
            read_at_ = 0;
        }
        const uint32_t n = std::min(count - *done, read_size_ - read_at_);
        std::memcpy(out + *done, read_buffer_.data() + read_at_, n);
        read_at_ += n;
        *done += n;
    }
    return S_OK;
}

HRESULT PlxFileStream::write(const void* bytes, uint32_t count) {
    if (!writes_) return PLX_E_ACCESS;
    if (HRESULT hr = drop_read_ahead()) return hr;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (count > buffer_size_) {
        if (HRESULT hr = flush()) return hr;
        return put(p, count);
    }
    // With a 4096-byte buffer and 4000 bytes waiting, a write of 200 sends out the 4000 and then
    // holds the 200.
    if (write_buffer_.size() + count > buffer_size_)
        if (HRESULT hr = flush()) return hr;
    write_buffer_.insert(write_buffer_.end(), p, p + count);
    return S_OK;
}

// The file pointer is ahead of the caller by the unread bytes and behind by the unwritten ones.
// After 100 bytes read from a first fill of 4096, the result is 4096 - 3996 = 100.
HRESULT PlxFileStream::position(int64_t* out) {
    *out = 0;
    if (file_ == win::INVALID_HANDLE_VALUE) return PLX_E_NOT_OPEN;
    const win::DWORD at = win::SetFilePointer(file_, 0, nullptr, win::FILE_CURRENT);
    if (at == win::INVALID_SET_FILE_POINTER) return PLX_E_IO;
    *out = static_cast<int64_t>(at) - (read_size_ - read_at_) + static_cast<int64_t>(write_buffer_.size());
    return S_OK;
}

HRESULT PlxFileStream::set_position(int64_t position) {
    if (file_ == win::INVALID_HANDLE_VALUE) return PLX_E_NOT_OPEN;
    if (position < 0 || position > kMaxPosition) return PLX_E_SEEK;
    // Waiting bytes belong at the old position, so they go out before the pointer moves.
    if (HRESULT hr = flush()) return hr;
    read_size_ = read_at_ = 0;
    const win::DWORD at = win::SetFilePointer(file_, static_cast<win::LONG>(position), nullptr, win::FILE_BEGIN);
    return at == win::INVALID_SET_FILE_POINTER ? HRESULT{PLX_E_IO} : HRESULT{S_OK};
}

HRESULT PlxFileStream::end_position(int64_t* out) {
    *out = 0;
    if (file_ == win::INVALID_HANDLE_VALUE) return PLX_E_NOT_OPEN;
    if (HRESULT hr = flush()) return hr;
    win::DWORD high = 0;
    const win::DWORD low = win::GetFileSize(file_, &high);
    // 0xFFFFFFFF can also be the low half of a real size, so the last error decides.
    if (low == 0xFFFFFFFF && win::GetLastError() != 0) return PLX_E_IO;
    *out = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    return S_OK;
}

HRESULT PlxFileStream::flush() {
    if (write_buffer_.empty()) return S_OK;
    const HRESULT hr = put(write_buffer_.data(), static_cast<uint32_t>(write_buffer_.size()));
    write_buffer_.clear();
    return hr;
}

// The stream ends up closed even when the last flush or CloseHandle fails; the result only reports
// it.
HRESULT PlxFileStream::close() {
    if (file_ == win::INVALID_HANDLE_VALUE) return PLX_E_NOT_OPEN;
    HRESULT hr = flush();
    if (!win::CloseHandle(file_)) hr = PLX_E_IO;
    file_ = win::INVALID_HANDLE_VALUE;
    read_buffer_.clear();
    write_buffer_.clear();
    read_size_ = read_at_ = 0;
    writes_ = false;
    return hr;
}

HRESULT PlxFileStream::put(const uint8_t* p, uint32_t count) {
    win::DWORD wrote = 0;
    return win::WriteFile(file_, p, count, &wrote, nullptr) && wrote == count ? HRESULT{S_OK} : HRESULT{PLX_E_IO};
}

HRESULT PlxFileStream::drop_read_ahead() {
    // After 100 bytes read from a fill of 4096 the pointer is 3996 too far on. It must step back,
    // or the next write would land beyond the caller's position.
    const uint32_t ahead = read_size_ - read_at_;
    read_size_ = read_at_ = 0;
    if (!ahead) return S_OK;
    const win::DWORD at = win::SetFilePointer(file_, -static_cast<win::LONG>(ahead), nullptr, win::FILE_CURRENT);
    return at == win::INVALID_SET_FILE_POINTER ? HRESULT{PLX_E_IO} : HRESULT{S_OK};
}

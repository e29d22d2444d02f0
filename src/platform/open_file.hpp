// Files worked on through an open descriptor: for a file written in pieces, read at
// offsets, or looked at whole in memory. Links are never followed. Errors are the system's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace tidyloom::platform {

// Creates a new file for reading and writing with permission bits `mode`; an existing
// file (or link) at `path` is never replaced (EEXIST, ELOOP).
Result<UniqueFd> create_new_file(const std::string& path, unsigned mode);
// Opens an existing file for reading.
Result<UniqueFd> open_for_reading(const std::string& path);
// Opens the regular file at `path` for reading without blocking; anything else (a FIFO, a
// device, a folder, a link at the path) is refused with not_regular_file_error.
Result<UniqueFd> open_regular_for_reading(const std::string& path);

// Writes all of `bytes` at the file's position.
Status write_all(int fd, std::string_view bytes);
// Reads up to `into.size()` bytes at `offset`; fewer only at the end of the file.
Result<std::size_t> read_at(int fd, std::uint64_t offset, std::span<unsigned char> into);
// The file's size now.
Result<std::uint64_t> open_file_size(int fd);
// Flushes the file's content to the disk.
Status sync_file(int fd);

// A whole file mapped read-only into memory while this lives.
class MappedFile {
public:
    static Result<MappedFile> map(int fd);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Empty for an empty file.
    std::span<const unsigned char> bytes() const { return {data_, size_}; }

private:
    MappedFile(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tidyloom::platform

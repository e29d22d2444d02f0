/*
 * Opens, reads, writes and maps files through descriptors, turning system call failures into
 * results that carry the errno. Opening refuses a symbolic link as the last part of the path and
 * sets close-on-exec. The reading and writing loops hide interrupted and partial calls, so callers
 * see either the full outcome or an error. MappedFile owns its mapping and undoes it when
 * destroyed.
 */
#include "platform/open_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fs.hpp"

namespace tidyloom::platform {

Result<UniqueFd> create_new_file(const std::string& path, unsigned mode) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       static_cast<mode_t>(mode)));
    if (!fd) return os_error(errno);
    return fd;
}

Result<UniqueFd> open_for_reading(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return os_error(errno);
    return fd;
}

Result<UniqueFd> open_regular_for_reading(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one. The type is then checked on the open
    // descriptor, so it is that of the very file returned.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) return errno == ELOOP ? not_regular_file_error(path) : os_error(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return not_regular_file_error(path);
    return fd;
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        // Treated as an error, because a write that takes nothing would otherwise repeat forever.
        if (n == 0) return os_error(EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Status::success();
}

// A result shorter than the buffer means the file ended there: asking for 100 bytes at offset 950
// of a 1000-byte file gives 50. pread leaves the descriptor's own position alone.
Result<std::size_t> read_at(int fd, std::uint64_t offset, std::span<unsigned char> into) {
    std::size_t filled = 0;
    while (filled < into.size()) {
        const ssize_t n = ::pread(fd, into.data() + filled, into.size() - filled,
                                  static_cast<off_t>(offset + filled));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

Result<std::uint64_t> open_file_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return os_error(errno);
    return static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0);
}

Status sync_file(int fd) {
    if (::fsync(fd) != 0) return os_error(errno);
    return Status::success();
}

Result<MappedFile> MappedFile::map(int fd) {
    Result<std::uint64_t> size = open_file_size(fd);
    if (!size) return size.error();
    // mmap refuses a length of zero, so an empty file becomes a null pointer with size 0, which
    // the destructor skips.
    if (*size == 0) return MappedFile(nullptr, 0);
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(*size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return os_error(errno);
    return MappedFile(static_cast<const unsigned char*>(mapped), static_cast<std::size_t>(*size));
}

// The source is left null and empty, so that only one of the two objects unmaps the pages.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace tidyloom::platform

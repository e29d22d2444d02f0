/*
 * Finds out whether a file is open for writing by walking the descriptors that /proc shows for
 * each process this one may look into. WritersReading::take collects the write descriptors by
 * inode, and holds checks the matching ones again as they are now. OpenWriters keeps the last
 * reading and uses it for later questions while a folder watch or the file's unchanged look
 * vouches for it. When a needed reading cannot be taken, the answer is that the file is open for
 * writing.
 */
#include "platform/open_writers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/fs.hpp"
#include "platform/unique_fd.hpp"

namespace tidyloom::platform {

namespace {

// A name that is a number: a process under /proc, a descriptor under fd/.
std::optional<int> number_of(const char* name) {
    const std::string_view text(name);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so the end must be checked too:
    // "12a" would otherwise count as 12. Names such as "self" fail outright.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The numbered entries of an open folder; the folder descriptor stays open.
template <class Each>
void for_each_number(int folder, Each&& each) {
    // closedir closes the descriptor its listing was made from, so the listing gets a duplicate.
    // The duplicate shares its read position with the original, so a second walk over the same
    // descriptor would not start from the beginning.
    DIR* listing = ::fdopendir(::dup(folder));
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        if (const auto number = number_of(entry->d_name)) each(*number, entry->d_name);
    }
    ::closedir(listing);
}

// What fdinfo says of a descriptor: its open flags and, since Linux 5.14, its inode.
struct FdInfo {
    int flags = 0;
    std::optional<std::uint64_t> inode;
};

// Finds the first line that starts with the key and reads the number after its blanks. With
// "flags:\t0100002" and base 8 it gives octal 100002. A line whose value is no number ends the
// search with nothing.
std::optional<std::uint64_t> field_of(std::string_view text, std::string_view key, int base) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with(key)) {
            std::string_view value = line.substr(key.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            std::uint64_t number = 0;
            const auto [stop, ec] =
                std::from_chars(value.data(), value.data() + value.size(), number, base);
            if (ec != std::errc() || stop == value.data()) return std::nullopt;
            return number;
        }
        at = end + 1;
    }
    return std::nullopt;
}

// Without a readable flags line there is no result at all, while a missing inode only leaves that
// field empty, and take then looks the file up itself.
std::optional<FdInfo> fd_info(int proc, int pid, int fd) {
    const std::string path = std::to_string(pid) + "/fdinfo/" + std::to_string(fd);
    const UniqueFd file(::openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return std::nullopt;
    char text[1024];
    ssize_t got = 0;
    do {
        got = ::read(file.get(), text, sizeof text);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    const std::string_view read(text, static_cast<std::size_t>(got));
    const auto flags = field_of(read, "flags:", 8);
    if (!flags) return std::nullopt;
    return FdInfo{static_cast<int>(*flags), field_of(read, "ino:", 10)};
}

// The access mode is a small number within the flags, not a bit for each right, and O_RDONLY is 0,
// so it is masked out and compared: octal 100002 leaves 2, which is O_RDWR.
bool opened_for_writing(int flags) {
    const int mode = flags & O_ACCMODE;
    return mode == O_WRONLY || mode == O_RDWR;
}

std::string descriptor_path(int pid, int fd) {
    return "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
}

}  // namespace

// Each descriptor passes the cheaper tests first: the link's mode, then the first character of its
// target, and only then its fdinfo. Whatever vanishes or cannot be read on the way is passed over;
// only a failure to open /proc is an error.
Result<WritersReading> WritersReading::take() {
    const UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc) return os_error(errno);
    WritersReading reading;
    for_each_number(proc.get(), [&](int pid, const char* name) {
        const UniqueFd fds(
            ::openat(proc.get(), (std::string(name) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Gone meanwhile, or not ours to look into.
        if (!fds) return;
        ++reading.processes_;
        for_each_number(fds.get(), [&](int fd, const char* fd_name) {
            // The link's own mode is the descriptor's: one opened only for reading has the
            // owner's read bit alone, and needs no more looking at.
            struct stat link;
            if (::fstatat(fds.get(), fd_name, &link, AT_SYMLINK_NOFOLLOW) != 0) return;
            if ((link.st_mode & (S_IRUSR | S_IWUSR)) == S_IRUSR) return;
            // Files have paths; pipes, sockets and the like have "pipe:[…]" and such.
            char first = 0;
            if (::readlinkat(fds.get(), fd_name, &first, 1) != 1 || first != '/') return;
            const std::optional<FdInfo> info = fd_info(proc.get(), pid, fd);
            if (!info || !opened_for_writing(info->flags)) return;
            if (info->inode) {
                // The device stays unknown here, so this entry is only a candidate: inode numbers
                // repeat across file systems, and holds settles which file is meant.
                reading.by_inode_.emplace(*info->inode, Descriptor{pid, fd, std::nullopt});
                return;
            }
            struct stat file;
            if (::fstatat(fds.get(), fd_name, &file, 0) != 0 || !S_ISREG(file.st_mode)) return;
            reading.by_inode_.emplace(static_cast<std::uint64_t>(file.st_ino),
                                      Descriptor{pid, fd, static_cast<std::uint64_t>(file.st_dev)});
        });
    });
    return reading;
}

// Several descriptors can share an inode number, so every candidate is tried until one proves to
// be a writer of this very file.
bool WritersReading::holds(std::uint64_t device, std::uint64_t inode) const {
    const auto [first, last] = by_inode_.equal_range(inode);
    for (auto at = first; at != last; ++at) {
        const Descriptor& held = at->second;
        if (held.device && *held.device != device) continue;
        // The descriptor now: it may have been closed, or given to another file, since.
        struct stat file;
        if (::stat(descriptor_path(held.pid, held.fd).c_str(), &file) != 0) continue;
        if (static_cast<std::uint64_t>(file.st_dev) != device ||
            static_cast<std::uint64_t>(file.st_ino) != inode) {
            continue;
        }
        UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::optional<FdInfo> info =
            proc ? fd_info(proc.get(), held.pid, held.fd) : std::nullopt;
        // The flags are read again because the same number may by now be a new, read-only
        // descriptor of the same file.
        if (info && opened_for_writing(info->flags)) return true;
    }
    return false;
}

bool OpenWriters::read_now(const std::optional<Look>& file) {
    // Taken before the walk, so that a change during the walk counts as later than the reading and
    // keeps the folder watch from vouching for it.
    const std::uint64_t moment = watch_.moment();
    Result<WritersReading> reading = WritersReading::take();
    ++readings_;
    if (!reading) {
        reading_.reset();
        return false;
    }
    reading_ = std::move(reading).value();
    reading_moment_ = moment;
    reading_for_ = file;
    return true;
}

// A kept reading may answer no by itself, but its yes is confirmed by a fresh one. A yes from a
// reading taken during this call stands.
bool OpenWriters::open_for_writing(const std::string& path, std::uint64_t device,
                                   std::uint64_t inode) {
    std::string folder = parent_path(path);
    if (folder.empty()) folder = ".";
    // The folder is watched before the reading that is to serve it is taken.
    const bool watched = watch_.watch(folder).ok();
    if (watched && watch_.seen_open_for_writing(path)) return true;
    // Stays empty when the path no longer leads to the file asked about, so a kept reading cannot
    // be reused on the strength of its look.
    std::optional<Look> file;
    if (const Result<FileInfo> now = file_info(path, false);
        now && now->device == device && now->inode == inode) {
        file = Look{device, inode, now->size, now->last_write};
    }
    // Either ground is enough: the watch on the folder has been unbroken since the reading began,
    // or the file has the same device, inode, size and last write as when the reading was taken
    // for it. A file that grew from 10 to 20 bytes fails the second test.
    const bool served =
        reading_ && ((watched && watch_.watched_unbroken_since(folder, reading_moment_)) ||
                     (file && reading_for_ == file));
    if (!served && !read_now(file)) return true;
    if (!reading_->holds(device, inode)) return false;
    if (!served) return true;
    // Its writer may have let go since the last reading.
    if (!read_now(file)) return true;
    return reading_->holds(device, inode);
}

// Takes a full reading for each call and keeps nothing. A failed reading counts as open for
// writing.
bool open_for_writing_now(std::uint64_t device, std::uint64_t inode) {
    const Result<WritersReading> reading = WritersReading::take();
    return !reading || reading->holds(device, inode);
}

}  // namespace tidyloom::platform

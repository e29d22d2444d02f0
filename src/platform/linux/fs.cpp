#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/linux/fs_internal.hpp"
#include "platform/path.hpp"
#include "platform/unique_fd.hpp"

namespace tidyloom::platform {

TimePoint time_from_timespec(const timespec& ts) {
    using Duration = TimePoint::duration;
    constexpr std::int64_t limit =
        std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count() - 1;
    const std::int64_t seconds = ts.tv_sec;
    // Saturate: a file system may hold times the clock cannot count in nanoseconds.
    if (seconds >= limit) return TimePoint::max();
    if (seconds <= -limit) return TimePoint::min();
    return TimePoint(std::chrono::duration_cast<Duration>(std::chrono::seconds(seconds)) +
                     std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(ts.tv_nsec)));
}

namespace {

timespec timespec_from_time(TimePoint t) {
    const auto since = t.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds.count());
    ts.tv_nsec = static_cast<long>(nanos.count());
    return ts;
}

TimePoint time_from_statx(const struct statx_timestamp& ts) {
    timespec converted{};
    converted.tv_sec = static_cast<time_t>(ts.tv_sec);
    converted.tv_nsec = static_cast<long>(ts.tv_nsec);
    return time_from_timespec(converted);
}

// What a listing asks of each entry: the basic facts and the birth time where kept.
constexpr unsigned kStatxFields = STATX_BASIC_STATS | STATX_BTIME;

FileInfo info_from_statx(const struct statx& sx) {
    FileInfo info;
    if (S_ISREG(sx.stx_mode)) {
        info.kind = EntryKind::regular;
    } else if (S_ISDIR(sx.stx_mode)) {
        info.kind = EntryKind::folder;
    } else if (S_ISLNK(sx.stx_mode)) {
        info.kind = EntryKind::link;
    } else {
        info.kind = EntryKind::other;
    }
    info.size = sx.stx_size;
    info.blocks = sx.stx_blocks;
    info.last_write = time_from_statx(sx.stx_mtime);
    info.last_change = time_from_statx(sx.stx_ctime);
    if ((sx.stx_mask & STATX_BTIME) != 0) info.born = time_from_statx(sx.stx_btime);
    info.device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    info.inode = sx.stx_ino;
    return info;
}

// Writes all bytes, looping on short writes and EINTR. Returns 0 or an errno.
int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

std::string os_error_text(int code) {
    char buffer[256];
    // GNU strerror_r: returns a pointer to the text, possibly not into buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    std::string result = text != nullptr ? text : "Unknown error";
    result += " (os error ";
    result += std::to_string(code);
    result += ')';
    return result;
}

Error os_error(int code) { return Error{os_error_text(code), code}; }

Result<std::vector<DirEntry>> list_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int err = errno;
        ::close(fd);
        return os_error(err);
    }
    // The names first, one after another: the list of entries is then made at its size
    // once, not copied while it grows (a folder can hold many thousand files).
    std::string names;
    std::size_t count = 0;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            if (errno == 0) break;
            const int err = errno;
            ::closedir(dir);
            // A listing cut short is reported, not passed off as the whole folder.
            return os_error(err);
        }
        const char* name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        names.append(name, std::strlen(name) + 1);
        ++count;
    }
    std::vector<DirEntry> entries;
    entries.reserve(count);
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        const std::size_t length = std::strlen(name);
        at += length + 1;
        struct statx sx;
        // No automount, as with fstatat.
        if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxFields, &sx) != 0) {
            continue;
        }
        entries.push_back(DirEntry{std::string(name, length), info_from_statx(sx)});
    }
    ::closedir(dir);
    return entries;
}

Result<FileInfo> file_info(const std::string& path, bool follow_links) {
    const int flags = AT_NO_AUTOMOUNT | (follow_links ? 0 : AT_SYMLINK_NOFOLLOW);
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), flags, kStatxFields, &sx) != 0) return os_error(errno);
    return info_from_statx(sx);
}

bool path_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool is_mount_root(const std::string& folder) {
    struct statx sx;
    if (::statx(AT_FDCWD, folder.c_str(), AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) != 0 ||
        !S_ISDIR(sx.stx_mode)) {
        return false;
    }
    if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    // A kernel that does not say: the top lies on another device than its parent, or is
    // its own parent.
    struct stat up;
    if (::stat((folder + "/..").c_str(), &up) != 0) return false;
    return up.st_dev != makedev(sx.stx_dev_major, sx.stx_dev_minor) || up.st_ino == sx.stx_ino;
}

bool is_folder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return Status::success();
    }
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) return os_error(err);
    // The file system does not know the flag. A hard link never replaces an existing
    // name (EEXIST), so link + unlink is a rename that cannot overwrite.
    if (::link(from.c_str(), to.c_str()) != 0) return os_error(errno);
    if (::unlink(from.c_str()) != 0) {
        const int unlink_err = errno;
        ::unlink(to.c_str());
        return os_error(unlink_err);
    }
    return Status::success();
}

Status create_folders(const std::string& path) {
    // An empty path is the current folder, which exists.
    if (path.empty()) return Status::success();
    if (::mkdir(path.c_str(), 0777) == 0) return Status::success();
    int err = errno;
    if (err == EEXIST) {
        return is_folder(path) ? Status::success() : Status(os_error(EEXIST));
    }
    if (err != ENOENT) return os_error(err);
    const std::string parent = parent_path(path);
    if (parent.empty() || parent == path) return os_error(err);
    if (Status made = create_folders(parent); !made) return made;
    if (::mkdir(path.c_str(), 0777) == 0) return Status::success();
    err = errno;
    // Someone else may have made it meanwhile.
    if (err == EEXIST && is_folder(path)) return Status::success();
    return os_error(err);
}

Status remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return os_error(errno);
    return Status::success();
}

Status create_folder(const std::string& folder, unsigned mode) {
    if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0) return os_error(errno);
    return Status::success();
}

Status remove_empty_folder(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) return os_error(errno);
    return Status::success();
}

Result<std::string> create_private_temp_folder(const std::string& prefix) {
    std::string path = prefix + "XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) return os_error(errno);
    return path;
}

Result<std::uint64_t> copy_to_new_file(const std::string& from, const std::string& to) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it changes nothing for files.
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) return os_error(errno);
    struct stat st;
    if (::fstat(in.get(), &st) != 0) return os_error(errno);
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
    return copy_open_file_to_new_file(in.get(), to);
}

Status set_last_write_time(const std::string& path, TimePoint t) {
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = timespec_from_time(t);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return os_error(errno);
    return Status::success();
}

namespace {

// The whole content of an open file, at most max_bytes (EFBIG beyond).
Result<std::string> read_open_file(int fd, const struct stat& st, std::uint64_t max_bytes) {
    const std::uint64_t size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (size > max_bytes) return os_error(EFBIG);

    // Read at most one byte past the limit: enough to tell that the file is larger.
    const std::uint64_t cap = max_bytes >= std::numeric_limits<std::size_t>::max() - 1
                                  ? std::numeric_limits<std::size_t>::max() - 1
                                  : max_bytes + 1;
    std::string content;
    content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size + 1, cap)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            if (filled >= cap) break;
            const std::uint64_t grown = std::min<std::uint64_t>(
                std::max<std::uint64_t>(filled * 2, 64 * 1024), cap);
            content.resize(static_cast<std::size_t>(grown));
        }
        const ssize_t n = ::read(fd, content.data() + filled, content.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > max_bytes) return os_error(EFBIG);
    content.resize(filled);
    return content;
}

}  // namespace

Result<std::string> read_file(const std::string& path, std::uint64_t max_bytes) {
    // O_NONBLOCK: a FIFO at the path must not hang the caller.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return os_error(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    return read_open_file(fd.get(), st, max_bytes);
}

Status write_file_atomic(const std::string& path, std::string_view bytes, ToDisk to_disk) {
    const std::string name = file_name(path);
    if (name.empty()) return os_error(EISDIR);
    std::string folder = parent_path(path);
    if (folder.empty()) folder = ".";

    // ".<name>.tmp-XXXXXX", the name shortened when the whole would exceed a name's limit.
    constexpr std::size_t max_name = 255;
    constexpr std::size_t extra = 1 + 5 + 6;  // ".", ".tmp-", six letters
    const std::string stem = name.size() + extra > max_name ? name.substr(0, max_name - extra)
                                                            : name;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = join_path(folder, "." + stem + ".tmp-" + random_suffix(6));
        // Mode 0666 lets the umask decide, as for any new file of ours.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return os_error(errno);
    }
    if (fd < 0) return os_error(EEXIST);
    UniqueFd out(fd);

    // A file being replaced keeps its permission bits.
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        (void)::fchmod(out.get(), existing.st_mode & 07777);
    }

    int err = write_all(out.get(), bytes.data(), bytes.size());
    if (err == 0 && to_disk == ToDisk::yes && ::fsync(out.get()) != 0) err = errno;
    const int close_err = out.close_checked();
    if (err == 0) err = close_err;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return os_error(err);
    }
    if (to_disk == ToDisk::no) return Status::success();
    // Make the rename itself durable. The new file is in place either way, so a folder
    // that cannot be flushed is not reported as a failed write.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return Status::success();
}

Error not_regular_file_error(const std::string& path) {
    return Error{file_name(path) + " is not a regular file", EINVAL};
}

namespace {

struct OpenRegularFile {
    UniqueFd fd;
    off_t size = 0;
};

// `path` opened with `flags`, never through a link at it, when it is a regular file.
Result<OpenRegularFile> open_regular(const std::string& path, int flags) {
    UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        if (errno == ELOOP) return not_regular_file_error(path);  // a link at the path
        return os_error(errno);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return not_regular_file_error(path);
    return OpenRegularFile{std::move(fd), st.st_size};
}

}  // namespace

Result<std::string> read_regular_file(const std::string& path, std::uint64_t max_bytes,
                                      Links links) {
    const int no_follow = links == Links::refuse ? O_NOFOLLOW : 0;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | no_follow));
    if (fd.get() < 0) {
        // A link at the path: named as what it is, not as a loop.
        if (errno == ELOOP && links == Links::refuse) return not_regular_file_error(path);
        return os_error(errno);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return not_regular_file_error(path);
    return read_open_file(fd.get(), st, max_bytes);
}

Status append_file(const std::string& path, std::string_view bytes) {
    Result<OpenRegularFile> opened = open_regular(path, O_RDWR | O_APPEND | O_CREAT);
    if (!opened.ok()) return opened.error();
    UniqueFd out = std::move(opened.value().fd);
    const off_t old_size = opened.value().size;

    int err = 0;
    if (old_size > 0) {
        char last = '\n';
        // A last line without its line feed gets one, so the batch starts on a line of its own.
        if (::pread(out.get(), &last, 1, old_size - 1) == 1 && last != '\n') {
            err = write_all(out.get(), "\n", 1);
        }
    }
    if (err == 0) err = write_all(out.get(), bytes.data(), bytes.size());
    // Whole or nothing: take back the part of a failed write that reached the file.
    if (err != 0) (void)::ftruncate(out.get(), old_size);
    const int close_err = out.close_checked();
    if (err == 0) err = close_err;
    if (err != 0) return os_error(err);
    return Status::success();
}

Status reserve_room_at_end(const std::string& path, std::uint64_t bytes) {
    Result<OpenRegularFile> out = open_regular(path, O_WRONLY | O_CREAT);
    if (!out.ok()) return out.error();
    const off_t size = out.value().size;
    if (bytes == 0) return Status::success();
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max() - size)) {
        return os_error(EFBIG);
    }
    int result = 0;
    do {
        result = ::fallocate(out.value().fd.get(), FALLOC_FL_KEEP_SIZE, size,
                             static_cast<off_t>(bytes));
    } while (result != 0 && errno == EINTR);
    if (result != 0) return os_error(errno == ENOSYS ? EOPNOTSUPP : errno);
    return Status::success();
}

Status release_room_at_end(const std::string& path) {
    Result<OpenRegularFile> out = open_regular(path, O_WRONLY);
    if (!out.ok()) return out.error();
    // Cutting a file to its own length drops the blocks beyond it.
    if (::ftruncate(out.value().fd.get(), out.value().size) != 0) return os_error(errno);
    return Status::success();
}

Status flush_file(const std::string& path) {
    Result<OpenRegularFile> file = open_regular(path, O_RDONLY);
    if (!file.ok()) return file.error();
    if (::fdatasync(file.value().fd.get()) != 0) return os_error(errno);
    return Status::success();
}

Status flush_folder(const std::string& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return os_error(errno);
    if (::fsync(fd.get()) != 0) return os_error(errno);
    return Status::success();
}

bool can_write_folder(const std::string& folder) {
    return ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK,
                       AT_EACCESS) == 0;
}

Status remove_file_beneath(const std::string& folder, std::string_view relative) {
    UniqueFd base(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (base.get() < 0) return os_error(errno);
    const std::string inner(relative);
    const std::string parent = parent_path(inner);
    const std::string name = file_name(inner);
    if (name.empty() || name == "." || name == "..") return os_error(EINVAL);

    int parent_fd = -1;
    if (parent.empty()) {
        parent_fd = ::dup(base.get());
    } else {
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        parent_fd = static_cast<int>(
            ::syscall(SYS_openat2, base.get(), parent.c_str(), &how, sizeof how));
        if (parent_fd < 0 && errno == ENOSYS) {
            // An older kernel: walk the folders one by one, never following a link.
            parent_fd = ::dup(base.get());
            for (const std::string& part : path_components(parent)) {
                if (parent_fd < 0) break;
                if (part == "/" || part == ".") continue;
                if (part == "..") {
                    ::close(parent_fd);
                    errno = EXDEV;
                    parent_fd = -1;
                    break;
                }
                const int next = ::openat(parent_fd, part.c_str(),
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                const int err = errno;
                ::close(parent_fd);
                parent_fd = next;
                errno = err;
            }
        }
    }
    if (parent_fd < 0) return os_error(errno);
    UniqueFd parent_guard(parent_fd);
    if (::unlinkat(parent_fd, name.c_str(), 0) != 0) return os_error(errno);
    return Status::success();
}

}  // namespace tidyloom::platform

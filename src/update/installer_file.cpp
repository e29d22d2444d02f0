/*
 * Recognises a downloaded release by its first bytes, unpacks a Debian package from a zip, and
 * manages the temporary folder for these files. PrivateFolder owns its directory and remembers
 * each path it hands out, so that cleaning up deletes those files and then the folder.
 * unpack_package examines every entry name before it creates any output, then copies one entry
 * under a size cap. If the copy fails, it removes the partial output itself.
 */
#include "update/installer_file.hpp"

#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/fs.hpp"
#include "platform/open_file.hpp"
#include "platform/path.hpp"

namespace tidyloom::update {

namespace {

// These are 21 bytes: the 8-byte header of an ar archive and the name of a Debian package's first
// member. A shorter prefix is not recognised.
constexpr std::string_view kDebianMagic = "!<arch>\ndebian-binary";

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
// An open entry belongs to its archive and must be closed first. unpack_package declares the
// archive before the entry, so destruction runs in that order.
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// An entry name that would leave the folder it is unpacked into.
bool leaves_folder(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return true;
    if (name.size() >= 2 && name[1] == ':') return true;  // a drive letter
    while (!name.empty()) {
        const auto sep = name.find_first_of("/\\");
        // Only a whole part counts: "a/../b.deb" is refused although it would stay inside, while
        // "a..b.deb" passes.
        if (name.substr(0, sep) == "..") return true;
        if (sep == std::string_view::npos) break;
        name.remove_prefix(sep + 1);
    }
    return false;
}

bool is_package_name(std::string_view name) {
    if (name.size() < 4 || name.back() == '/') return false;
    std::string ext(name.substr(name.size() - 4));
    // Lowers ASCII letters by hand, independent of the locale, so "App.DEB" matches too.
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".deb";
}

std::string too_large_text(std::uint64_t max_bytes) {
    return "the package in the archive is larger than the limit of " + std::to_string(max_bytes) +
           " bytes";
}

}  // namespace

Result<PrivateFolder> PrivateFolder::make(const std::string& parent) {
    std::string base = parent;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // A relative TMPDIR is ignored, as it would depend on the working directory.
        base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    }
    Result<std::string> made =
        platform::create_private_temp_folder(platform::join_path(base, "tidyloom-update-"));
    if (!made) return made.error();
    return PrivateFolder(std::move(made).value());
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::move(other.path_)), files_(std::move(other.files_)), kept_(other.kept_) {
    // An empty path turns the moved-from object's destructor into a no-op; otherwise it could
    // delete the folder its new owner is using.
    other.path_.clear();
    other.files_.clear();
}

PrivateFolder::~PrivateFolder() {
    // keep() affects only this destructor; an explicit remove() still deletes the files.
    if (!kept_) remove();
}

// Creates nothing. The path is noted before the file exists, so even a half-written file is
// cleaned up.
std::string PrivateFolder::file(std::string_view name) {
    files_.push_back(platform::join_path(path_, name));
    return files_.back();
}

void PrivateFolder::remove() {
    if (path_.empty()) return;
    // Only the files this folder handed out, then the folder itself.
    for (const std::string& f : files_) (void)platform::remove_file(f);
    (void)platform::remove_empty_folder(path_);
    files_.clear();
    // Makes a second call, or the destructor after an explicit call, do nothing.
    path_.clear();
}

DownloadKind download_kind(std::string_view first) {
    if (first.substr(0, kDebianMagic.size()) == kDebianMagic) return DownloadKind::debian_package;
    // Four bytes are needed for the pair after "PK", and they also keep the substr at offset 4
    // below within range.
    if (first.size() >= 4 && first.substr(0, 2) == "PK") {
        const std::string_view next = first.substr(2, 2);
        // The second pair marks an archive without entries: it counts as a zip here, and
        // unpack_package then finds no package in it.
        if (next == "\x03\x04" || next == "\x05\x06" || next == "\x07\x08") {
            return DownloadKind::zip_archive;
        }
        if (next == "00" && first.substr(4, 4) == std::string_view("PK\x03\x04", 4)) {
            return DownloadKind::zip_archive;
        }
    }
    return DownloadKind::unknown;
}

Status unpack_package(const std::string& zip_path, const std::string& out_path,
                      std::uint64_t max_bytes) {
    int zip_error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(zip_path.c_str(), ZIP_RDONLY, &zip_error));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, zip_error);
        std::string text = std::string("the archive cannot be read: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
        return make_error(text);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    zip_int64_t chosen = -1;
    // Runs on after a package is found, so a bad name behind it still condemns the archive.
    for (zip_int64_t i = 0; i < count; ++i) {
        // Raw means the name comes as stored, without conversion to another encoding.
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name == nullptr) return make_error(std::string("the archive cannot be read: ") + zip_strerror(archive.get()));
        if (leaves_folder(name)) {
            return make_error(std::string("the archive holds an entry outside its folder: ") + name);
        }
        if (chosen < 0 && is_package_name(name)) chosen = i;
    }
    if (chosen < 0) return make_error("binary for the current target not found in the archive");
    // A declared size above the limit is refused before a byte is written.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(chosen), 0, &stat) != 0) {
        return make_error(std::string("the archive cannot be read: ") + zip_strerror(archive.get()));
    }
    // The declared size may be absent or untrue, so the copy loop counts the real bytes too.
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > max_bytes) {
        return make_error(too_large_text(max_bytes));
    }

    std::unique_ptr<zip_file_t, ZipFileCloser> entry(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(chosen), 0));
    if (!entry) return make_error(std::string("the archive cannot be read: ") + zip_strerror(archive.get()));

    // Created only after all checks of names and size, so a refused archive leaves no file behind.
    Result<platform::UniqueFd> opened = platform::create_new_file(out_path, 0600);
    if (!opened) return opened.error();
    platform::UniqueFd fd = std::move(opened).value();
    std::vector<char> buffer(1 << 16);
    std::uint64_t written = 0;
    Status wrote;
    // Reading errors and the size limit are put here as text, while `wrote` carries errors of the
    // output file.
    std::string failure;
    while (true) {
        const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
        // This can come after all the data: libzip compares the checksum at the end of the entry.
        if (n < 0) {
            failure = std::string("the archive cannot be read: ") + zip_file_strerror(entry.get());
            break;
        }
        if (n == 0) break;
        // With a limit of 100000 and 65536 written, the next piece may hold at most 34464 bytes.
        // `written` never passes the limit, so the subtraction cannot wrap.
        if (static_cast<std::uint64_t>(n) > max_bytes - written) {
            failure = too_large_text(max_bytes);
            break;
        }
        written += static_cast<std::uint64_t>(n);
        wrote = platform::write_all(fd.get(), {buffer.data(), static_cast<std::size_t>(n)});
        if (!wrote) break;
    }
    if (wrote && failure.empty()) wrote = platform::sync_file(fd.get());
    // Closing can reveal a delayed write error. It is reported only if nothing failed earlier, so
    // the first cause is kept.
    if (const int code = fd.close_checked(); code != 0 && wrote && failure.empty()) {
        wrote = platform::os_error(code);
    }
    if (!wrote || !failure.empty()) {
        (void)platform::remove_file(out_path);
        return failure.empty() ? wrote : Status(make_error(failure));
    }
    return Status::success();
}

}  // namespace tidyloom::update

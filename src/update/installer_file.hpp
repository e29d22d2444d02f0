// The downloaded release on disk: a private temporary folder (mode 0700) holding the
// download, and the installer made from it. On Linux the installer is a Debian package,
// downloaded as such or inside a zip archive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace tidyloom::update {

// A private folder and the files of ours in it; removed whole by `remove()` or by the
// destructor unless `keep()` was called (the installer still needs its file).
class PrivateFolder {
public:
    // Makes "tidyloom-update-XXXXXX" in `parent` ($TMPDIR or /tmp when empty).
    static Result<PrivateFolder> make(const std::string& parent);
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    ~PrivateFolder();

    const std::string& path() const { return path_; }
    // A path for a file of ours in the folder; the file is removed with the folder.
    std::string file(std::string_view name);
    void keep() { kept_ = true; }
    void remove();

private:
    explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
    std::vector<std::string> files_;
    bool kept_ = false;
};

enum class DownloadKind { debian_package, zip_archive, unknown };

// The kind from the first bytes: "!<arch>\ndebian-binary" or a zip signature.
DownloadKind download_kind(std::string_view first_bytes);

// Unpacks the first entry of the zip at `zip_path` whose name ends in ".deb" into the new
// file `out_path`, at most `max_bytes` bytes; an entry that declares more is refused
// before anything is written. An archive with an entry whose name is
// absolute or has a ".." part is refused whole; so is one without a ".deb" entry
// ("binary for the current target not found in the archive").
Status unpack_package(const std::string& zip_path, const std::string& out_path,
                      std::uint64_t max_bytes);

}  // namespace tidyloom::update

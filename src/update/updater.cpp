/*
 * Finds out whether a newer release exists and fetches its installer. A caller passes Settings to
 * check and hands the Release it gets to download_installer, which streams the package into a
 * private folder, verifies its signature and only then looks at what it contains. Failures carry a
 * FailureKind that tells server trouble, local saving, a missing key and a bad signature apart;
 * those from http_get are passed on as they are. Nothing is installed here: the result is a path
 * and the folder that holds it.
 */
#include "update/updater.hpp"

#include <cerrno>
#include <cstdio>

#include "platform/fs.hpp"
#include "platform/open_file.hpp"
#include "platform/product.hpp"
#include "update/minisign.hpp"

namespace tidyloom::update {

namespace {

// 1 MiB for the manifest and 512 MiB for the package. The second is also the size passed to
// unpack_package.
constexpr std::uint64_t kMaxManifestBytes = 1 << 20;
constexpr std::uint64_t kMaxDownloadBytes = 512ull << 20;

// Up to `count` bytes from the start of a file.
Result<std::string> first_bytes(const std::string& path, std::size_t count) {
    Result<platform::UniqueFd> fd = platform::open_for_reading(path);
    if (!fd) return fd.error();
    std::string bytes(count, '\0');
    Result<std::size_t> n = platform::read_at(
        fd->get(), 0, {reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()});
    if (!n) return n.error();
    // A file shorter than `count` gives a shorter string, not an error.
    bytes.resize(*n);
    return bytes;
}

}  // namespace

Settings program_settings() {
    Settings s;
    s.endpoint = std::string(product::update_endpoint());
    s.public_key = std::string(product::update_public_key());
    s.current_version = std::string(product::version());
    s.values = EndpointValues{"linux", "x86_64", s.current_version, "deb"};
    // platform_entry takes the first key present, so an entry for the deb package wins over the
    // general one.
    s.platform_keys = {"linux-x86_64-deb", "linux-x86_64"};
    s.manifest_limits = HttpLimits{std::chrono::seconds(30), std::chrono::seconds(60),
                                   std::chrono::seconds(120), kMaxManifestBytes};
    s.download_limits = HttpLimits{std::chrono::seconds(30), std::chrono::seconds(60),
                                   std::chrono::seconds(1800), kMaxDownloadBytes};
    return s;
}

// Without a key, check still works, but download_installer fails with `no_key` before it makes any
// request.
bool installs_updates(const Settings& settings) { return !settings.public_key.empty(); }

// An empty optional is a success with nothing to offer: status 204, or a version that is not above
// the current one. With 1.0.12 running, 1.0.11 and 1.0.12 give that, and 1.0.13 gives a Release.
Outcome<std::optional<Release>> check(const Settings& settings) {
    if (Status ok = check_endpoint(settings.endpoint); !ok) return fail(FailureKind::server, ok.error());
    Result<Version> current = parse_version(settings.current_version);
    if (!current) return fail(FailureKind::server, current.error());

    std::string body;
    const HttpRequest request{fill_endpoint(settings.endpoint, settings.values), "application/json",
                              settings.manifest_limits, settings.ca_file};
    Outcome<long> status = http_get(request, [&](std::string_view piece) {
        body.append(piece);
        return true;
    });
    if (!status) return status.error();
    // 204 carries no body and lies within the accepted range below, so it has to be handled before
    // the body is parsed.
    if (*status == 204) return std::optional<Release>();
    if (*status < 200 || *status > 299) {
        return fail(FailureKind::server, make_error("Could not fetch a valid release JSON from the remote"));
    }

    Result<ReleaseManifest> manifest = parse_manifest(body);
    if (!manifest) return fail(FailureKind::server, manifest.error());
    // Compared before the platform lookup, so an endpoint still serving the current release causes
    // no error when it has no entry for this platform.
    if (!(manifest->version > *current)) return std::optional<Release>();
    Result<PlatformEntry> entry = platform_entry(*manifest, settings.platform_keys);
    if (!entry) return fail(FailureKind::server, entry.error());
    return std::optional<Release>(
        Release{manifest->version_text, manifest->notes, std::move(entry).value()});
}

Outcome<Installer> download_installer(const Settings& settings, const Release& release) {
    if (settings.public_key.empty()) {
        return fail(FailureKind::no_key,
                    make_error("this build carries no updater public key, so no update can be verified"));
    }
    const auto save_failure = [](const Error& e) { return fail(FailureKind::save, e); };
    const auto server_failure = [](const Error& e) { return fail(FailureKind::server, e); };
    Result<PrivateFolder> made = PrivateFolder::make(settings.temp_parent);
    if (!made) return save_failure(made.error());
    PrivateFolder folder = std::move(made).value();

    // Streamed to a private file: the package is never held in memory.
    const std::string download = folder.file("download");
    {
        Result<platform::UniqueFd> opened = platform::create_new_file(download, 0600);
        if (!opened) return save_failure(opened.error());
        const platform::UniqueFd fd = std::move(opened).value();
        Status written;
        const HttpRequest request{release.entry.url, "application/octet-stream",
                                  settings.download_limits, settings.ca_file};
        Outcome<long> status = http_get(request, [&](std::string_view piece) {
            written = platform::write_all(fd.get(), piece);
            return written.ok();
        });
        // The callback answers false after a failed write, so `written` is examined before
        // `status`: a full disk is then reported as a save failure, whatever http_get returned.
        if (!written) return save_failure(written.error());
        if (!status) return status.error();
        if (*status < 200 || *status > 299) {
            return server_failure(
                make_error("`Download request failed with status: " + status_line(*status) + "`"));
        }
        if (Status synced = platform::sync_file(fd.get()); !synced) return save_failure(synced.error());
        // Runs on the descriptor the data was written through, before the package is renamed,
        // unpacked or inspected. On failure no file has been given the installer's name.
        if (Status verified = verify_release_file(fd.get(), settings.public_key,
                                                  release.entry.signature, release.version);
            !verified) {
            return fail(FailureKind::signature, verified.error());
        }
    }

    Result<std::string> head = first_bytes(download, 32);
    if (!head) return save_failure(head.error());
    // The version is a checked semantic version: letters, digits, '.', '-', '+' only.
    const std::string installer = folder.file("tidyloom_" + release.version + "_amd64.deb");
    switch (download_kind(*head)) {
        case DownloadKind::debian_package:
            if (Status moved = platform::rename_no_replace(download, installer); !moved) {
                return save_failure(moved.error());
            }
            break;
        case DownloadKind::zip_archive: {
            // The signature covers the archive as downloaded, so the package inside is vouched for
            // through it and has no signature check of its own.
            if (Status unpacked = unpack_package(download, installer, settings.download_limits.max_bytes);
                !unpacked) {
                // A nonzero os_code is taken as a failed system call, hence a local problem;
                // without one the archive is blamed on the server.
                return unpacked.error().os_code != 0 ? save_failure(unpacked.error())
                                                     : server_failure(unpacked.error());
            }
            (void)platform::remove_file(download);
            // What came out of the archive is tested as well, so a zip within a zip is refused.
            Result<std::string> inner = first_bytes(installer, 32);
            if (!inner) return save_failure(inner.error());
            if (download_kind(*inner) != DownloadKind::debian_package) {
                return server_failure(make_error("invalid updater binary format"));
            }
            break;
        }
        case DownloadKind::unknown:
            return server_failure(make_error("invalid updater binary format"));
    }
    // The path lies inside the folder, so the folder object is handed over with it.
    return Installer{std::move(folder), installer};
}

}  // namespace tidyloom::update

// The updater against a loopback HTTPS server (tests/update/release_server.py with a test
// CA made for the run).
//
// Figures:
//   check: median over 20 update checks (manifest fetch, TLS handshake included, manifest
//          read, version compare), against a baseline measured in the same run: a bare
//          libcurl GET of the same manifest with a fresh handle, 20 times;
//   memory: the process's resident peak while downloading and verifying a 100 MiB
//          package, against the same for a 1 MiB package: flat when the package is
//          streamed to disk, not held in memory.
//
// Needs python3, openssl and minisign. Usage: bench_update [checks (default 20)]
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_programs.hpp"
#include "support/measure.hpp"
#include "update/updater.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tidyloom;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string, with no error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The encoded length libsodium gives counts a closing zero byte, which the resize drops: 3 bytes
// in need a buffer of 5 and give 4 characters.
std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// A /proc/self/status figure in KiB.
long status_kib(const char* key) {
    // `key` carries its colon and must start the line. atol skips the blanks after it and stops at
    // the unit, so "VmRSS:   5120 kB" gives 5120. Without such a line the result is -1.
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    }
    return -1;
}

// Writing 5 sets VmHWM back to the current resident size. Without it the peak would cover
// everything since the program started, including the previous download.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
    const int checks = argc > 1 ? std::atoi(argv[1]) : 20;
    // sodium_init gives 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) return 1;
    std::string folder = (fs::temp_directory_path() / "tidyloom-bench-update-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return 1;

    // The pipe carries the server's port back as one line of text. O_CLOEXEC keeps these two
    // descriptors from staying open in programs executed later.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 1;
    const pid_t server =
        tidyloom::testing::start_program({TIDYLOOM_PYTHON, TIDYLOOM_RELEASE_SERVER, folder}, fds[1]);
    // This copy of the write end has to go before the read loop: while it is open, a server that
    // dies early would never produce an end of input, and the loop would hang.
    close(fds[1]);
    std::string port;
    // Reads one byte at a time up to the newline, so "8443\n" gives "8443". An end of input before
    // any byte leaves `port` empty, which counts as a failed start below.
    for (char c = 0; read(fds[0], &c, 1) == 1 && c != '\n';) port += c;
    close(fds[0]);
    if (server < 0 || port.empty()) {
        std::fprintf(stderr, "bench_update: the release server did not start\n");
        return 1;
    }
    const std::string base = "https://127.0.0.1:" + port;
    // -W makes a key without a password, so neither this step nor the signing in `publish` stops
    // at a prompt.
    if (tidyloom::testing::run_program({"minisign", "-G", "-W", "-p", folder + "/k.pub", "-s",
                                         folder + "/k.key"}) != 0) {
        std::fprintf(stderr, "bench_update: minisign is missing\n");
        return 1;
    }

    update::Settings settings = update::program_settings();
    // With linux and x86_64 filled in, this becomes the path that routes.json maps to the
    // manifest.
    settings.endpoint = base + "/updates/{{target}}-{{arch}}/latest.json";
    // The whole public key file, comment line included, is encoded as one base64 text; the
    // signature file is treated the same way in `publish`.
    settings.public_key = base64(read_file(folder + "/k.pub"));
    settings.ca_file = folder + "/ca.pem";
    settings.temp_parent = folder;

    // A release of `mib` MiB, signed, published.
    const auto publish = [&](int mib) {
        // The package begins like a .deb, an ar archive whose first member is debian-binary. The
        // resize then pads it to the exact size: for 1 MiB, 24 bytes of header and 1048552 of 'p'.
        std::string bytes = "!<arch>\ndebian-binary   ";
        bytes.resize(static_cast<std::size_t>(mib) << 20, 'p');
        write_file(folder + "/package", bytes);
        // Signing comes after the package is written and before the manifest, which embeds the
        // signature. The trusted comment names the same version as the manifest.
        tidyloom::testing::run_program({"minisign", "-S", "-s", folder + "/k.key", "-m",
                                        folder + "/package", "-x", folder + "/package.minisig",
                                        "-t", "version:1.0.13"});
        const std::string signature = base64(read_file(folder + "/package.minisig"));
        write_file(folder + "/manifest.json",
                   R"({"version":"1.0.13","notes":"n","platforms":{"linux-x86_64-deb":{"url":")" +
                       base + R"(/p.deb","signature":")" + signature + R"("}}})");
        write_file(folder + "/routes.json",
                   R"({"/updates/linux-x86_64/latest.json":{"file":"manifest.json"},"/p.deb":{"file":"package"}})");
    };
    publish(1);

    // Check against a bare GET of the same manifest.
    std::vector<double> bare, check;
    const std::string manifest_url = base + "/updates/linux-x86_64/latest.json";
    for (int i = 0; i < checks; ++i) {
        const auto t0 = Clock::now();
        // A new handle each round shares no connection with the last, so the handshake is paid
        // every time; setup and cleanup are inside the timed span too.
        CURL* c = curl_easy_init();
        curl_easy_setopt(c, CURLOPT_URL, manifest_url.c_str());
        curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
        // The body is dropped, but the callback must report all s * n bytes as taken or curl
        // aborts the transfer. The plus sign turns the lambda into the plain function pointer that
        // a variadic call needs.
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
        curl_easy_perform(c);
        curl_easy_cleanup(c);
        bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());

        const auto t1 = Clock::now();
        auto found = update::check(settings);
        check.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
        // `found` has two levels: the check itself may fail, or succeed and hold no release.
        // Either one ends the run.
        if (!found || !*found) {
            std::fprintf(stderr, "bench_update: the check failed: %s\n", found ? "no update" : found.error_text().c_str());
            return 1;
        }
    }
    std::printf("update check, median of %d: %.2f ms (bare GET %.2f ms, ratio %.2f)\n", checks,
                bench::median(check), bench::median(bare), bench::median(check) / bench::median(bare));

    // Resident peak above the start of each download, 1 MiB then 100 MiB.
    long peaks[2] = {0, 0};
    const int sizes[2] = {1, 100};
    for (int i = 0; i < 2; ++i) {
        // Each size needs its own check after publishing, because the manifest's signature belongs
        // to one package.
        publish(sizes[i]);
        auto release = update::check(settings);
        if (!release || !*release) return 1;
        reset_peak();
        // Read after the reset, so the start and the peak describe the same span.
        const long before = status_kib("VmRSS:");
        const auto t0 = Clock::now();
        auto installer = update::download_installer(settings, **release);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        peaks[i] = status_kib("VmHWM:");
        if (!installer) {
            std::fprintf(stderr, "bench_update: the download failed: %s\n", installer.error_text().c_str());
            return 1;
        }
        std::printf("download and verify %d MiB: %.2f s, resident peak %ld KiB (%+ld KiB over the start)\n",
                    sizes[i], seconds, peaks[i], peaks[i] - before);
    }
    // A ratio near 1 means memory does not grow with the package. With a 12000 KiB peak for 1 MiB,
    // holding 100 MiB whole would give roughly 114400 KiB, a ratio of about 9.5.
    std::printf("memory peak, 100 MiB package against 1 MiB: %ld KiB against %ld KiB (ratio %.2f; "
                "a package held whole would add about 102400 KiB)\n",
                peaks[1], peaks[0], double(peaks[1]) / double(peaks[0]));

    // The server is killed and reaped before the folder it was given is removed.
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    fs::remove_all(folder);
    return 0;
}

#include "engine/pdf_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/unicode.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/spawn.hpp"

namespace tidyloom {
namespace {

constexpr std::string_view worker_name = "tidyloom-pdftext";

std::string executable_folder() {
    const Result<std::string> program = platform::own_executable();
    return program ? platform::parent_path(*program) : std::string();
}

class FileCloser {
public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() { ::close(fd_); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    int fd_;
};

std::uint64_t read_le64(std::string_view bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    }
    return value;
}

// The worker's answer: see src/tools/pdftext_main.cpp for its form.
PdfText decode_answer(std::string_view answer) {
    if (answer == "L") return PdfTextError::Locked;
    if (answer.size() < 9 || answer.front() != 'T') return PdfTextError::Unreadable;
    const std::uint64_t length = read_le64(answer.substr(1, 8));
    if (length != answer.size() - 9) return PdfTextError::Unreadable;
    std::string text(answer.substr(9));
    if (!has_letter_or_digit(text)) return PdfTextError::NoText;
    return text;
}

}  // namespace

PdfWorker default_pdf_worker() {
    PdfWorker worker;
    const char* chosen = std::getenv("TIDYLOOM_PDFTEXT");
    if (chosen != nullptr && chosen[0] == '/') {
        worker.program = chosen;
    } else {
        // Beside the program in a build folder; in an installed tree, where the build put
        // its helper programs relative to the program's folder.
        const std::string folder = executable_folder();
        worker.program = platform::join_path(folder, worker_name);
        const std::string installed = platform::join_path(
            platform::join_path(folder, TIDYLOOM_HELPERS_FROM_PROGRAM), worker_name);
        if (!platform::path_exists(worker.program) && platform::path_exists(installed)) {
            worker.program = installed;
        }
    }
    return worker;
}

Result<std::string, PdfTextError> read_pdf_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return PdfTextError::Unreadable;
    // Only a plain file: a FIFO or a device could block the scan or never end.
    if (!S_ISREG(info.st_mode)) return PdfTextError::Unreadable;
    if (static_cast<std::uint64_t>(info.st_size) > pdf_max_file_bytes) return PdfTextError::TooBig;

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return PdfTextError::Unreadable;
    FileCloser closer(fd);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return PdfTextError::Unreadable;

    // Read one byte past the limit so a file that grew since the look above is caught.
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), pdf_max_file_bytes) + 1));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > pdf_max_file_bytes) return PdfTextError::TooBig;
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, pdf_max_file_bytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return PdfTextError::Unreadable;
        }
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

PdfText extract_pdf_text(std::string_view bytes, const PdfWorker& worker) {
    platform::SpawnRequest request;
    request.program = worker.program;
    request.input = bytes;
    request.deadline = worker.deadline;
    request.memory_limit = worker.memory_limit;
    request.max_output = worker.max_answer + 9;
    request.silence_stderr = true;

    const auto run = platform::run_process(request);
    if (!run.ok()) return PdfTextError::Unreadable;
    using End = platform::SpawnResult::End;
    switch (run->end) {
        case End::timed_out:
            return PdfTextError::TimedOut;
        case End::output_overflow:
        case End::signalled:
            return PdfTextError::Unreadable;
        case End::exited:
            break;
    }
    // Gone without a word, like a worker that dropped its channel.
    if (run->output.empty()) return PdfTextError::TimedOut;
    if (run->exit_code != 0) return PdfTextError::Unreadable;
    return decode_answer(run->output);
}

}  // namespace tidyloom

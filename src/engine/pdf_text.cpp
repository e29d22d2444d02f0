#include "engine/pdf_text.hpp"

#include <cerrno>
#include <cstdlib>
#include <utility>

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
    const Result<platform::FileInfo> info = platform::file_info(path, true);
    // Only a plain file: a FIFO or a device could block the scan or never end.
    if (!info || info->kind != platform::EntryKind::regular) return PdfTextError::Unreadable;
    if (info->size > pdf_max_file_bytes) return PdfTextError::TooBig;

    Result<std::string> bytes =
        platform::read_regular_file(path, pdf_max_file_bytes, platform::Links::follow);
    if (bytes) return std::move(bytes).value();
    // A file that grew past the limit since the look above.
    return bytes.error().os_code == EFBIG ? PdfTextError::TooBig : PdfTextError::Unreadable;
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

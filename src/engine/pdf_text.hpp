// Reading a PDF's text: the file is read here, and the text of its first two pages comes from
// the worker process tidyloom-pdftext, which is killed when it does not answer in time. A PDF
// can make the worker crash, spin or eat memory; none of that reaches the program.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tidyloom {

// Why a PDF's text could not be had, in this order.
enum class PdfTextError {
    NoText,      // the pages read hold no letter or digit
    Locked,      // a password is needed to open it
    TooBig,      // larger than pdf_max_file_bytes
    TimedOut,    // the worker did not answer in time
    Unreadable,  // not readable as a file or as a PDF, or the worker failed
};

// Files above this size are not read.
inline constexpr std::uint64_t pdf_max_file_bytes = 26'214'400;

// The text of the first two pages (each followed by "\n"), or why there is none.
using PdfText = Result<std::string, PdfTextError>;

// How the worker is run.
struct PdfWorker {
    std::string program;  // absolute path of tidyloom-pdftext
    std::chrono::milliseconds deadline{3000};
    // Address-space cap of the worker: room for the libraries, a 25 MiB file and its parse.
    std::uint64_t memory_limit = std::uint64_t{512} << 20;
    // A longer answer is not the text of two pages: the worker is killed.
    std::size_t max_answer = std::size_t{8} << 20;
};

// The worker to use: $TIDYLOOM_PDFTEXT when it holds an absolute path, else
// tidyloom-pdftext in the folder of the running executable, else in the installed
// helpers' folder (the libexec folder, found relative to the executable's).
PdfWorker default_pdf_worker();

// The whole file, or TooBig when it is larger than pdf_max_file_bytes (found before
// reading), or Unreadable when it is not a regular file or cannot be read. Links are followed.
Result<std::string, PdfTextError> read_pdf_file(const std::string& path);

// Runs the worker over the bytes: the text, or NoText, Locked, TimedOut or Unreadable. A
// worker that cannot be started, crashes or answers out of form is Unreadable; one still
// running at the deadline is killed and gives TimedOut.
PdfText extract_pdf_text(std::string_view bytes, const PdfWorker& worker);

}  // namespace tidyloom

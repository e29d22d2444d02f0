// tidyloom-pdftext: reads one PDF from standard input and writes the text of its first two
// pages to standard output. It runs as its own process so that a hostile PDF can crash it or
// make it spin without harming the program, which kills it at its deadline.
//
// Answer on standard output, one of:
//   'T' + 8-byte little-endian length + that many bytes of UTF-8 text
//   'L'   the document is locked by a user password
//   'U'   the input is not a readable PDF (or is larger than the limit)
// The exit status is 0 whenever an answer was written.

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

namespace {

constexpr std::size_t max_input_bytes = 26'214'400;
constexpr int pages_to_read = 2;

void ignore_poppler_message(const std::string&, void*) {}

bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads all of standard input; false when it cannot be read or exceeds the limit.
bool read_input(std::string& data) {
    data.reserve(1u << 20);
    char buffer[1u << 16];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (data.size() + static_cast<std::size_t>(n) > max_input_bytes) return false;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string text_answer(const std::string& text) {
    std::string answer(1, 'T');
    std::uint64_t length = text.size();
    for (int i = 0; i < 8; ++i) {
        answer.push_back(static_cast<char>(length & 0xFF));
        length >>= 8;
    }
    answer += text;
    return answer;
}

// The text of pages 1..min(n, 2), each followed by one line feed. A page that cannot be
// made or read ends the reading; what came before it stays.
std::string first_pages_text(const poppler::document& document) {
    std::string text;
    const int count = std::min(document.pages(), pages_to_read);
    for (int index = 0; index < count; ++index) {
        try {
            std::unique_ptr<poppler::page> page(document.create_page(index));
            if (!page) break;
            const poppler::byte_array utf8 =
                page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
            text.append(utf8.begin(), utf8.end());
            text.push_back('\n');
        } catch (const std::exception&) {
            break;
        }
    }
    return text;
}

std::string answer_for(const std::string& data) {
    if (data.empty()) return "U";
    // Empty owner and user passwords: an owner-password-only file opens; a user password
    // leaves the document locked.
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
    if (!document) return "U";
    // A locked document crashes on nearly every other call: ask nothing more.
    if (document->is_locked()) return "L";
    return text_answer(first_pages_text(*document));
}

}  // namespace

int main() {
    // Die with the program rather than outlive it on a PDF that never ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    poppler::set_debug_error_function(ignore_poppler_message, nullptr);

    std::string answer;
    try {
        std::string data;
        answer = read_input(data) ? answer_for(data) : "U";
    } catch (...) {
        answer = "U";
    }
    return write_all(answer) ? 0 : 1;
}

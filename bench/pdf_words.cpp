// The PDF word verdict against pdftotext: 200 two-page PDFs, each judged by our check (which
// starts the worker process per file) and converted by `pdftotext -l 2` (one process per
// file as well), in the same run. Prints both times and the ratio ours / pdftotext.

#include <cairo-pdf.h>
#include <cairo.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pdf_words.hpp"
#include "platform/spawn.hpp"
#include "support/child_programs.hpp"
#include "support/measure.hpp"

namespace {

using Clock = bench::Steady;
using bench::seconds_since;
constexpr int file_count = 200;
// Each side keeps its fastest round, so a passing slowdown in one round does not set the figure.
constexpr int rounds = 3;

// Cairo hands over the finished PDF in pieces, and each call appends one to the string behind
// `closure`, so the document is built in memory without a file. Returning success lets cairo carry
// on writing.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Two A4 pages of ordinary business text; every third file is an invoice.
std::string make_two_page_pdf(int n) {
    std::string pdf;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_to_string, &pdf, 595, 842);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    for (int page = 0; page < 2; ++page) {
        // Baselines run from 50 to 50 + 44 * 16 = 754 points, inside the 842-point page, so no
        // line falls off the bottom.
        for (int line = 0; line < 45; ++line) {
            std::ostringstream text;
            // True for n = 0, 3, ... 198, that is 67 of the 200 files. The word stands only near
            // the end of the second page, so a verdict that stopped after page one would miss it.
            if (page == 1 && line == 40 && n % 3 == 0) {
                text << "Invoice " << n << "  Total due: EUR " << n << ",50";
            } else {
                text << "Line " << line << " of page " << page + 1 << ": order " << n * 100 + line
                     << " shipped to customer account " << (n * 7919 + line) % 10007
                     << ", r\u00E9f\u00E9rence d\u00E9j\u00E0 not\u00E9e.";
            }
            cairo_move_to(cr, 40, 50 + line * 16);
            cairo_show_text(cr, text.str().c_str());
        }
        // Emits the page and starts a blank one; without it both pages' text would land on one
        // sheet.
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the document through append_to_string, so `pdf` is complete
    // only after this and must still exist here.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return pdf;
}

}  // namespace

int main() {
    const std::string pdftotext = tidyloom::testing::find_program("pdftotext");
    if (pdftotext.empty()) {
        std::fprintf(stderr, "bench_pdf_words: pdftotext not found\n");
        return 1;
    }
    std::string folder_pattern = (std::filesystem::temp_directory_path() / "tidyloom-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so the pattern must be writable and is
    // copied as the folder name only afterwards.
    if (::mkdtemp(folder_pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folder_pattern;
    std::vector<std::string> files;
    for (int n = 0; n < file_count; ++n) {
        files.push_back(folder + "/doc-" + std::to_string(n) + ".pdf");
        // The temporary stream closes at the end of this statement, so the file is fully written
        // before anything reads it.
        std::ofstream(files.back(), std::ios::binary) << make_two_page_pdf(n);
    }
    const std::vector<std::string> words = {"receipt", "invoice"};
    const std::string text_out = folder + "/out.txt";

    double ours = 1e300;
    double theirs = 1e300;
    int matched = 0;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        // Reset per round, so the printed verdicts count each file once, not three times.
        matched = failed = 0;
        auto start = Clock::now();
        for (const std::string& file : files) {
            const tidyloom::PdfCheck check = tidyloom::pdf_words_check(file, words, false);
            matched += check.outcome == tidyloom::PdfCheck::Outcome::matched;
            failed += check.outcome == tidyloom::PdfCheck::Outcome::failed;
        }
        ours = std::min(ours, seconds_since(start));

        start = Clock::now();
        for (const std::string& file : files) {
            tidyloom::platform::SpawnRequest request;
            request.program = pdftotext;
            // Each conversion overwrites the same output file; its text is never read, as only the
            // time matters.
            request.args = {"-l", "2", file, text_out};
            request.deadline = std::chrono::seconds(30);
            const auto run = tidyloom::platform::run_process(request);
            if (!run.ok() || run->exit_code != 0) {
                std::fprintf(stderr, "bench_pdf_words: pdftotext failed on %s\n", file.c_str());
                return 1;
            }
        }
        theirs = std::min(theirs, seconds_since(start));
    }
    std::filesystem::remove_all(folder);

    std::printf("files: %d two-page PDFs, best of %d rounds\n", file_count, rounds);
    std::printf("verdicts: %d matched, %d failed\n", matched, failed);
    std::printf("ours (pdf_words_check): %.3f s, %.2f ms per file\n", ours, ours * 1000 / file_count);
    std::printf("pdftotext -l 2:         %.3f s, %.2f ms per file\n", theirs,
                theirs * 1000 / file_count);
    std::printf("ratio ours / pdftotext: %.2f\n", ours / theirs);
    return failed == 0 ? 0 : 1;
}

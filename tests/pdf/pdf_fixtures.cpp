/*
 * Makes inputs for the PDF and process tests: cairo draws pages into a string, qpdf encrypts them
 * in a child process, and small helpers pad a PDF or write a script. Failures are reported with
 * EXPECT, so a helper carries on after one and may return an unusable result. encrypt_pdf uses two
 * fixed file names in its work folder, so calls that share a folder must not overlap.
 */
#include "pdf/pdf_fixtures.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/spawn.hpp"
#include "support/child_programs.hpp"
#include "support/patience.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::testing {
namespace {

// Cairo hands over the PDF in pieces; `closure` is the string that collects them and must outlive
// the surface.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string make_pdf(const std::vector<std::string>& pages) {
    std::string pdf;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_to_string, &pdf, 595, 842);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    for (const std::string& page : pages) {
        std::stringstream lines(page);
        std::string line;
        // Baselines run 60, 78, 96 and so on down an 842-point page. Nothing wraps or starts a new
        // page.
        double y = 60;
        while (std::getline(lines, line)) {
            if (!line.empty()) {
                cairo_move_to(cr, 50, y);
                cairo_show_text(cr, line.c_str());
            }
            // An empty line draws nothing but still takes up its height.
            y += 18;
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the document into `pdf`, so it must come before the status
    // check and the return.
    cairo_surface_finish(surface);
    EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    return pdf;
}

std::string encrypt_pdf(const std::string& pdf, const std::string& user,
                        const std::string& owner, const std::string& work_folder) {
    const std::string in = work_folder + "/plain-for-qpdf.pdf";
    const std::string out = work_folder + "/encrypted-by-qpdf.pdf";
    write_text_file(in, pdf);
    platform::SpawnRequest request;
    request.program = find_program("qpdf");
    // run_process refuses a bare program name, so the fallback is a full path.
    if (request.program.empty()) request.program = "/usr/bin/qpdf";
    request.args = {"--encrypt", user, owner, "256", "--", in, out};
    request.deadline = kPatience;
    const auto run = platform::run_process(request);
    EXPECT_TRUE(run.ok() && run->end == platform::SpawnResult::End::exited &&
                run->exit_code == 0)
        << "qpdf failed";
    return read_text_file(out);
}

std::string pad_pdf(std::string pdf, std::size_t size) {
    // The cross-reference data and the objects it locates lie before the last "startxref", so
    // bytes inserted here shift none of their offsets.
    const std::size_t at = pdf.rfind("startxref");
    EXPECT_NE(at, std::string::npos);
    EXPECT_GE(size, pdf.size());
    // Unsigned subtraction: `size` must not be below the PDF's own size.
    const std::size_t room = size - pdf.size();
    std::string padding;
    if (room == 1) {
        padding = "\n";
    } else if (room >= 2) {
        // The "%" and the line break take two bytes: a room of 5 gives "%xxx\n". A room of 1 fits
        // only the line break.
        padding = "%" + std::string(room - 2, 'x') + "\n";
    }
    pdf.insert(at, padding);
    return pdf;
}

// The first line and the execute permission let the script be started directly as a program.
std::string write_script(const std::string& path, const std::string& body) {
    write_text_file(path, "#!/bin/sh\n" + body + "\n");
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
}

}  // namespace tidyloom::testing

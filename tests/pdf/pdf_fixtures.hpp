// Test PDFs made on the spot: pages of text drawn with cairo, encryption by qpdf.
#pragma once

#include <string>
#include <vector>

namespace tidyloom::testing {

// A PDF with one page per entry; each page shows its text one line per "\n" (an empty
// entry is a blank page).
std::string make_pdf(const std::vector<std::string>& pages);

// The PDF encrypted with AES-256 by qpdf: `user` may be empty (anyone can open it; the
// owner password only limits what they may do). Fails the test when qpdf fails.
std::string encrypt_pdf(const std::string& pdf, const std::string& user,
                        const std::string& owner, const std::string& work_folder);

// The PDF padded with a comment before its trailer to exactly `size` bytes; it still parses.
std::string pad_pdf(std::string pdf, std::size_t size);

// Writes an executable shell script (made to stand in for a worker) and returns its path.
std::string write_script(const std::string& path, const std::string& body);

}  // namespace tidyloom::testing

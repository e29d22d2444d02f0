// A stand-in for the PDF text worker that holds a pass inside its PDF read: it touches
// <gate>/started, then waits until <gate>/release exists (at most `longest`), and answers
// nothing. TIDYLOOM_PDFTEXT names it for the rest of the test. held_pass_started waits for
// the pass to reach it; release_held_pass lets it go.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/patience.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::testing {

inline void install_held_pdf_worker(TempHome& home, const std::string& gate,
                                    std::chrono::seconds longest = kPatience) {
    std::filesystem::create_directories(gate);
    const std::string worker = home.path("slow-pdftext");
    const std::string ticks = std::to_string(longest.count() * 100);
    write_text_file(worker, "#!/bin/sh\ntouch '" + gate + "/started'\ni=0\n"
                            "while [ ! -e '" + gate + "/release' ] && [ $i -lt " + ticks + " ]; do "
                            "sleep 0.01; i=$((i+1)); done\nexit 1\n");
    ::chmod(worker.c_str(), 0755);
    home.set_env("TIDYLOOM_PDFTEXT", worker);
}

// True once a pass waits in the stand-in's PDF read; false after kPatience without.
inline bool held_pass_started(const std::string& gate) {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < give_up) {
        if (std::filesystem::exists(gate + "/started")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(gate + "/started");
}

inline void release_held_pass(const std::string& gate) { write_text_file(gate + "/release", ""); }

}  // namespace tidyloom::testing

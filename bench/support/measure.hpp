// What every benchmark needs to measure and report: elapsed time, medians, and a display
// for the ones that open windows. Failures go through bench::fail (flat_folder.hpp).
#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

namespace bench {

using Steady = std::chrono::steady_clock;

// Seconds elapsed since `start`.
double seconds_since(Steady::time_point start);

// The median: the middle value, or the mean of the two middle ones. `values` is not empty.
double median(std::vector<double> values);

// The folder a benchmark works in: "<parent>/<name>" when a parent is given (made when
// missing), else a fresh temporary folder under $TMPDIR or /tmp.
std::string work_folder(const char* parent, const std::string& name);

// Where there is no display, runs this program again under xvfb-run (with `server_args`
// handed to its X server) and a session bus of its own, and does not return; otherwise,
// or when already run that way, returns at once.
void rerun_under_display(char** argv, const std::vector<std::string>& server_args = {});

}  // namespace bench

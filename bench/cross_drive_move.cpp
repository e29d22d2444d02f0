// A move of a 1 GiB file to another drive (a tmpfs), dense and sparse, onto a free name and
// onto a taken one (the move then picks the next free name), against a plain `cp` of the
// same file in the same run. The move keeps its intent record in a data folder beside the
// source, as the program's passes do. The source stays in the page cache for both, so the
// figures compare the copying itself.
//
// Usage: bench_cross_drive_move [source folder] [tmpfs folder]
//   (defaults: a fresh folder under $TMPDIR or /tmp, and /dev/shm)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/mover.hpp"
#include "support/flat_folder.hpp"
#include "support/measure.hpp"

namespace {

namespace fs = std::filesystem;
using bench::fail;
using bench::seconds_since;

constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
constexpr int kRounds = 5;

// A 1 GiB file: written in full, or only a few MiB of data spread over holes.
void make_source(const std::string& path, bool sparse) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot make " + path);
    std::vector<char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + 7);
    const std::uint64_t step = sparse ? kSize / 4 : chunk.size();
    for (std::uint64_t at = 0; at < kSize; at += step) {
        if (::pwrite(fd, chunk.data(), chunk.size(), static_cast<off_t>(at)) !=
            static_cast<ssize_t>(chunk.size())) {
            fail("cannot write " + path);
        }
    }
    if (::ftruncate(fd, static_cast<off_t>(kSize)) != 0 || ::fsync(fd) != 0) fail("cannot finish " + path);
    ::close(fd);
}

std::uint64_t blocks_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail("cannot stat " + path);
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

struct Figures {
    double move = 1e9;
    double cp = 1e9;
    std::uint64_t moved_bytes_on_disk = 0;
    std::uint64_t cp_bytes_on_disk = 0;
};

// Best of kRounds, the move and cp taking turns. A second name of the source keeps its data
// when the move removes the first; it is linked back before the next round. With
// `onto_taken`, a file already holds the name the move asks for.
Figures measure(const std::string& source_folder, const std::string& tmpfs, bool sparse,
                bool onto_taken) {
    const std::string keep = source_folder + "/keep.img";
    const std::string source = source_folder + "/disk.img";
    make_source(keep, sparse);
    Figures best;
    for (int round = 0; round < kRounds; ++round) {
        fs::remove(source);
        if (::link(keep.c_str(), source.c_str()) != 0) fail("cannot link " + source);
        const std::string taken = tmpfs + "/moved.img";
        if (onto_taken) std::ofstream(taken) << "taken";
        const std::string intents = source_folder + "/data/moves";
        auto start = bench::Steady::now();
        const auto moved = tidyloom::move_into_folder(source, tmpfs, "moved.img",
                                                      {.intents_folder = intents});
        best.move = std::min(best.move, seconds_since(start));
        if (!moved) fail("the move failed: " + moved.error().detail);
        if (onto_taken == (*moved == taken)) fail("the move went to " + *moved);
        if (fs::file_size(*moved) != kSize) fail("the move gave a file of the wrong size");
        best.moved_bytes_on_disk = blocks_of(*moved);
        fs::remove(*moved);
        fs::remove(taken);

        const std::string copied_to = tmpfs + "/copied.img";
        const std::string command = "cp '" + keep + "' '" + copied_to + "'";
        start = bench::Steady::now();
        if (std::system(command.c_str()) != 0) fail("cp failed");
        best.cp = std::min(best.cp, seconds_since(start));
        best.cp_bytes_on_disk = blocks_of(copied_to);
        fs::remove(copied_to);
    }
    fs::remove(keep);
    fs::remove(source);
    return best;
}

void print(const char* kind, const Figures& f) {
    std::printf("%s 1 GiB: move %.3f s, cp %.3f s, move/cp %.2f (aim <= 1.0); on the tmpfs: "
                "moved %.1f MiB, cp %.1f MiB\n",
                kind, f.move, f.cp, f.move / f.cp, f.moved_bytes_on_disk / 1048576.0,
                f.cp_bytes_on_disk / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
    bench::set_program_name("bench_cross_drive_move");
    const std::string source_folder =
        bench::work_folder(argc > 1 ? argv[1] : nullptr, "tidyloom-bench-cross-drive");
    std::string tmpfs_parent = argc > 2 ? argv[2] : "/dev/shm";
    std::string tmpfs = tmpfs_parent + "/tidyloom-bench-XXXXXX";
    if (::mkdtemp(tmpfs.data()) == nullptr) fail("cannot make a folder in " + tmpfs_parent);
    struct stat a {}, b {};
    if (::stat(source_folder.c_str(), &a) != 0 || ::stat(tmpfs.c_str(), &b) != 0 ||
        a.st_dev == b.st_dev) {
        fail(source_folder + " and " + tmpfs + " must be on different file systems");
    }

    print("dense", measure(source_folder, tmpfs, false, false));
    print("sparse", measure(source_folder, tmpfs, true, false));
    print("dense, onto a taken name,", measure(source_folder, tmpfs, false, true));
    print("sparse, onto a taken name,", measure(source_folder, tmpfs, true, true));
    fs::remove_all(tmpfs);
    fs::remove_all(source_folder);
    return 0;
}

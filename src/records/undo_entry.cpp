/*
 * Takes the identity of a file from its file information, and checks later information against it.
 */
#include "records/undo_entry.hpp"

#include "platform/clock.hpp"
#include "platform/fs.hpp"

namespace tidyloom {

FileIdentity identity_of(const platform::FileInfo& info) {
    FileIdentity identity{info.inode, std::nullopt};
    if (info.born) identity.born_ns = platform::unix_nanoseconds(*info.born);
    return identity;
}

bool is_same_file(const FileIdentity& identity, const platform::FileInfo& info) {
    if (identity.inode != info.inode) return false;
    // A birth time missing on either side cannot contradict, so the inode number decides alone.
    return !identity.born_ns || !info.born || *identity.born_ns == platform::unix_nanoseconds(*info.born);
}

}  // namespace tidyloom

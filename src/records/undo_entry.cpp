#include "records/undo_entry.hpp"

#include <chrono>

#include "platform/fs.hpp"

namespace tidyloom {

namespace {

std::int64_t nanoseconds_of(platform::TimePoint t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

FileIdentity identity_of(const platform::FileInfo& info) {
    FileIdentity identity{info.inode, std::nullopt};
    if (info.born) identity.born_ns = nanoseconds_of(*info.born);
    return identity;
}

bool is_same_file(const FileIdentity& identity, const platform::FileInfo& info) {
    if (identity.born_ns && info.born) return *identity.born_ns == nanoseconds_of(*info.born);
    return identity.inode == info.inode;
}

}  // namespace tidyloom

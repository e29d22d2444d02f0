#include "engine/pass_memory.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>

namespace tidyloom {

namespace {

void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t PassMemory::PdfKeyHash::operator()(const PdfKey& key) const {
    std::size_t seed = std::hash<std::uint64_t>{}(key.device);
    mix(seed, std::hash<std::uint64_t>{}(key.inode));
    mix(seed, std::hash<std::uint64_t>{}(key.size));
    mix(seed, std::hash<std::int64_t>{}(key.last_write_ns));
    mix(seed, key.collect ? 1 : 0);
    for (const std::string& word : key.words) mix(seed, std::hash<std::string>{}(word));
    return seed;
}

PassMemory& pass_memory_of(Core& core) {
    if (!core.engine.pass_memory) core.engine.pass_memory = std::make_shared<PassMemory>();
    return *core.engine.pass_memory;
}

void forget_old_filings(PassMemory& memory, platform::TimePoint now) {
    std::erase_if(memory.filed, [now](const auto& item) {
        return item.second.when + kFiledBackGuard < now;
    });
}

void note_filed(PassMemory& memory, PassMemory::FileKey file, const platform::FileInfo& from_folder,
                platform::TimePoint now) {
    memory.filed.insert_or_assign(file, PassMemory::Filed{from_folder.device, from_folder.inode, now});
}

bool would_file_back(PassMemory& memory, PassMemory::FileKey file,
                     const platform::FileInfo& to_folder, platform::TimePoint now) {
    if (memory.filed.empty()) return false;
    const auto found = memory.filed.find(file);
    if (found == memory.filed.end()) return false;
    PassMemory::Filed& filed = found->second;
    if (filed.when + kFiledBackGuard < now) return false;
    if (filed.from_device != to_folder.device || filed.from_inode != to_folder.inode) return false;
    filed.when = std::max(filed.when, now);
    return true;
}

}  // namespace tidyloom

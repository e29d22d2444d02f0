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

// Whether the path is spelled plainly already: no "//", no "." component, no trailing "/".
bool is_plain_spelling(std::string_view path) {
    if (path.size() > 1 && path.back() == '/') return false;
    if (path.find("//") != std::string_view::npos) return false;
    if (path.find("/./") != std::string_view::npos || path.ends_with("/.")) return false;
    return !path.starts_with("./") && path != ".";
}

// The path with repeated "/", "." components and a trailing "/" dropped, so that two
// spellings of one path meet.
std::string path_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    std::size_t at = 0;
    while (at < path.size()) {
        if (path[at] == '/') {
            if (key.empty() || key.back() != '/') key += '/';
            ++at;
            continue;
        }
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(at, end - at);
        if (part != ".") key.append(part);
        at = end;
    }
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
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
    if (!core.pass_memory) core.pass_memory = std::make_shared<PassMemory>();
    return *core.pass_memory;
}

void forget_old_filings(PassMemory& memory, platform::TimePoint now) {
    std::erase_if(memory.filed, [now](const auto& item) {
        return item.second.when + kFiledBackGuard < now;
    });
}

void note_filed(PassMemory& memory, const std::string& path, const platform::FileInfo& from_folder,
                platform::TimePoint now) {
    std::string key = is_plain_spelling(path) ? path : path_key(path);
    memory.filed.insert_or_assign(std::move(key),
                                  PassMemory::Filed{from_folder.device, from_folder.inode, now});
}

bool would_file_back(PassMemory& memory, const std::string& path,
                     const platform::FileInfo& to_folder, platform::TimePoint now) {
    if (memory.filed.empty()) return false;
    const auto found = is_plain_spelling(path) ? memory.filed.find(std::string_view(path))
                                               : memory.filed.find(path_key(path));
    if (found == memory.filed.end()) return false;
    PassMemory::Filed& filed = found->second;
    if (filed.when + kFiledBackGuard < now) return false;
    if (filed.from_device != to_folder.device || filed.from_inode != to_folder.inode) return false;
    filed.when = std::max(filed.when, now);
    return true;
}

}  // namespace tidyloom

#include "shell/reply_shelf.hpp"

#include <utility>

namespace tidyloom::shell {

void ReplyShelf::open(const void* page) { pages_.insert(page); }

void ReplyShelf::drop(const void* page, bool close) {
    std::erase_if(kept_, [page](const auto& item) { return item.second.page == page; });
    if (close) pages_.erase(page);
}

std::optional<std::string> ReplyShelf::put(const void* page, std::string bytes,
                                           Clock::time_point now) {
    if (!pages_.contains(page)) return std::nullopt;
    // A reply its page never fetched (the page went on to something else) goes in time.
    std::erase_if(kept_, [now](const auto& item) { return now - item.second.at > kKeptFor; });
    std::string path = std::string(kReplyPathPrefix) + std::to_string(++next_);
    kept_.emplace(path, Kept{page, now, std::move(bytes)});
    return path;
}

std::optional<std::string> ReplyShelf::take(const void* page, std::string_view path) {
    const auto found = kept_.find(path);
    if (found == kept_.end() || found->second.page != page) return std::nullopt;
    std::string bytes = std::move(found->second.bytes);
    kept_.erase(found);
    return bytes;
}

}  // namespace tidyloom::shell

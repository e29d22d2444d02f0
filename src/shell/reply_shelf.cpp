/*
 * Holds replies under rising numbers, tagged with the load they came for. begin_load and close
 * start and end loads in loads_, put accepts bytes while their load is open, and take releases
 * them when the asking view's load matches the tag. Each removal also lowers bytes_ by the entry's
 * size, which the cap in put relies on. put and expire share wake_due_, so that one wake is
 * pending at a time.
 */
#include "shell/reply_shelf.hpp"

#include <charconv>
#include <utility>

namespace tidyloom::shell {

ReplyShelf::ReplyShelf(std::function<void(Clock::duration)> wake_after, std::size_t max_bytes,
                       Clock::duration kept_for)
    : wake_after_(std::move(wake_after)), max_bytes_(max_bytes), kept_for_(kept_for) {}

ReplyShelf::Load ReplyShelf::begin_load(const void* view) {
    const Load load = ++next_load_;
    const auto [slot, fresh] = loads_.try_emplace(view, load);
    // An existing slot means the view is loading anew: its number is replaced, and the replies
    // tagged with the old one go.
    if (!fresh) {
        const Load earlier = std::exchange(slot->second, load);
        drop_if([earlier](const Kept& kept) { return kept.load == earlier; });
    }
    return load;
}

void ReplyShelf::close(const void* view) {
    const auto found = loads_.find(view);
    if (found == loads_.end()) return;
    const Load load = found->second;
    loads_.erase(found);
    drop_if([load](const Kept& kept) { return kept.load == load; });
}

std::optional<ReplyShelf::Load> ReplyShelf::load_of(const void* view) const {
    const auto found = loads_.find(view);
    if (found == loads_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::uint64_t> ReplyShelf::put(Load load, std::string bytes, Clock::time_point now) {
    bool current = false;
    for (const auto& [view, open] : loads_) current = current || open == load;
    if (!current) return std::nullopt;
    // With a cap of 64 MiB and replies of 40 and 20 kept, 10 more would make 70: the 40 goes and
    // 30 remain. An empty map ends the loop, so an oversized reply still gets in.
    while (!kept_.empty() && bytes_ + bytes.size() > max_bytes_) {
        bytes_ -= kept_.begin()->second.bytes.size();
        kept_.erase(kept_.begin());
    }
    const std::uint64_t number = ++next_number_;
    bytes_ += bytes.size();
    kept_.emplace(number, Kept{load, now, std::move(bytes)});
    if (!wake_due_) wake_for_oldest(now);
    return number;
}

std::optional<std::string> ReplyShelf::take(const void* view, std::string_view path) {
    if (!path.starts_with(kReplyPathPrefix)) return std::nullopt;
    const std::string_view digits = path.substr(kReplyPathPrefix.size());
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole rest of the path must be a number: "12x" stops short of the end, and an empty rest
    // is an error.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    const auto found = kept_.find(number);
    // A request from the wrong view leaves the entry in place for its own load.
    if (found == kept_.end() || load_of(view) != found->second.load) return std::nullopt;
    std::string bytes = std::move(found->second.bytes);
    bytes_ -= bytes.size();
    kept_.erase(found);
    return bytes;
}

void ReplyShelf::expire(Clock::time_point now) {
    wake_due_ = false;
    drop_if([this, now](const Kept& kept) { return now - kept.at >= kept_for_; });
    wake_for_oldest(now);
}

void ReplyShelf::drop_if(const std::function<bool(const Kept&)>& gone) {
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (gone(it->second)) {
            bytes_ -= it->second.bytes.size();
            it = kept_.erase(it);
        } else {
            ++it;
        }
    }
}

// The oldest kept reply expires first: one wake at a time is enough.
void ReplyShelf::wake_for_oldest(Clock::time_point now) {
    if (kept_.empty() || !wake_after_) return;
    // A wake set for a reply that was since taken still fires; expire then drops what is due and
    // asks again for the oldest left.
    const Clock::time_point due = kept_.begin()->second.at + kept_for_;
    wake_due_ = true;
    wake_after_(due > now ? due - now : Clock::duration::zero());
}

}  // namespace tidyloom::shell

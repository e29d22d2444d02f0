#include "platform/json_parse.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tidyloom::json {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Builds a Value from nlohmann's SAX events without recursion; the nesting limit stops
// the parse early. A value off the kept path is followed only to its end.
class Builder final : public nlohmann::json::json_sax_t {
public:
    explicit Builder(const ParseOptions& options)
        : options_(options), whole_(options.only.empty()) {}

    bool null() override { return put(Value()); }
    bool boolean(bool b) override { return put(Value(b)); }
    bool number_integer(number_integer_t i) override { return put(Value(std::int64_t{i})); }
    bool number_unsigned(number_unsigned_t u) override { return put(Value(std::uint64_t{u})); }
    bool number_float(number_float_t d, const string_t&) override { return put(Value(double{d})); }
    // A text left out is not taken: the tokenizer keeps its buffer for the next one.
    bool string(string_t& s) override {
        if (left_out()) return true;
        return place(Value(std::move(s)));
    }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(Value(Object{})); }
    bool start_array(std::size_t) override { return open(Value(Array{})); }
    bool key(string_t& k) override {
        if (whole_) {
            pending_key_ = std::move(k);
        } else if (left_out_ == 0) {
            pending_key_.assign(k);  // most keys beside the path are only compared
        }
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::json::exception& ex) override {
        if (error_.empty()) error_ = strip_prefix(ex.what());
        return false;
    }

    bool done() const { return done_; }
    Value take() { return std::move(result_); }
    const std::string& error() const { return error_; }

private:
    // An open container and how far along the kept path it lies.
    struct Open {
        Value value;
        std::size_t path_keys;  // options_.only.size() and above: kept whole
    };

    static std::string strip_prefix(std::string_view what) {
        // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
        if (!what.empty() && what.front() == '[') {
            const auto end = what.find("] ");
            if (end != std::string_view::npos) what.remove_prefix(end + 2);
        }
        return std::string(what);
    }

    bool fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    // Whether the value now starting is not kept: it lies in one that is not, or it is not
    // the top-level value, not in a container kept whole and not a member of an object on
    // the path named by the path's next key.
    bool left_out() const {
        if (whole_) return false;
        if (left_out_ > 0) return true;
        if (open_.empty()) return false;
        const Open& parent = open_.back();
        if (parent.path_keys >= options_.only.size()) return false;
        return !parent.value.is_object() || pending_key_ != options_.only[parent.path_keys];
    }

    // A scalar: placed unless it is left out.
    bool put(Value v) {
        if (left_out()) return true;
        return place(std::move(v));
    }

    // Places a finished value into its container, or makes it the result.
    bool place(Value v) {
        if (open_.empty()) {
            result_ = std::move(v);
            done_ = true;
            return true;
        }
        Value& top = open_.back().value;
        if (top.is_array()) {
            top.as_array().push_back(std::move(v));
            return true;
        }
        Object& members = top.as_object();
        if (options_.last_key_wins) {
            // Found through the object's key index: an object of many keys stays linear.
            const auto [known, added] = key_index_.back().try_emplace(pending_key_, members.size());
            if (!added) {
                members[known->second].value = std::move(v);
                return true;
            }
        }
        members.push_back(Member{std::move(pending_key_), std::move(v)});
        return true;
    }

    bool open(Value container) {
        if (left_out()) {
            ++left_out_;
            return true;
        }
        if (open_.size() >= options_.max_depth) {
            return fail("nesting deeper than " + std::to_string(options_.max_depth) + " levels");
        }
        std::size_t path_keys = 0;
        if (!open_.empty()) {
            const std::size_t parent = open_.back().path_keys;
            path_keys = parent >= options_.only.size() ? parent : parent + 1;
        }
        // The key of the member being opened waits until the container is closed.
        keys_.push_back(std::move(pending_key_));
        open_.push_back(Open{std::move(container), path_keys});
        if (options_.last_key_wins) key_index_.emplace_back();
        return true;
    }

    bool close() {
        if (left_out_ > 0) {
            --left_out_;
            return true;
        }
        Value done = std::move(open_.back().value);
        open_.pop_back();
        if (options_.last_key_wins) key_index_.pop_back();
        pending_key_ = std::move(keys_.back());
        keys_.pop_back();
        return place(std::move(done));
    }

    const ParseOptions& options_;
    const bool whole_;  // everything is kept
    std::vector<Open> open_;
    std::vector<std::string> keys_;
    // With last_key_wins: for each open container, the position of each key in it.
    std::vector<std::unordered_map<std::string, std::size_t>> key_index_;
    std::string pending_key_;
    // How deep the parse is inside a value that is not kept.
    std::size_t left_out_ = 0;
    Value result_;
    bool done_ = false;
    std::string error_;
};

}  // namespace

std::string_view skip_leading_boms(std::string_view text) {
    while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    return text;
}

Result<Value> parse(std::string_view text, const ParseOptions& options) {
    if (options.bom == Bom::skip_all) {
        text = skip_leading_boms(text);
    } else {
        if (options.bom == Bom::skip_one && text.starts_with(kBom)) text.remove_prefix(kBom.size());
        if (!text.empty() && static_cast<unsigned char>(text.front()) == 0xEF) {
            // nlohmann would skip a byte-order mark by itself.
            return make_error("parse error at byte 0: a byte-order mark is not JSON");
        }
    }
    Builder builder(options);
    // Syntax errors come to the builder's parse_error; nothing is thrown for them.
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                              nlohmann::json::input_format_t::json, true);
    if (!ok || !builder.done()) {
        return make_error(builder.error().empty() ? "parse error" : builder.error());
    }
    return builder.take();
}

}  // namespace tidyloom::json

/*
 * Reads a rule action from JSON and writes it back. An object may hold its members in any order,
 * while an array gives the kind first and then its text, if the kind has one. Both forms yield the
 * same RuleAction, and the first failed check ends the reading with its error. Writing gives the
 * object form only.
 */
#include <array>
#include <utility>

#include "platform/json_parse.hpp"
#include "records/json_read.hpp"
#include "records/rule_json.hpp"

namespace tidyloom {

namespace {

// A name's position is its kind number: it must match the order of RuleAction's alternatives,
// because action_kind_name() looks it up by a.index(), and the 0, 1 and 2 tested below.
constexpr std::array<std::string_view, 3> kKinds = {"move_to", "rename", "stage_delete"};

// The kind text: a string naming one of the three kinds.
Result<std::size_t> read_kind(const json::Value& v) {
    if (!v.is_string()) return json::invalid_type(v, "a string naming the action kind");
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        if (kKinds[i] == v.as_string()) return i;
    }
    return json::unknown_variant(v.as_string(), kKinds);
}

// The action of `kind` whose one text field is `field`.
RuleAction make_action(std::size_t kind, std::string field) {
    switch (kind) {
        case 0: return MoveTo{std::move(field)};
        case 1: return Rename{std::move(field)};
        default: return StageDelete{};
    }
}

Result<RuleAction> from_object(const json::Object& members) {
    std::optional<std::size_t> kind;
    std::vector<const json::Member*> held;
    for (const json::Member& m : members) {
        if (m.key == "kind") {
            if (kind) return json::duplicate_field("kind");
            auto k = read_kind(m.value);
            if (!k) return k.error();
            kind = *k;
        } else {
            // Kept for later because the kind may follow its field: in {"dest": "x", "kind":
            // "move_to"}, "dest" can be judged only once the kind is known.
            held.push_back(&m);
        }
    }
    if (!kind) return json::missing_field("kind");
    // The held members are not looked at, so {"kind": "stage_delete", "dest": 5} is accepted.
    if (*kind == 2) return RuleAction(StageDelete{});
    const std::string_view field = *kind == 0 ? "dest" : "pattern";
    const std::string* text = nullptr;
    for (const json::Member* m : held) {
        // A member this kind does not use is skipped whatever its type, even when repeated:
        // "pattern" beside move_to is no error.
        if (m->key != field) continue;
        if (text != nullptr) return json::duplicate_field(field);
        if (!m->value.is_string()) return json::invalid_type(m->value, "a string");
        text = &m->value.as_string();
    }
    if (text == nullptr) return json::missing_field(field);
    return make_action(*kind, *text);
}

Result<RuleAction> from_array(const json::Array& items) {
    if (items.empty()) return json::missing_field("kind");
    auto kind = read_kind(items[0]);
    if (!kind) return kind.error();
    // Stricter than the object form: ["stage_delete", "x"] has 2 elements and is refused for its
    // length.
    if (*kind == 2) {
        if (items.size() != 1) return json::invalid_length(items.size(), "1 element for stage_delete");
        return RuleAction(StageDelete{});
    }
    if (items.size() != 2) {
        return json::invalid_length(items.size(), std::string("2 elements for ") +
                                                      std::string(kKinds[*kind]));
    }
    if (!items[1].is_string()) return json::invalid_type(items[1], "a string");
    return make_action(*kind, items[1].as_string());
}

}  // namespace

std::string_view action_kind_name(const RuleAction& a) { return kKinds[a.index()]; }

Result<RuleAction> rule_action_from_value(const json::Value& v) {
    if (v.is_object()) return from_object(v.as_object());
    if (v.is_array()) return from_array(v.as_array());
    return json::invalid_type(v, "an action object");
}

Result<RuleAction> rule_action_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return rule_action_from_value(*v);
}

void rule_action_to_json(const RuleAction& a, json::Writer& w) {
    w.begin_object();
    w.member("kind", action_kind_name(a));
    if (const auto* move = std::get_if<MoveTo>(&a)) w.member("dest", move->dest);
    if (const auto* rename = std::get_if<Rename>(&a)) w.member("pattern", rename->pattern);
    w.end_object();
}

}  // namespace tidyloom

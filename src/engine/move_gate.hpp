// Recipes changed while a pass runs. A pass works from copies of its recipes; a move of
// one starts only while the recipe is still stored as it was copied. The pass holds
// core.engine.move_gate from that check until its move has begun (a rename done, a copy to
// another drive started); a command that changes or removes a recipe marks the change
// under the configuration lock, then passes through the gate before it replies. So once it
// has replied no move by the old form begins, while a move already under way finishes.
#pragma once

#include <cstdint>
#include <mutex>

#include "records/rule.hpp"
#include "state/core.hpp"

namespace tidyloom {

// A recipe of core.config.rules was changed or removed. The caller holds core.config_mutex.
void note_recipe_change(Core& core);

// Waits until no move checked against the old recipes is still starting. The caller holds
// none of core's locks.
void wait_for_starting_moves(Core& core);

// One scan's gate for the moves of one recipe.
class MoveGate {
public:
    // `revision`: core.engine.recipes_revision when `copy` was taken, under the same hold of
    // core.config_mutex.
    MoveGate(Core& core, const Rule& copy, std::uint64_t revision)
        : core_(core), copy_(copy), revision_(revision) {}

    // Closes the gate behind the caller; true when the copy is still the recipe as stored,
    // and the move may start. Takes core.config_mutex only after a change.
    bool enter();
    // Opens the gate again: the move has begun (or was not made). Harmless when open.
    void leave();

private:
    Core& core_;
    const Rule& copy_;
    std::uint64_t revision_;
    bool current_ = true;
    std::unique_lock<platform::Mutex> held_;
};

}  // namespace tidyloom

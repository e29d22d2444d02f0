// Recipes changed while a pass runs. A pass works from copies of its recipes; a move of
// one starts only while the recipe is still stored as it was copied. The pass holds
// core.engine.move_gate from that check until its move has begun (a rename done, a copy to
// another drive started); a command that changes or removes a recipe marks the change
// under the configuration lock, then passes through the gate before it replies. So once it
// has replied no move by the old form begins, while a move already under way finishes.
#pragma once

#include <cstdint>

#include "platform/annotated_mutex.hpp"
#include "records/rule.hpp"
#include "state/core.hpp"

namespace tidyloom {

// A recipe of core.config.rules was changed or removed. The caller holds core.config_mutex.
void note_recipe_change(Core& core);

// Waits until no move checked against the old recipes is still starting. The caller holds
// none of core's locks.
void wait_for_starting_moves(Core& core) EXCLUDES(core.config_mutex);

// One scan's gate for the moves of one recipe. Used by the scan's thread only.
class MoveGate {
public:
    // `revision`: core.engine.recipes_revision when `copy` was taken, under the same hold of
    // core.config_mutex.
    MoveGate(Core& core, const Rule& copy, std::uint64_t revision)
        : core_(core), copy_(copy), revision_(revision) {}

    // One move's pass: closes the gate behind the mover for the hold's scope, or until
    // open() when the move has begun sooner (a copy to another drive has started).
    class SCOPED_CAPABILITY Hold {
    public:
        explicit Hold(MoveGate& gate) ACQUIRE(gate.core_.engine.move_gate);
        ~Hold() RELEASE() { gate_.open(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // True when the copy is still the recipe as stored: the move may start.
        bool recipe_unchanged() const { return unchanged_; }

    private:
        MoveGate& gate_;
        bool unchanged_;
    };

    // Opens the gate of the current hold: its move has begun. Harmless when open. The
    // analysis takes the gate as closed until the hold ends; this opens it at run time
    // from inside the move, where the hold is out of sight.
    void open() NO_THREAD_SAFETY_ANALYSIS;

private:
    // Whether the copy is still the recipe as stored. Takes core.config_mutex only after a
    // change.
    bool recipe_unchanged() REQUIRES(core_.engine.move_gate);

    Core& core_;
    const Rule& copy_;
    std::uint64_t revision_;
    bool current_ = true;
    bool closed_ = false;  // a hold has the gate closed
};

}  // namespace tidyloom

/*
 * A mutex held while a move starts, and a revision counter that spares comparing recipes until one
 * has changed.
 */
#include "engine/move_gate.hpp"

#include "records/rule_lookup.hpp"

namespace tidyloom {

void note_recipe_change(Core& core) {
    core.engine.recipes_revision.fetch_add(1, std::memory_order_release);
}

void wait_for_starting_moves(Core& core) {
    const platform::MutexLock gate(core.engine.move_gate);
}

MoveGate::Hold::Hold(MoveGate& gate) : gate_(gate) {
    gate_.core_.engine.move_gate.lock();
    gate_.closed_ = true;
    unchanged_ = gate_.recipe_unchanged();
}

void MoveGate::open() {
    // The hold's destructor calls this again after an early open; closed_ prevents a second
    // unlock.
    if (!closed_) return;
    closed_ = false;
    core_.engine.move_gate.unlock();
}

bool MoveGate::recipe_unchanged() {
    // Once false, current_ stays false, even if the recipe is later restored.
    if (current_ && core_.engine.recipes_revision.load(std::memory_order_acquire) != revision_) {
        // Taken inside move_gate: a thread waiting for the gate with config_mutex held would
        // deadlock here.
        const platform::MutexLock config(core_.config_mutex);
        const Rule* stored = find_rule(core_.config.rules, copy_.id);
        current_ = stored != nullptr && *stored == copy_;
        // Changes are marked under this lock: the one just compared against is the newest.
        revision_ = core_.engine.recipes_revision.load(std::memory_order_acquire);
    }
    return current_;
}

}  // namespace tidyloom

// Locks taken against their order, one way each: scripts/check-thread-safety must refuse
// every function here (the lock_check_finds_reversed_order test). Built only to stay valid
// code; nothing calls these.
#include "engine/move_gate.hpp"
#include "platform/annotated_mutex.hpp"
#include "records/rule.hpp"
#include "state/core.hpp"

namespace tidyloom::reversed {

void pass_inside_configuration(Core& core) {
    const platform::MutexLock config(core.config_mutex);
    const platform::MutexLock pass(core.engine.pass_mutex);
}

void configuration_inside_logbook(Core& core) {
    const Logbook::Hold logbook(core.logbook);
    const platform::MutexLock config(core.config_mutex);
}

void move_gate_inside_configuration(Core& core, const Rule& copy) {
    const platform::MutexLock config(core.config_mutex);
    MoveGate gate(core, copy, 0);
    const MoveGate::Hold hold(gate);
}

void waiting_for_moves_inside_configuration(Core& core) {
    const platform::MutexLock config(core.config_mutex);
    wait_for_starting_moves(core);
}

void configuration_inside_a_leaf(Core& core, platform::LeafMutex& leaf) {
    const platform::LeafLock held(leaf);
    const platform::MutexLock config(core.config_mutex);
}

void a_leaf_inside_a_leaf(platform::LeafMutex& one, platform::LeafMutex& other) {
    const platform::LeafLock first(one);
    const platform::LeafLock second(other);
}

}  // namespace tidyloom::reversed

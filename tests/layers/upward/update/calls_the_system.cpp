// System calls belong in the platform layer; the updater is not the engine's peer.
#include <unistd.h>
#include "engine/run.hpp"

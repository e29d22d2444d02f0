// Records may not know the engine.
#include "engine/run.hpp"
#include "platform/fs.hpp"

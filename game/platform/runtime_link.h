// What the runtime takes from the game (GameEntries in runtime/core/startup.h): the routines it
// calls by address and the game's step once the image is loaded. main.cpp registers them before
// the runtime starts, and the test fixture registers the same.
#pragma once
#include "runtime/core/startup.h"

GameEntries game_runtime_entries();
// Once the image is in guest memory: binds the image's own tables of code addresses to the
// functions they name (the streamed reader's actions).
void game_image_loaded();

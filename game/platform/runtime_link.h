// What the runtime takes from the game (GameEntries in runtime/core/startup.h): the routines it
// calls by address and the game's start-up step. main.cpp registers them before the runtime
// starts, and the test fixture registers the same and runs the same step.
#pragma once
#include "runtime/core/startup.h"

GameEntries game_runtime_entries();
// The game's start-up step, once the image is in guest memory (game_start_up): writes the state
// area's start values, fills the class tables and handler words our code owns, then binds the
// words of the image's own tables of code addresses to the routines they name (GUEST_IMAGE_SLOT).
void game_image_loaded();
// The image report (ondrel -image-report): the image's rules over the loaded image, one line per
// constant and the summary, on stdout.
void game_image_report();

// The image's own code for the two kinds of case table our routines read at run time, as clang
// builds it: the game events' dispatcher with its jump table (tests/netlayer/image/net_events.c)
// and the three loadout cost routines with theirs (tests/frontend/loadout/image/loadout_costs.c).
// Which handler serves a game event's kind and what each loadout slot costs are the image's to
// say: a run without the image stops there with the named fatal. A test whose subject passes
// through those routines (a message sent, a save record made, a mode's loadout priced) loads this
// image first, as a real run has the game's. A few of its cases are their own suites' choice, not
// the game's (the dispatcher's kinds 50 and 76, the order of the cost cases).
#pragma once

struct EbootBuilder;

// Adds the routines' code and their tables to an image being built.
void case_tables_image_add(EbootBuilder& b);
// Builds an image of just those parts and loads it as the loader loads a user's: the system
// functions installed before stay imported, and the tables' labels are marked as the start-up
// marks them.
void case_tables_image_load();

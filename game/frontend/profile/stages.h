// The stage games of the front end. Besides its console commands (reached at their entries), the
// stage file gives the scene-choice command one routine:
//   fe_stage_number_normalise (a0 address of a stage number): turns the selectors 11 (the stage
//   the profile has reached) and 12 (the stage of the saved game) into stage numbers, counted
//   from 0; called through gcall<entry::fe_stage_number_normalise>.
#pragma once
#include "game/frontend/profile/entries.h"

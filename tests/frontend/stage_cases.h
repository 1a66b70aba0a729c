// The image's table of the stage command's twelve cases, put in place as the image holds it:
// stage n runs the case at word n. Every test whose path reaches the stage command (a save being
// read, the profile reset, the stage command itself) needs it.
#pragma once
#include "game/frontend/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace stage_cases {
inline void put() {
    using L = cmd_scene_choice_label;
    image_table_put(entry::fe_stage_cases,
                    {(u32)L::at_08AFA794, (u32)L::at_08AFA7AC, (u32)L::at_08AFA7B8, (u32)L::at_08AFA7C4, (u32)L::at_08AFA7D0,
                     (u32)L::at_08AFA7DC, (u32)L::at_08AFA7E8, (u32)L::at_08AFA7F4, (u32)L::at_08AFA800, (u32)L::at_08AFA80C,
                     (u32)L::at_08AFA818, (u32)L::at_08AFA824});
}
}  // namespace stage_cases

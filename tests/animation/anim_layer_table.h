// Test support: the animation layer's class table as the image holds it, every slot a built
// routine (slots 2 and 3 hold nothing).
#pragma once
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/image_table.h"

inline void anim_layer_table_put() {
    image_table_put(entry::anim_layer_vtable,
                    {guest_entry_address(entry::anim_layer_destroy), guest_entry_address(entry::anim_layer_delete), 0, 0,
                     guest_entry_address(entry::anim_layer_any_child_active), guest_entry_address(entry::anim_layer_evaluate_bones),
                     guest_entry_address(entry::anim_layer_evaluate_root), guest_entry_address(entry::anim_layer_signal),
                     guest_entry_address(entry::anim_layer_advance), guest_entry_address(entry::anim_layer_is_additive),
                     guest_entry_address(entry::anim_layer_is_finished), guest_entry_address(entry::anim_layer_is_empty),
                     guest_entry_address(entry::anim_layer_remaining_time), guest_entry_address(entry::anim_layer_clone)});
}

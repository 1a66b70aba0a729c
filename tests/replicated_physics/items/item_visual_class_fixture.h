// Test support for the item visual and the classes built on it (the pickup visual, the spinning
// blade): stand-ins for the shared parts that are not built yet, and a class's four tables laid
// out at test addresses as its construction words name them (the image's words are not known).
#pragma once
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/hud/entries.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/world_object_slots.h"

namespace item_visual_test {
// The class's tables at test addresses (its own, the model object's, the root's and the placement
// part's), its construction words, and where its parts lie in the complete object.
struct ClassLayout {
    u32 own, model, root, placed;
    u32 ctable, placed_ctable, model_vtt;
    u32 model_at, root_at, placed_at, size;
};
}  // namespace item_visual_test

class ItemVisualClassFixture : public ModelObjectFixture {
protected:
    // The display's object lists as at start.
    void shared_parts_stand_in() {
        gcall<entry::marker_file_init_ctor>(ctx);
        gcall<entry::radar_file_init_ctor>(ctx);
    }
    // The parts' offsets before the own table; the world object's slots the item visual reaches
    // answer 0 through `zero` (state records are accepted through `one`); the model object tells
    // its hidden state to the built routine; the construction words name the four tables.
    void class_tables_put(const item_visual_test::ClassLayout& c, u32 zero, u32 one) {
        model_object_test::vtt_put({c.model, c.root, c.model_vtt, c.model_at, c.root_at, c.size});
        put_word(c.own - 12, c.model_at);
        put_word(c.own - 16, c.root_at);
        put_word(c.own - 20, c.placed_at);
        wobj_slots::give();
        for (const VOff slot : {wobj_slots::override_update, wobj::vslot::after_flush, wobj::vslot::body_description, wobj_slots::create_body,
                                wobj_slots::on_body_created, wobj_slots::on_body_kind_change, wobj_slots::default_attach_key,
                                wobj_slots::registers_view_position})
            put_word(c.own + slot.bytes, zero);
        put_word(c.own + wobj::vslot::accepts_state.bytes, one);
        put_word(c.model + mobj::vslot::hidden_changed.bytes, guest_entry_address(entry::model_object_on_hidden_changed));
        put_words(c.ctable, {c.own, c.own, c.model, c.root, c.model, c.root, c.placed});
        // The placement part finds the model object and the root through its table.
        put_word(c.placed - 12, c.model_at - c.placed_at);
        put_word(c.placed - 16, c.root_at - c.placed_at);
        put_words(c.placed_ctable, {c.placed, c.model, c.root});
        register_double(zero, [](CpuContext& x, u32) { x.v0() = 0; });
        register_double(one, [](CpuContext& x, u32) { x.v0() = 1; });
    }
};

// What a weapon gives back when it is given up: its use and hold effects, its part effects, its
// own model node on the carrier (with the model instance that node owns), its part lock and the
// two voices it may keep playing.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/effects.h"
#include "game/effects/entries.h"
#include "game/libcxx/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr i32 NO_VOICE = -1;
// Slot of the model instance's table that destroys and frees it.
constexpr VOff MODEL_DESTROY_AND_FREE = 0x4_vb;

// The live effect behind an id word dies at its layer's next pass; the word ends at 0.
void mark_effect_stopping(CpuContext& ctx, u32 id_word) {
    if (rd32(id_word) != 0) gcall<entry::keyed_table_mark_stop>(ctx, entry::effect_table, id_word);
    wr32(id_word, 0u);
}

// A part effect still in the table is told it is finishing; its id stays with the weapon.
void finish_part_effect(CpuContext& ctx, u32 id) {
    if (const u32 e = gcall<entry::keyed_table_get_constructed>(ctx, entry::effect_table, id))
        set(e, fxobj::state, fxobj::DEAD);
}

void stop_voice(CpuContext& ctx, u32 slot) {
    if ((i32)rd32(slot) != NO_VOICE) {
        ctx.setf(12, 0.0f);
        gcall<entry::sound_stop>(ctx, slot);
    }
    wr32(slot, (u32)NO_VOICE);
}
}  // namespace

// a0 weapon.
GUEST_FUNCTION(weapon_kind_effect_release, 0x08AE9CF8) { mark_effect_stopping(ctx, use_effect_id.at(ctx.a0())); }
GUEST_FUNCTION(weapon_hold_effect_release, 0x08AE9EAC) { mark_effect_stopping(ctx, hold_effect_id.at(ctx.a0())); }

// a0 weapon. The node leaves the carrier's model (an attached node goes through the model's
// removal, a loose one is freed by its own class), then the model instance it held is freed.
GUEST_FUNCTION(weapon_anim_release, 0x08AE6164) {
    const u32 w = ctx.a0();
    const u32 n = get(w, node);
    if (n == 0) return;
    const u32 model = gcall_virtual(ctx, n, anode::vslot::held_model);
    if (get(n, anode::owner) != 0)
        gcall<entry::animnode_remove>(ctx, n, 1u);
    else
        gcall_virtual(ctx, n, anode::vslot::destroy_and_free);
    set(w, node, 0u);
    if (model != 0) gcall_virtual(ctx, model, MODEL_DESTROY_AND_FREE);
}

// a0 weapon (not read), a1 address of a voice handle word.
GUEST_FUNCTION(voice_stop_checked, 0x08AE8F58) { stop_voice(ctx, ctx.a1()); }

// a0 weapon: the voice of the sound that plays while the weapon is carried.
GUEST_FUNCTION(weapon_loop_voice_stop, 0x08AE98E8) { stop_voice(ctx, carried_voice.at(ctx.a0())); }

GUEST_FUNCTION(weapon_part_effect_finish, 0x08AEA340) { finish_part_effect(ctx, get(ctx.a0(), part_effect_id_a)); }

GUEST_FUNCTION(weapon_part_effects_finish, 0x08AEA0BC) {
    const u32 w = ctx.a0();
    finish_part_effect(ctx, get(w, part_effect_id_a));
    finish_part_effect(ctx, get(w, part_effect_id_b));
}

// a0 weapon. Everything the record refers to is released; the storage stays the owner's and may
// be loaded again. The part lock word is cleared once freed, so a second shutdown frees nothing.
GUEST_FUNCTION(weapon_shutdown, 0x08ADBD60) {
    const u32 w = ctx.a0();
    gcall<entry::weapon_kind_effect_release>(ctx, w);
    gcall<entry::weapon_hold_effect_release>(ctx, w);
    if (const u32 lock = get(w, part_lock)) {
        gcall<entry::cxx_operator_delete>(ctx, lock);
        set(w, part_lock, 0u);
    }
    gcall<entry::weapon_anim_release>(ctx, w);
    const u32 f = get(w, flags);
    if ((f & TWO_PART_EFFECTS) != 0) gcall<entry::weapon_part_effects_finish>(ctx, w);
    if ((f & ONE_PART_EFFECT) != 0) gcall<entry::weapon_part_effect_finish>(ctx, w);
    gcall<entry::voice_stop_checked>(ctx, w, loop_voice.at(w));
    gcall<entry::weapon_loop_voice_stop>(ctx, w);
}

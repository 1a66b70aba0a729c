// The parts of a replicated state record that need more than a store: the replicated bit 0x40 of
// the control flags (with the class's sound when it comes on), the start of a dead entity's fade,
// and the weapon part at +60 made on demand; with the class-sound lookup they share.
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/level.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/sound/entries.h"
#include "game/weapons/entries.h"

using namespace controllable;

namespace {
constexpr u32 SOLDIER = 0x8005;
constexpr u32 FLAG40_GAME_TYPE = 4;        // this game type takes the bit as sent
constexpr u32 RISING_SOUND = 0x2C134969u;  // the class's sound reference
constexpr u32 PLAYER_FLAGS = 88, PLAYER_SILENT = 0x4;  // of the controlling player's replica
constexpr VOff flag40_rising = 560_vb;     // told before the sound
constexpr VOff may_fade = 636_vb;          // () -> non-zero: the fade may start
constexpr u32 PART60_BYTES = 32;
constexpr u32 PART60_LOCAL = 11;           // byte of the part: its owner is steered here

// Vehicle fields the passenger test reads.
constexpr Field<u32, 784> vehicle_occupant;
constexpr Field<u32, 1164> vehicle_flags;
constexpr u32 VEHICLE_NO_PASSENGERS = 0x1;

bool usable(CpuContext& ctx, u32 self) { return gcall_virtual(ctx, self, vslot::usable) != 0; }

// Whether a live vehicle carries the entity as its occupant; the table's walk guard is held for
// the walk and lowered (with the purge) on the way out.
bool aboard_a_vehicle(CpuContext& ctx, u32 self) {
    const u32 own = id_of(self);
    bool found = false;
    level::id_table_walk_with(ctx, entry::vehicle_state_table, id_table_purge_deleted, [&](u32 v) {
        if (root_removing(v, ID_BASE)) return false;
        found = (get(v, vehicle_flags) & VEHICLE_NO_PASSENGERS) == 0 && get(v, vehicle_occupant) == own;
        return found;
    });
    return found;
}

void flag40_set(u32 self, bool on) {
    const u32 f = get(self, control_flags);
    set(self, control_flags, on ? f | REPLICATED_FLAG : f & ~REPLICATED_FLAG);
}

u32 class_sound(CpuContext& ctx, u32 self, u32 hash) {
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0);
    const u32 base = id_base_of(self);
    gcall<entry::registry_find>(ctx, get(base, oroot::ref_category), get(base, oroot::ref_name), frame.base());
    const u32 ref = gcall<entry::param_get_ref>(ctx, rd32(frame.base()), hash, 0u);
    return ref != 0 ? gcall<entry::sound_play_id>(ctx, ref) : 0u;
}
}  // namespace

// a0 entity, a1 value, a2 check: the replicated bit; a bit that comes on for an entity nobody
// keeps quiet plays the class's sound at it.
GUEST_FUNCTION(controllable_flag40_apply, 0x08A85128) {
    const u32 self = ctx.a0();
    const bool value = (ctx.a1() & 0xFFu) != 0, check = (ctx.a2() & 0xFFu) != 0;
    if (!check) return flag40_set(self, value);
    bool passenger = false;
    if (!usable(ctx, self) && get(id_base_of(self), oroot::type_id) == SOLDIER) passenger = aboard_a_vehicle(ctx, self);
    if ((u32)entry::session_game_type.get() == FLAG40_GAME_TYPE) return flag40_set(self, value);
    const bool now = (get(self, control_flags) & REPLICATED_FLAG) != 0;
    if (now == value) return flag40_set(self, value);
    if (!value) return flag40_set(self, false);
    if (!usable(ctx, self) && !passenger) return flag40_set(self, true);
    const u32 player = gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table},
                                                             gcall_virtual(ctx, self, vslot::controller_id), 1u);
    if (player != 0 && (rd32(player + PLAYER_FLAGS) & PLAYER_SILENT) != 0) return flag40_set(self, true);
    gcall_virtual(ctx, self, flag40_rising);
    if (const u32 snd = class_sound(ctx, self, RISING_SOUND); snd != 0) {
        const float level = entry::flag40_sound_level.get();
        gcall<entry::sound_play_def>(ctx, snd, 0u, gcall_virtual(ctx, self, vslot::position), level, level);
    }
    flag40_set(self, true);
}

// a0 entity, a1 name hash; v0 the sound definition its class names there, 0 none.
GUEST_FUNCTION(class_sound_lookup, 0x08A85674) { ctx.v0() = class_sound(ctx, ctx.a0(), ctx.a1()); }

// a0 entity, a1 dead: a dead entity's fade starts now, once, when its class allows it.
GUEST_FUNCTION(controllable_fade_start_apply, 0x08A855EC) {
    const u32 self = ctx.a0();
    if ((ctx.a1() & 0xFFu) == 0 || get(self, fade_start_time) != entry::fade_unset_time.get()) return;
    if (get(model_base_of(self), Field<float, 84>{}) > 0.0f) return;
    if (gcall_virtual(ctx, self, may_fade) != 0) set(self, fade_start_time, entry::game_time.get());
}

// a0 entity: its part +60, made when it has none; a part of an entity steered here is marked so.
GUEST_FUNCTION(part60_ensure, 0x08A85B34) {
    const u32 self = ctx.a0();
    if (get(self, part60) != 0) return;
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, PART60_BYTES);
    gcall<entry::part60_construct>(ctx, obj, self);
    set(self, part60, obj);
    if (obj != 0 && (get(self, control_flags) & LOCAL_CONTROL) != 0) wr8(obj + PART60_LOCAL, 1);
}

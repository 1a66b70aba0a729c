// Taking and dropping the controlling player, the display part that exists while the entity is
// steered on this machine, and the questions answered through the controlling player object.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/kind_c/id_walk.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"

using namespace controllable;

namespace {
constexpr VOff CONTROLLER_GONE = 576_vb;  // (self, the old player object or 0, self)
constexpr u32 PLAYER_ID_FIRST = 1000, PLAYER_ID_SPAN = 98999;  // ids 1000..99999
constexpr u32 HUD_PART_SIZE = 72;
constexpr u32 CLASS_REF_PROPERTY = 0x000194F7u, CLASS_REF_DEFAULT = 0xBF0463C5u;
constexpr Field<i16, 20> replica_counter_limit;
constexpr Field<u32, 84> replica_slot_index;
// Far more nodes than one bucket holds; the links are guest data.
constexpr u32 BUCKET_LIMIT = 1u << 20;

void drop_owned(CpuContext& ctx, u32 self, Field<u32, 68> f) {
    if (const u32 p = get(self, f)) gcall_virtual(ctx, p, PART_DELETE);
    set(self, f, 0u);
}
void drop_owned84(CpuContext& ctx, u32 self) {
    if (const u32 p = get(self, owned)) gcall_virtual(ctx, p, PART_DELETE);
    set(self, owned, 0u);
}

// The controlling player's replica (type 0x8002), or 0.
u32 controller_replica(CpuContext& ctx, u32 self) {
    const u32 id = gcall_virtual(ctx, self, vslot::controller_id);
    return gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, id, 1u);
}

// Whether table D holds a live object with this id (the table's walk guard held throughout).
bool table_d_holds(CpuContext& ctx, u32 id) {
    KindIdWalk walk(ctx, entry::global_id_table, true, Flavour::shared);
    bool found = false;
    while (const u32 obj = walk.next())
        if (root_id(obj, Flavour::shared) == id) found = true;
    return found;
}
}  // namespace

// a0 = entity, a1 = player id or 999. Moving from one real id to another takes two calls.
GUEST_FUNCTION(controllable_set_controller, 0x08A8478C) {
    const u32 self = ctx.a0(), id = ctx.a1();
    const u32 old = get(self, controller_id);
    if (id != old) {
        if (old == OBJECT_ID_NONE) {
            set(self, controller_id, id);
            u32 flags = get(self, control_flags) & ~LOCAL_CONTROL;
            if (table_d_holds(ctx, id)) flags |= LOCAL_CONTROL;
            flags &= ~PLAYER_CONTROLLER;
            if (id - PLAYER_ID_FIRST <= PLAYER_ID_SPAN) flags |= PLAYER_CONTROLLER;
            set(self, control_flags, flags);
        } else {
            const u32 p = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, old, 1u);
            gcall_virtual(ctx, self, CONTROLLER_GONE, p, self);
            set(self, controller_id, OBJECT_ID_NONE);
            set(self, control_flags, get(self, control_flags) & ~LOCAL_CONTROL);
            drop_owned(ctx, self, input_mapping);
            if (const u32 v = get(self, view_object)) {
                gcall<entry::camera_release>(ctx, v);
                gcall<entry::cxx_operator_delete>(ctx, v);
            }
            set(self, view_object, 0u);
            drop_owned84(ctx, self);
        }
    }
    if ((get(self, control_flags) & LOCAL_CONTROL) != 0) {
        if (const u32 h = get(self, hud))
            gcall<entry::hud_view_refresh>(ctx, h);
        else {
            const u32 view = gcall<entry::cxx_operator_new>(ctx, HUD_PART_SIZE);
            gcall<entry::hud_view_construct>(ctx, view, self);
            set(self, hud, view);
        }
    } else {
        gcall<entry::controllable_drop_part80>(ctx, self);
    }
}

// a0 = entity; v0 = the text record to show for it.
GUEST_FUNCTION(controllable_display_text, 0x08A854BC) {
    const u32 self = ctx.a0();
    if (gcall_virtual(ctx, self, vslot::controller_id) != OBJECT_ID_NONE) {
        if (const u32 p = controller_replica(ctx, self))
            return void(ctx.v0() = gcall<entry::display_text_select>(ctx, p, entry::ctrl_display_text_scale.get()));
    }
    ctx.v0() = gcall<entry::object_display_text>(ctx, self);
}

// a0 = entity; v0 = its definition's class reference, or the default one.
GUEST_FUNCTION(class_reference_get, 0x08A8553C) {
    const u32 def = gcall<entry::ref_resolve>(ctx, id_base_of(ctx.a0()));
    ctx.v0() = gcall<entry::param_get_ref>(ctx, def, CLASS_REF_PROPERTY, CLASS_REF_DEFAULT);
}

// The answer is kept here and set once: the controller query answers in v0 too.
namespace {
u32 player_slot_word(CpuContext& ctx, u32 self) {
    if ((get(self, control_flags) & (PLAYER_CONTROLLER | LOCAL_CONTROL)) == 0) return 0;
    const u32 id = gcall_virtual(ctx, self, vslot::controller_id);
    if (id == OBJECT_ID_NONE) return 0;
    const u32 table = entry::player_replica_table;
    const u32 size = get(table, idtab::size), buckets = get(table, idtab::buckets);
    if (size == 0 || buckets == 0) return 0;
    LoopBound bound("player replica bucket", BUCKET_LIMIT);
    for (u32 n = rd32(buckets + 4 * (id & (size - 1))); n != 0; n = get(n, idnode::next)) {
        bound.step();
        if (get(n, idnode::deleted) != 0) continue;
        const u32 obj = get(n, idnode::item);
        if (root_id(obj, Flavour::shared) != id || root_removing(obj, Flavour::shared)) continue;
        return gcall<entry::small_table_get>(ctx, get(obj, replica_slot_index));
    }
    return 0;
}
}  // namespace

// a0 = entity; v0 = the slot table's word for its controlling player, 0 when none.
GUEST_FUNCTION(controllable_player_slot_word, 0x08A84CE0) { ctx.v0() = player_slot_word(ctx, ctx.a0()); }

// a0 = entity; v0 = 1 when the counter was below its player's limit and went up.
GUEST_FUNCTION(counter460_take, 0x08A866FC) {
    const u32 self = ctx.a0();
    const u32 p = controller_replica(ctx, self);
    if (p != 0 && get(self, counter460) < (i32)get(p, replica_counter_limit)) {
        set(self, counter460, get(self, counter460) + 1);
        return void(ctx.v0() = 1);
    }
    ctx.v0() = 0;
}

GUEST_FUNCTION(counter460_refill, 0x08A8676C) {
    const u32 self = ctx.a0();
    if (const u32 p = controller_replica(ctx, self)) set(self, counter460, (i32)get(p, replica_counter_limit));
}

// The display part's forwarders: nothing without one; the further arguments pass unchanged.
GUEST_FUNCTION(hud_part_notify_a, 0x08A85A90) {
    if (const u32 h = get(ctx.a0(), hud)) gcall<entry::hud_view_draw>(ctx, h);
}
GUEST_FUNCTION(hud_part_notify_b, 0x08A85AC0) {
    if (const u32 h = get(ctx.a0(), hud)) gcall<entry::hud_view_update>(ctx, h);
}
GUEST_FUNCTION(hud_part_point_set, 0x08A866CC) {
    if (const u32 h = get(ctx.a0(), hud)) gcall<entry::hud_view_set_target>(ctx, h, ctx.a1());
}

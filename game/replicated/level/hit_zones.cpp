// Two level objects that hand hit records to the living entities standing in them: one over the
// box object (type 0x16), every frame in proportion to the game time passed, and one over the
// shape volume (type 0x20), at a fixed interval (or every frame) inside its shapes.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/replicated/level/entries.h"

namespace {
// The entity's parts: the one named 16 bytes before its table carries its id and the query, the
// one named 12 bytes before carries its life and position.
constexpr VOff VT_HIT = 0x08_vb, VT_HITTABLE = 0x3C_vb, VT_POSITION = 0x14_vb;
constexpr Field<float, 40> life;
constexpr Field<u32, 32> sender_word;
constexpr u32 HIT_FLAG = 1u << 0;

namespace bhz {
constexpr Field<float, 84> rate;
constexpr Field<u32, 96> flags;
constexpr u32 ACTIVE = 1u << 1;
constexpr u32 size = 100;
}  // namespace bhz
namespace thz {
constexpr Field<float, 68> rate;
constexpr Field<u32, 72> flags;
constexpr Field<float, 76> timer;
constexpr u32 EVERY_FRAME = 1u << 0;
constexpr u32 FIXED = 1u << 2;
constexpr u32 size = 80;
}  // namespace thz

float life_of(u32 e) { return get(object_root_of(e, Flavour::shared), life); }
u32 position_of(CpuContext& ctx, u32 e) { return gcall_virtual(ctx, object_root_of(e, Flavour::shared), VT_POSITION); }

void send_hit(CpuContext& ctx, u32 e, float amount, bool flag) {
    GuestFrame frame(ctx, ref_slot::size);
    const u32 r = frame.at(0);
    gcall<entry::ref_slot_reset_framed>(ctx, r);
    set(r, ref_slot::flags, (get(r, ref_slot::flags) & ~HIT_FLAG) | (flag ? HIT_FLAG : 0u));
    set(r, ref_slot::amount, amount);
    set(r, ref_slot::instigator, root_id(e, Flavour::id_vbase));
    set(r, ref_slot::source, get(e, sender_word));
    gcall_virtual(ctx, e, VT_HIT, r);
}

template <typename Act>
void each_entity(CpuContext& ctx, Act&& act) {
    IdLiveWalk walk(ctx, entry::entity_id_table, true, Flavour::id_vbase);
    LoopBound bound("hit zone entity walk", 0x400000);
    for (u32 e = walk.next(); e != 0; e = walk.next()) {
        bound.step();
        act(e);
    }
}

bool in_box(u32 z, u32 p) {
    for (u32 axis = 0; axis < 3; ++axis) {
        const float v = rdf(p + 4 * axis);
        if (!(rdf(z + rbox::bounds + 8 * axis) <= v && v <= rdf(z + rbox::bounds + 8 * axis + 4))) return false;
    }
    return true;
}

void box_update(CpuContext& ctx, u32 z) {
    if ((get(z, bhz::flags) & bhz::ACTIVE) == 0) return;
    each_entity(ctx, [&](u32 e) {
        if (gcall_virtual(ctx, object_root_of(e, Flavour::id_vbase), VT_HITTABLE) == 0) return;
        if (!(life_of(e) > 0.0f)) return;
        if (in_box(z, position_of(ctx, e))) gcall<entry::box_hit_zone_hit>(ctx, z, e);
    });
}

void box_hit(CpuContext& ctx, u32 z, u32 e) {
    send_hit(ctx, e, get(z, bhz::rate) * entry::game_delta.get(), (get(z, bhz::flags) & HIT_FLAG) != 0);
}

void timed_update(CpuContext& ctx, u32 z) {
    const u32 f = get(z, thz::flags);
    if ((f & thz::EVERY_FRAME) == 0) {
        const float left = get(z, thz::timer) - entry::game_delta.get();
        set(z, thz::timer, left);
        if (left > 0.0f) return;
        // What the step overshot is dropped: one action a frame at most.
        const float interval = entry::timed_hit_interval.get();
        set(z, thz::timer, (f & thz::FIXED) != 0 ? interval * entry::timed_hit_fixed_factor.get() : interval);
    }
    each_entity(ctx, [&](u32 e) {
        const u32 p = position_of(ctx, e);
        if (gcall<entry::volume_object_contains>(ctx, z, p) != 0 && life_of(e) > 0.0f) gcall<entry::timed_hit_zone_hit>(ctx, z, e);
    });
}

void timed_hit(CpuContext& ctx, u32 z, u32 e) {
    if (life_of(e) <= 0.0f) return;  // a life that is no number is hit
    const bool fixed = (get(z, thz::flags) & thz::FIXED) != 0;
    const float amount = fixed ? entry::timed_hit_fixed_amount.get() : entry::timed_hit_interval.get() * get(z, thz::rate);
    send_hit(ctx, e, amount, fixed);
}

void box_destroy(CpuContext& ctx, u32 z) {
    set(z, oroot::vtable, u32{entry::box_hit_zone_vtable});
    gcall<entry::region_box_dtor>(ctx, z);
}
void timed_destroy(CpuContext& ctx, u32 z) {
    set(z, oroot::vtable, u32{entry::timed_hit_zone_vtable});
    gcall<entry::volume_object_dtor>(ctx, z);
}
void box_construct(CpuContext& ctx, u32 z, u32 arg) {
    gcall<entry::region_box_ctor>(ctx, z, arg);
    set(z, oroot::vtable, u32{entry::box_hit_zone_vtable});
    for (u32 i = 0; i < 6; ++i) wrf(z + rbox::bounds + 4 * i, 0.0f);
}
void timed_construct(CpuContext& ctx, u32 z, u32 arg) {
    gcall<entry::volume_object_ctor>(ctx, z, arg);
    set(z, oroot::vtable, u32{entry::timed_hit_zone_vtable});
    set(z, thz::timer, 0.0f);
}
}  // namespace

// ---- The box zone (type 0x16) ---------------------------------------------------------------
// a0 creation argument; v0 the new zone.
GUEST_FUNCTION(box_hit_zone_create, 0x08BEE9A0) {
    const u32 arg = ctx.a0();
    const u32 z = gcall<entry::cxx_operator_new>(ctx, bhz::size);  // never 0
    box_construct(ctx, z, arg);
    ctx.v0() = z;
}
// a0 storage of 100 bytes, a1 creation argument: the box's bounds start at 0.
GUEST_FUNCTION(box_hit_zone_ctor, 0x08AC907C) { box_construct(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(box_hit_zone_dtor, 0x08BEE9E4) { box_destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(box_hit_zone_delete, 0x08BEEA0C) {
    const u32 z = ctx.a0();
    box_destroy(ctx, z);
    gcall<entry::cxx_operator_delete>(ctx, z);
}
// a0 zone: while switched on, every living entity whose query says yes and whose position lies
// in the box (its faces included) is hit.
GUEST_REGION(box_hit_zone_update, 0x08AC90CC, 0x08AC91FC, 0x08AC9264, 0x08AC9284, 0x08AC928C) {
    using L = box_hit_zone_update_label;
    switch (const L at = GUEST_LABEL(box_hit_zone_update)) {
    case L::at_08AC90CC:
        box_update(ctx, ctx.a0());
        break;
    case L::at_08AC91FC:
    case L::at_08AC9264:
    case L::at_08AC9284:
    case L::at_08AC928C:  // inside the walk: which registers carry it is not known
        label_fatal(ctx, at);
    }
}
// a0 zone, a1 entity: a hit of the zone's rate times the frame's game time.
GUEST_FUNCTION(box_hit_zone_hit, 0x08AC9394) { box_hit(ctx, ctx.a0(), ctx.a1()); }
GUEST_STATIC_INIT(box_hit_zone_static_init, 0x08AC941C, 0x08AC950C, -) {
    if (!construct) return;
    store_scaled_colours(entry::box_hit_zone_colours, entry::box_hit_zone_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::box_hit_zone_type_record}, u32{rbox::TYPE_ID}, u32{entry::box_hit_zone_descriptor},
                                    guest_entry_address(entry::box_hit_zone_create), 0u);
}

// ---- The timed zone (type 0x20) -------------------------------------------------------------
GUEST_FUNCTION(timed_hit_zone_create, 0x08BEF244) {
    const u32 arg = ctx.a0();
    const u32 z = gcall<entry::cxx_operator_new>(ctx, thz::size);  // never 0
    timed_construct(ctx, z, arg);
    ctx.v0() = z;
}
// a0 storage of 80 bytes, a1 creation argument: the timer starts run out, so the first frame acts.
GUEST_FUNCTION(timed_hit_zone_ctor, 0x08ACB55C) { timed_construct(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(timed_hit_zone_dtor, 0x08ACB590) { timed_destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(timed_hit_zone_delete, 0x08ACB5B8) {
    const u32 z = ctx.a0();
    timed_destroy(ctx, z);
    gcall<entry::cxx_operator_delete>(ctx, z);
}
// a0 zone: when its timer runs out (or every frame), each living entity inside its shapes is hit.
// The save (a0 zone, a1 stream: the image's word, then the volume's block) shares the code.
GUEST_REGION(timed_hit_zone_update, 0x08ACB5F0, 0x08ACB778, 0x08ACB7E0, 0x08ACB800, 0x08ACB808, 0x08ACB880) {
    using L = timed_hit_zone_update_label;
    switch (const L at = GUEST_LABEL(timed_hit_zone_update)) {
    case L::at_08ACB5F0:
        timed_update(ctx, ctx.a0());
        break;
    case L::at_08ACB880: {
        const u32 z = ctx.a0(), s = ctx.a1();
        gcall<entry::stream_write_u32>(ctx, s, entry::timed_hit_save_word.get());
        gcall<entry::volume_object_save>(ctx, z, s);
        break;
    }
    case L::at_08ACB778:
    case L::at_08ACB7E0:
    case L::at_08ACB800:
    case L::at_08ACB808:  // inside the walk: which registers carry it is not known
        label_fatal(ctx, at);
    }
}
// a0 zone, a1 stream: the leading word is read and dropped, whatever it holds.
GUEST_FUNCTION(timed_hit_zone_load, 0x08ACB8C8) {
    const u32 z = ctx.a0(), s = ctx.a1();
    stream_word(ctx, s);
    gcall<entry::volume_object_load>(ctx, z, s);
}
// a0 zone, a1 entity: nothing for an entity that is not alive.
GUEST_REGION(timed_hit_zone_hit, 0x08ACB90C, 0x08ACB960) {
    using L = timed_hit_zone_hit_label;
    switch (const L at = GUEST_LABEL(timed_hit_zone_hit)) {
    case L::at_08ACB90C:
        timed_hit(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08ACB960:
        label_fatal(ctx, at);
    }
}
GUEST_STATIC_INIT(timed_hit_zone_static_init, 0x08ACB9D4, 0x08ACBAC4, -) {
    if (!construct) return;
    store_scaled_colours(entry::timed_hit_zone_colours, entry::timed_hit_zone_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::timed_hit_zone_type_record}, u32{0x20u}, u32{entry::timed_hit_zone_descriptor},
                                    guest_entry_address(entry::timed_hit_zone_create), 0u);
}

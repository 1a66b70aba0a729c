// Sound stream records and the pool of cue instances: taking and giving back instances, a
// stream's role list, and the record-level operations the stream handles and cue playback use.
#include "game/libcxx/cxx_new.h"
#include "game/sound/cueplay/cue_records.h"
#include "game/sound/cueplay/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/math/geometry.h"

namespace {
void init_instance(u32 inst) {
    guest_fill(inst, 0, cueinst::size);
    set(inst, cueinst::object, CUE_NO_OBJECT);
    set(inst, cueinst::channel, -1);
    set(inst, cueinst::volume, entry::cue_instance_default_volume.get());
}

void reset_stream(CpuContext& ctx, u32 rec) {
    set(rec, sstream::pos_y, 0.0f);
    set(rec, sstream::pos_z, 0.0f);
    set(rec, sstream::tag, (i16)-1);
    set(rec, sstream::object, CUE_NO_OBJECT);
    set(rec, sstream::playing, 0);
    set(rec, sstream::end_target, CUE_NO_OBJECT);
    set(rec, sstream::user, 0u);
    set(rec, sstream::has_position, 0);
    set(rec, sstream::pos_x, 0.0f);
    set(rec, sstream::fading, 0);
    set(rec, sstream::fade_start, 0.0f);
    set(rec, sstream::fade_length, 0.0f);
    if (get(rec, sstream::instance) != 0) gcall<entry::cue_instance_release>(ctx, sstream::instance.at(rec));
    if (get(rec, sstream::roles) != 0) gcall<entry::stream_roles_free>(ctx, sstream::roles.at(rec));
}
}  // namespace

// ---- The instance pool -----------------------------------------------------------------------

// a0 = slot; v0 = 1 with a fresh instance in the slot, 0 (slot 0) when all eight are in use.
GUEST_FUNCTION(cue_instance_acquire, 0x0890924C) {
    const u32 slot = ctx.a0();
    const u32 inst = entry::cue_instance_free_head.get();
    wr32(slot, inst);
    if (inst == 0) return void(ctx.v0() = 0);
    entry::cue_instance_free_head.set(get(inst, cueinst::definition));
    entry::cue_instance_in_use.set(entry::cue_instance_in_use.get() + 1);
    init_instance(inst);
    ctx.v0() = 1;
}

// a0 = slot: the instance stops and goes back to the pool; the slot is cleared.
GUEST_FUNCTION(cue_instance_release, 0x089092AC) {
    const u32 slot = ctx.a0();
    const u32 inst = rd32(slot);
    if (inst == 0) return;
    gcall<entry::cue_instance_stop_entry>(ctx, inst);
    set(inst, cueinst::definition, entry::cue_instance_free_head.get());
    entry::cue_instance_free_head.set(inst);
    entry::cue_instance_in_use.set(entry::cue_instance_in_use.get() - 1);
    wr32(slot, 0u);
}

GUEST_FUNCTION(cue_instance_init, 0x08909848) { init_instance(ctx.a0()); }

// a0 = instance: its element stops (with its child chain, channel, subtitle and mix key).
GUEST_FUNCTION(cue_instance_stop_entry, 0x08909894) { gcall<entry::cue_element_stop>(ctx, ctx.a0()); }

// The pool of eight instances, linked into the free list at start and freed at exit.
GUEST_STATIC_INIT(cue_instance_pool_static, 0x0890A5AC, 0x0890A770, -, 0x0890A728, 0x0890A750) {
    if (construct) {
        const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, cueinst::POOL_COUNT * cueinst::size);
        entry::cue_instance_array.set(arr);
        entry::cue_instance_element_size.set(cueinst::size);
        entry::cue_instance_pool_count.set(cueinst::POOL_COUNT);
        for (u32 i = 0; i + 1 < cueinst::POOL_COUNT; ++i)
            set(arr + cueinst::size * i, cueinst::definition, arr + cueinst::size * (i + 1));
        set(arr + cueinst::size * (cueinst::POOL_COUNT - 1), cueinst::definition, 0u);
        entry::cue_instance_free_head.set(arr);
        entry::cue_instance_in_use.set(0);
        return;
    }
    if (const u32 arr = entry::cue_instance_array.get()) gcall<entry::cxx_operator_delete_array>(ctx, arr);
}

// ---- Role lists ------------------------------------------------------------------------------

// a0 = slot; v0 = 1 with a new empty list in the slot.
GUEST_FUNCTION(stream_roles_create, 0x0890930C) {
    const u32 slot = ctx.a0();
    const u32 list = gcall<entry::cxx_operator_new>(ctx, sroles::size);
    wr32(slot, list);
    set(list, sroles::count, 0u);
    set(list, sroles::pairs, 0u);
    ctx.v0() = 1;
}

// a0 = slot: the list and its pairs are freed and the slot cleared.
GUEST_FUNCTION(stream_roles_free, 0x08909348) {
    const u32 slot = ctx.a0();
    const u32 list = rd32(slot);
    if (list == 0) return;
    if (const u32 pairs = get(list, sroles::pairs)) gcall<entry::cxx_operator_delete_array>(ctx, pairs);
    set(list, sroles::count, 0u);
    set(list, sroles::pairs, 0u);
    gcall<entry::cxx_operator_delete>(ctx, list);
    wr32(slot, 0u);
}

// ---- Stream records --------------------------------------------------------------------------

// a0 = record: released and idle.
GUEST_FUNCTION(sound_stream_construct, 0x089093A8) {
    const u32 rec = ctx.a0();
    set(rec, sstream::released, 1);
    set(rec, sstream::fade_length, 0.0f);
    set(rec, sstream::playing, 0);
    set(rec, sstream::instance, 0u);
    set(rec, sstream::roles, 0u);
    set(rec, sstream::fading, 0);
    set(rec, sstream::fade_start, 0.0f);
    reset_stream(ctx, rec);
}

// a0 = record: back to idle, its cue stopped and its roles freed; the released byte stays.
GUEST_FUNCTION(sound_stream_reset, 0x08909754) { reset_stream(ctx, ctx.a0()); }
GUEST_COPIES(sound_stream_reset_entry, 0x089093E4, 0x089096A4) { gcall<entry::sound_stream_reset>(ctx, ctx.a0()); }

// a0 = record, a1 = three floats: the cue plays at that fixed place.
GUEST_FUNCTION(sound_stream_set_position, 0x08909820) {
    const u32 rec = ctx.a0(), p = ctx.a1();
    const Vec3 at = vec3_at(p);
    set(rec, sstream::pos_x, at.x);
    set(rec, sstream::pos_y, at.y);
    set(rec, sstream::pos_z, at.z);

    set(rec, sstream::has_position, 1);
}

// a0 = record, f12 = volume of its top instance.
GUEST_FUNCTION(sound_stream_set_volume, 0x089096C0) {
    if (const u32 inst = get(ctx.a0(), sstream::instance)) set(inst, cueinst::volume, ctx.getf(12));
}

// a0 = record, a1 = role key; v0 = the object that speaks that role.
GUEST_FUNCTION(sound_stream_role_object, 0x089096FC) {
    const u32 rec = ctx.a0(), key = ctx.a1();
    const u32 list = get(rec, sstream::roles);
    if (list == 0) return void(ctx.v0() = get(rec, sstream::object));
    const u32 n = get(list, sroles::count), pairs = get(list, sroles::pairs);
    for (u32 i = 0; i < n; ++i)
        if (rd32(pairs + sroles::PAIR * i) == key) return void(ctx.v0() = rd32(pairs + sroles::PAIR * i + 4));
    ctx.v0() = CUE_NO_OBJECT;
}

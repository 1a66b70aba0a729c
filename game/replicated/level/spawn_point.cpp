// The spawn point (type 0x8027): a place with a facing that the level loads, kept in its own
// table for the capturable posts to choose from. It does nothing each frame and takes no
// messages; it is enabled from the start and stays out of the object manager's id set.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawn_point.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

using namespace spoint;

namespace {
constexpr u32 TABLE_EXPONENT = 4;  // 16 buckets
constexpr u32 VEC3 = 12, MAT3 = 36;
constexpr i32 NO_VERSION = -1;
LogLimit newer_version_log("spawn point version");

void copy_words(u32 to, u32 from, u32 bytes) {
    for (u32 i = 0; i < bytes; i += 4) wr32(to + i, rd32(from + i));
}

void build(CpuContext& ctx, u32 o, u32 arg) {
    gcall<entry::object_base_ctor>(ctx, o, arg);
    set(o, oroot::vtable, u32{entry::spawn_point_vtable});
    copy_words(o + position, entry::sim_default_vector, VEC3);
    copy_words(o + orientation, entry::sim_default_rotation, MAT3);
    set(o, oroot::type_id, TYPE_ID);
    set(o, use_orientation, u8{0});
    id_table_insert(ctx, entry::spawn_place_table, o, Flavour::game);
    gcall<entry::objmgr_idset_erase>(ctx, o);
    gcall<entry::object_set_enabled>(ctx, o, 1u);
}

void destroy(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::spawn_point_vtable});
    id_table_remove(ctx, entry::spawn_place_table, o, Flavour::game);
    gcall<entry::object_dtor>(ctx, o);
}

// The game object's state bit from an old saved form; the change it records is not pending.
void set_state_bit(u32 o, bool on) {
    u32 f = get(o, oroot::flags) & ~oroot::STATE_INIT;
    f = on ? f | oroot::STATE_ON : f & ~oroot::STATE_ON;
    set(o, oroot::flags, f);
}

void load(CpuContext& ctx, u32 o, u32 s) {
    GuestFrame frame(ctx, 4);
    const u32 word = frame.at(0);
    i32 v = static_cast<i32>(stream_word_in(ctx, s, word, static_cast<u32>(NO_VERSION)));
    if (v < 0) return;
    if (v > static_cast<i32>(VERSION)) {
        newer_version_log.printf("spawn point: version %d is newer than %u; read as %u\n", v, VERSION, VERSION);
        v = static_cast<i32>(VERSION);
    }
    gcall<entry::stream_read_vec3>(ctx, s, o + position);
    if (v == 1) {
        set_state_bit(o, stream_flag_in(ctx, s, word) != 0);
    }
    if (v >= 2) {
        const u32 w = stream_word_in(ctx, s, word, 0);
        if (v >= 4) {
            set(o, use_orientation, static_cast<u8>(w != 0 ? 1 : 0));
        } else {
            set_state_bit(o, (w & 1u) != 0);
            set(o, use_orientation, static_cast<u8>((w >> 1) & 1u));
        }
    }
    if (v >= 3) gcall<entry::stream_read_f32_array>(ctx, s, o + orientation);
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::stream_write_vec3>(ctx, s, o + position);
    gcall<entry::stream_write_u32>(ctx, s, u32{get(o, use_orientation)});
    gcall<entry::stream_write_f32_array>(ctx, s, o + orientation);
}
}  // namespace

void upright_facing(CpuContext& ctx, u32 m, u32 out) {
    const float m5 = rdf(m + 20);
    float yaw = 0.0f;
    if (m5 > -1.0f && m5 < 1.0f) yaw = gcall_f<entry::libc_atan2f>(ctx, rdf(m + 8), rdf(m + 32));
    // Pitch and roll are both 0 here, so their sines are 0 and their cosines 1.
    const float sp = 0.0f, cp = 1.0f, sr = 0.0f, cr = 1.0f;
    const float sy = gcall_f<entry::libc_sinf>(ctx, yaw), cy = gcall_f<entry::libc_cosf>(ctx, yaw);
    const float r[9] = {cr * cy + sr * sp * sy, sp * sy * cr - cy * sr, sy * cp,
                        cp * sr,                cp * cr,                -sp,
                        sp * cy * sr - sy * cr, sy * sr + sp * cy * cr, cp * cy};
    for (u32 i = 0; i < 9; ++i) wrf(out + 4 * i, r[i]);
}

// a0 creation argument (the object id); v0 the new spawn point.
GUEST_ENTRY_RULE(spawn_point_create, handed type_id_register3 a1 0x8027 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_point_create) {
    const u32 arg = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, size);
    gcall<entry::spawn_point_ctor>(ctx, o, arg);
    ctx.v0() = o;
}
// a0 spawn point, a1 creation argument.
GUEST_ENTRY_RULE(spawn_point_ctor, call spawn_point_create 2, call spawn_point_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_point_ctor) { build(ctx, ctx.a0(), ctx.a1()); }
// a0 spawn point: the complete destructor, and the deleting one that frees it afterwards.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_point_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_point_delete) {
    const u32 o = ctx.a0();
    gcall<entry::spawn_point_dtor>(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 out (nine floats), a1 spawn point; v0 out. Without its switch the default facing.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_point_orientation) {
    const u32 out = ctx.a0(), o = ctx.a1();
    if (get(o, use_orientation) == 0) copy_words(out, entry::sim_default_rotation, MAT3);
    else upright_facing(ctx, o + orientation, out);
    ctx.v0() = out;
}

// a0 spawn point, a1 stream: the form of version 4.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_point_save) { save(ctx, ctx.a0(), ctx.a1()); }
// a0 spawn point, a1 stream: versions 0 to 4; a newer one is read as 4 (one log line); a stream
// that gives no version leaves the defaults.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_point_load) { load(ctx, ctx.a0(), ctx.a1()); }

// The file's statics: the colours, the registry-A record and the table of 16 buckets, whose
// nodes and bucket array go back at exit.
GUEST_STATIC_INIT(spawn_point_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::spawn_place_table);
        return;
    }
    store_scaled_colours(entry::spawn_point_colours, entry::spawn_point_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::spawn_point_type_record}, u32{TYPE_ID}, u32{entry::spawn_point_descriptor},
                                    guest_entry_address(entry::spawn_point_create), 0u);
    id_table_init(ctx, entry::spawn_place_table, TABLE_EXPONENT);
}

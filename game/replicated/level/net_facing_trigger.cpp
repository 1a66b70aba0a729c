// The facing trigger's networked side (type 0x801F, registry B): the same level record read onto
// a replicated trigger volume and a replicated root, for the action components that look a
// trigger up by id to use it. It has no scan; it counts as present only where this machine
// decides. The file's statics also register the networked oriented point and own both tables.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/paths/paths.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/facing.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 TABLE_EXPONENT = 4;  // 16 buckets each
constexpr u32 VOLUME_BACK = 12, ROOT_BACK = 16;
constexpr VOff VT_LOAD = 0x00_vb;
constexpr u32 GATE_UNBOUND = 1;  // the flag a stand-alone gate is made with

void build(CpuContext& ctx, u32 o, u32 arg) {
    const u32 root = o + netftrig::ROOT_AT;
    gcall<entry::replicated_base_ctor>(ctx, root, OBJECT_ID_NONE);
    gcall<entry::replicated_trigger_volume_ctor>(ctx, o + netftrig::VOLUME_AT, u32{entry::net_facing_trigger_vtt}, arg);
    set(o + netftrig::VOLUME_AT, oroot::vtable, u32{entry::net_facing_trigger_volume_vtable});
    set(o, sroot::vtable, u32{entry::net_facing_trigger_vtable});
    for (u32 i = 0; i < 3; ++i) wrf(o + netftrig::POSITION + 4 * i, 0.0f);
    set(o, netftrig::word1, OBJECT_ID_NONE);
    set(o, netftrig::tolerance, 0.0f);
    set(root, oroot::vtable, u32{entry::net_facing_trigger_root_vtable});
    set(o, netftrig::word2, 0u);
    set(o, netftrig::word3, 0u);
    set(o, netftrig::word6, 0u);
    set(root, oroot::type_id, ftrig::TYPE_ID);
    gcall<entry::net_facing_trigger_table_add>(ctx, u32{entry::hint_area_objects}, o);
}

void teardown(CpuContext& ctx, u32 o) {
    set(o, sroot::vtable, u32{entry::net_facing_trigger_vtable});
    set(o + netftrig::ROOT_AT, oroot::vtable, u32{entry::net_facing_trigger_root_vtable});
    set(o + netftrig::VOLUME_AT, oroot::vtable, u32{entry::net_facing_trigger_volume_vtable});
    gcall<entry::net_facing_trigger_table_remove>(ctx, u32{entry::hint_area_objects}, o);
    gcall<entry::replicated_trigger_volume_dtor>(ctx, o + netftrig::VOLUME_AT, u32{entry::net_facing_trigger_vtt});
    replicated_base_teardown(ctx, o + netftrig::ROOT_AT);
}

// The old gate block of version 1 is read into a gate of its own and dropped.
void skip_gate_block(CpuContext& ctx, u32 s) {
    GuestFrame frame(ctx, presence::size);
    const u32 gate = frame.at(0);
    gcall<entry::presence_ctor>(ctx, gate, GATE_UNBOUND);
    gcall<entry::presence_read>(ctx, gate, s);
    gcall<entry::object_gate_dtor>(ctx, gate);
}

// Versions 0 up to the image's bound; any other stops after the version word. The record's
// event id is read and not kept, and the team filter after the tolerance is not read.
void load(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::replicated_trigger_volume_load>(ctx, vbase_adjust(o, VOLUME_BACK), s);
    const i32 v = static_cast<i32>(stream_word(ctx, s));
    if (v > entry::net_facing_trigger_version_max.get() || v < 0) return;
    gcall<entry::stream_read_vec3>(ctx, s, o + netftrig::POSITION);
    gcall<entry::stream_read_f32_array>(ctx, s, o + netftrig::ROTATION);
    gcall<entry::stream_read_u32>(ctx, s, netftrig::word1.at(o));
    const u32 word2 = stream_word(ctx, s);
    gcall<entry::stream_read_u32>(ctx, s, netftrig::word3.at(o));
    gcall<entry::stream_read_u32>(ctx, s, netftrig::word4.at(o));
    stream_half(ctx, s);  // a half-word passed over
    gcall<entry::stream_read_bool>(ctx, s, netftrig::flag.at(o));
    gcall<entry::stream_read_u32>(ctx, s, netftrig::word5.at(o));
    gcall<entry::stream_read_u32>(ctx, s, netftrig::word6.at(o));
    set(o, netftrig::word2, word2);
    if (v == netftrig::GATE_BLOCK_AT) skip_gate_block(ctx, s);
    if (v >= netftrig::TOLERANCE_FROM) gcall<entry::stream_read_u32>(ctx, s, netftrig::tolerance.at(o));
}

u32 create(CpuContext& ctx, u32 arg, u32 s) {
    const u32 o = gcall<entry::cxx_operator_new>(ctx, netftrig::size);  // never 0
    build(ctx, o, arg);
    gcall_virtual(ctx, o, VT_LOAD, s);
    return vbase_adjust(o, ROOT_BACK);
}
}  // namespace

// The replicated trigger volume's own constructor, destructor and reader are not ours: the
// constructor builds the volume part second, between the root's constructor and the table insert;
// the destructor takes it down second, between the table remove and the root's destructor; the
// reader reads the volume's record before anything else.
GUEST_ENTRY_RULE(replicated_trigger_volume_ctor, call net_facing_trigger_ctor 2, call net_facing_trigger_ctor -2)
GUEST_ENTRY_RULE(replicated_trigger_volume_dtor, call net_facing_trigger_dtor 2, call net_facing_trigger_dtor -2)
GUEST_ENTRY_RULE(replicated_trigger_volume_load, call net_facing_trigger_load 1)

// a0 storage of 156 bytes, a1 creation argument (handed to the volume part).
GUEST_FUNCTION(net_facing_trigger_ctor, 0x08AC45E8) { build(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(net_facing_trigger_dtor, 0x08AC46A4) { teardown(ctx, ctx.a0()); }
GUEST_FUNCTION(net_facing_trigger_delete, 0x08AC473C) {
    const u32 o = ctx.a0();
    teardown(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
// a0 creation argument, a1 stream holding the record; v0 the new trigger's replicated root.
GUEST_REGION(net_facing_trigger_create, 0x08AC47DC, 0x08AC4820) {
    using L = net_facing_trigger_create_label;
    switch (const L at = GUEST_LABEL(net_facing_trigger_create)) {
    case L::at_08AC47DC: {
        const u32 r = create(ctx, ctx.a0(), ctx.a1());
        ctx.v0() = r;
        break;
    }
    case L::at_08AC4820: label_fatal(ctx, at);  // after the construction: the registers are not known
    }
}
// a0 trigger, a1 stream.
GUEST_REGION(net_facing_trigger_load, 0x08AC4858, 0x08AC494C, 0x08AC4960) {
    using L = net_facing_trigger_load_label;
    switch (const L at = GUEST_LABEL(net_facing_trigger_load)) {
    case L::at_08AC4858: load(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08AC494C:
    case L::at_08AC4960:
        label_fatal(ctx, at);
    }
}
// a0 trigger; v0 1 where this machine decides, else 0.
GUEST_REGION(net_facing_trigger_is_present, 0x08AC49A8, 0x08AC49D4) {
    using L = net_facing_trigger_is_present_label;
    switch (const L at = GUEST_LABEL(net_facing_trigger_is_present)) {
    case L::at_08AC49A8: {
        const u32 r = gcall<entry::has_local_authority>(ctx, static_cast<u32>(entry::session_game_type.get())) != 0 ? 1u : 0u;
        ctx.v0() = r;
        break;
    }
    case L::at_08AC49D4: label_fatal(ctx, at);
    }
}

// Entries of the root part's and the volume part's tables: each runs the method on the trigger.
GUEST_FUNCTION(net_facing_trigger_dtor_vthunk, 0x08BED520) { vbase_forward<entry::net_facing_trigger_dtor>(ctx, 12); }
GUEST_FUNCTION(net_facing_trigger_delete_vthunk, 0x08BED568) { vbase_forward<entry::net_facing_trigger_delete>(ctx, 12); }
GUEST_FUNCTION(net_facing_trigger_load_vthunk, 0x08BED5B0) { vbase_forward<entry::net_facing_trigger_load>(ctx, 52); }
GUEST_FUNCTION(net_facing_trigger_is_present_vthunk, 0x08BED5F8) { vbase_forward<entry::net_facing_trigger_is_present>(ctx, 68); }
GUEST_FUNCTION(net_facing_trigger_volume_dtor_vthunk, 0x08BED544) { vbase_forward<entry::net_facing_trigger_dtor>(ctx, 16); }
GUEST_FUNCTION(net_facing_trigger_volume_delete_vthunk, 0x08BED58C) { vbase_forward<entry::net_facing_trigger_delete>(ctx, 16); }
GUEST_FUNCTION(net_facing_trigger_volume_load_vthunk, 0x08BED5D4) { vbase_forward<entry::net_facing_trigger_load>(ctx, 40); }

// The networked triggers' table (the id in the root part, named 16 bytes before the table).
GUEST_REGION(net_facing_trigger_table_remove, 0x08BED688, 0x08BED6FC, 0x08BED718, 0x08BED72C, 0x08BED744) {
    using L = net_facing_trigger_table_remove_label;
    switch (const L at = GUEST_LABEL(net_facing_trigger_table_remove)) {
    case L::at_08BED688: id_instance::remove<Flavour::id_vbase>(ctx); break;
    case L::at_08BED6FC:
    case L::at_08BED718:
    case L::at_08BED72C:
    case L::at_08BED744:
        label_fatal(ctx, at);
    }
}
// An id already held (objects being removed count) or a trigger being removed is not added.
GUEST_REGION(net_facing_trigger_table_add, 0x08BED928, 0x08BED9A8) {
    using L = net_facing_trigger_table_add_label;
    switch (const L at = GUEST_LABEL(net_facing_trigger_table_add)) {
    case L::at_08BED928: id_instance::insert<Flavour::id_vbase>(ctx); break;
    case L::at_08BED9A8: label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(net_facing_trigger_table_init, 0x08BED848) { id_instance::init(ctx); }

// The file's statics: the colours, the registry-B records of the networked trigger and point and
// their two tables of 16 buckets; at exit both tables go back (the points' first).
GUEST_STATIC_INIT(net_facing_trigger_file_statics, 0x08AC4DCC, 0x08AC50A4, 0x08AC50C4, 0x08AC4F78, 0x08AC4FB0, 0x08AC5008, 0x08AC5040) {
    const u32 triggers = entry::hint_area_objects, points = entry::anchor_partner_table;
    if (!construct) {
        facing_tables_destroy(ctx, points, triggers);
        return;
    }
    store_scaled_colours(entry::net_facing_trigger_colours, entry::net_facing_trigger_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::net_facing_trigger_type_record}, u32{ftrig::TYPE_ID}, u32{entry::net_facing_trigger_descriptor},
                                    0u, 0u, guest_entry_address(entry::net_facing_trigger_create));
    gcall<entry::type_id_register4>(ctx, u32{entry::net_oriented_point_type_record}, u32{opoint::TYPE_ID}, u32{entry::net_oriented_point_descriptor},
                                    0u, 0u, guest_entry_address(entry::net_oriented_point_create));
    gcall<entry::net_facing_trigger_table_init>(ctx, triggers, TABLE_EXPONENT);
    gcall<entry::net_oriented_point_table_init>(ctx, points, TABLE_EXPONENT);
}

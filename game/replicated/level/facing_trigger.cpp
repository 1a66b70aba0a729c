// The facing trigger (type 0x801F, registry A): a placed trigger volume with a position and an
// orientation. Its scan (facing_trigger_scan.cpp) marks the controlled objects inside that face
// its way; here are its life cycle, its record, its event firing, the instigator it keeps from
// messages, its activity switches and its presence answer, the entries its volume part's table
// reaches it through, its table of live triggers and the file's statics (which also register the
// oriented point).
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/paths/paths.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/rules/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/facing.h"
#include "game/session/messages/entries.h"

namespace {
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets each
constexpr u32 VOLUME_BACK = 12;    // the volume part: the word this far before the trigger's table
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 GATE_AT = 24;  // the volume part's game-type gate
constexpr VOff VT_BEFORE_ENABLE = 0x78_vb, VT_VOLUME_STEP = 0x80_vb, VT_CONDITION = 0x9C_vb;
constexpr VOff VT_STEP = 0x10_vb, VT_RISE_TEST = 0x28_vb, VT_ON_RISE = 0x0C_vb, VT_FALL_TEST = 0x2C_vb;
constexpr VOff VT_ON_USED = 0x14_vb;
constexpr u32 SENDER_WORD = 32;  // what a sender found among the entities stands for

u32 volume_of(u32 o) { return vbase_adjust(o, VOLUME_BACK); }
bool removing(u32 vb) { return (get(vb, oroot::flags) & oroot::REMOVING) != 0; }

void build(CpuContext& ctx, u32 o, u32 arg) {
    const u32 vb = o + ftrig::VOLUME_AT;
    gcall<entry::saved_box_trigger_ctor>(ctx, vb, arg);
    set(o, oroot::vtable, u32{entry::facing_trigger_vtable});
    set(vb, oroot::type_id, ftrig::TYPE_ID);
    set(o, ftrig::word4, OBJECT_ID_NONE);
    set(o, ftrig::instigator, OBJECT_ID_NONE);
    set(o, ftrig::word1, OBJECT_ID_NONE);
    set(vb, oroot::vtable, u32{entry::facing_trigger_volume_vtable});
    set(o, ftrig::event_id, ftrig::NO_EVENT);
    set(o, ftrig::flag, u8{0});
    set(o, ftrig::word5, 0u);
    set(o, ftrig::word6, 0u);
    gcall<entry::facing_trigger_table_add>(ctx, u32{entry::type801f_objects_by_id}, o);
    set(o, ftrig::tolerance, entry::facing_tolerance_default.get());
    set(o, ftrig::team_filter, ftrig::EVERY_TEAM);
    gcall<entry::objmgr_idset_erase>(ctx, vb);
}

void teardown(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::facing_trigger_vtable});
    set(o + ftrig::VOLUME_AT, oroot::vtable, u32{entry::facing_trigger_volume_vtable});
    gcall<entry::facing_trigger_table_remove>(ctx, u32{entry::type801f_objects_by_id}, o);
    gcall<entry::saved_box_trigger_dtor>(ctx, o + ftrig::VOLUME_AT);
}

// Versions 0 to 4; any other stops after the version word. Fields a version does not carry keep
// what they held.
void load(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::saved_box_trigger_load>(ctx, volume_of(o), s);
    const i32 v = static_cast<i32>(stream_word(ctx, s));
    if (v < 0 || v > ftrig::SAVE_VERSION) return;
    gcall<entry::stream_read_vec3>(ctx, s, o + ftrig::POSITION);
    gcall<entry::stream_read_f32_array>(ctx, s, o + ftrig::ROTATION);
    gcall<entry::stream_read_u32>(ctx, s, ftrig::word1.at(o));
    gcall<entry::stream_read_u32>(ctx, s, ftrig::word2.at(o));
    gcall<entry::stream_read_u32>(ctx, s, ftrig::word3.at(o));
    gcall<entry::stream_read_u32>(ctx, s, ftrig::word4.at(o));
    gcall<entry::stream_read_u16>(ctx, s, ftrig::event_id.at(o));
    gcall<entry::stream_read_bool>(ctx, s, ftrig::flag.at(o));
    gcall<entry::stream_read_u32>(ctx, s, ftrig::word5.at(o));
    gcall<entry::stream_read_u32>(ctx, s, ftrig::word6.at(o));
    if (v == ftrig::GATE_BLOCK_AT) gcall<entry::presence_read>(ctx, volume_of(o) + GATE_AT, s);
    if (v >= ftrig::TOLERANCE_FROM) gcall<entry::stream_read_u32>(ctx, s, ftrig::tolerance.at(o));
    if (v >= ftrig::FILTER_FROM) gcall<entry::stream_read_u32>(ctx, s, ftrig::team_filter.at(o));
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::saved_box_trigger_save>(ctx, volume_of(o), s);
    gcall<entry::stream_write_u32>(ctx, s, static_cast<u32>(ftrig::SAVE_VERSION));
    gcall<entry::stream_write_vec3>(ctx, s, o + ftrig::POSITION);
    gcall<entry::stream_write_f32_array>(ctx, s, o + ftrig::ROTATION);
    gcall<entry::stream_write_u32>(ctx, s, get(o, ftrig::word1));
    gcall<entry::stream_write_u32>(ctx, s, get(o, ftrig::word2));
    gcall<entry::stream_write_u32>(ctx, s, get(o, ftrig::word3));
    gcall<entry::stream_write_u32>(ctx, s, get(o, ftrig::word4));
    gcall<entry::stream_write_u16>(ctx, s, u32{get(o, ftrig::event_id)});
    gcall<entry::stream_write_u8>(ctx, s, u32{get(o, ftrig::flag)});
    gcall<entry::stream_write_u32>(ctx, s, get(o, ftrig::word5));
    gcall<entry::stream_write_u32>(ctx, s, get(o, ftrig::word6));
    gcall<entry::stream_write_f32>(ctx, s, get(o, ftrig::tolerance));
    gcall<entry::stream_write_u32>(ctx, s, get(o, ftrig::team_filter));
}

void fire(CpuContext& ctx, u32 id, u32 subject) {
    gcall<entry::event_fire_id>(ctx, u32{entry::timed_event_dispatch}, id, subject, 0.0f);
}

void fire_event(CpuContext& ctx, u32 o) {
    const u16 id = get(o, ftrig::event_id);
    if (id != ftrig::NO_EVENT) fire(ctx, id, get(volume_of(o), oroot::id));
}

// Slot k's event with the recorded instigator as its subject (which is then forgotten), else the
// trigger's own id. The slots are five; an index past them fires nothing.
void fire_slot(CpuContext& ctx, u32 o, u32 k) {
    if (k >= saved_slots::EVENT_COUNT) return;
    const u32 vb = volume_of(o);
    const u16 id = rd16(vb + saved_slots::id_at(k));
    if (id == saved_slots::NO_EVENT) return;
    const u32 by = get(o, ftrig::instigator);
    if (by == OBJECT_ID_NONE) {
        fire(ctx, id, get(vb, oroot::id));
        return;
    }
    fire(ctx, id, by);
    set(o, ftrig::instigator, OBJECT_ID_NONE);
}

u32 handle_message(CpuContext& ctx, u32 o, u32 m) {
    const u32 vb = volume_of(o);
    if (removing(vb)) return 1;
    if (m == 0) return gcall<entry::saved_object_handle_message>(ctx, vb, 0u);
    const u32 from = get(m, netmsg::id);
    set(o, ftrig::instigator, from);
    if (const u32 e = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, from, SKIP_REMOVED))
        set(o, ftrig::instigator, rd32(e + SENDER_WORD));
    if (get(m, netmsg::kind) == ftrig::KIND_USED) {
        gcall_virtual(ctx, o, VT_ON_USED);
        return 1;
    }
    return gcall<entry::saved_object_handle_message>(ctx, vb, m);
}

u32 activity(CpuContext& ctx, u32 vb) { return gcall_virtual(ctx, vb, VT_CONDITION, 0u); }

u32 raise_active(CpuContext& ctx, u32 o) {
    const u32 vb = volume_of(o);
    if ((get(vb, sbt::flags) & ftrig::ACTIVE) != 0) return 0;
    if (activity(ctx, vb) == 0) return 0;
    set(vb, sbt::flags, get(vb, sbt::flags) | ftrig::ACTIVE);
    return 1;
}

u32 drop_active(CpuContext& ctx, u32 o) {
    const u32 vb = volume_of(o);
    if ((get(vb, sbt::flags) & ftrig::ACTIVE) == 0) return 0;
    if (activity(ctx, vb) != 0) return 0;
    set(vb, sbt::flags, get(vb, sbt::flags) & ~ftrig::ACTIVE);
    return 1;
}

void activate(CpuContext& ctx, u32 o) {
    const u32 vb = volume_of(o);
    if ((get(vb, sbt::flags) & ftrig::ENABLE_ON_ACTIVATE) != 0 && (get(vb, saved::flags) & saved::ENABLED) != 0) {
        gcall_virtual(ctx, vb, VT_BEFORE_ENABLE);
        set(vb, saved::flags, get(vb, saved::flags) & ~saved::ENABLED);
        gcall<entry::object_set_enabled>(ctx, vb, 1u);
    }
    gcall<entry::trigger_volume_fire_slot2>(ctx, vb);
}

void frame_update(CpuContext& ctx, u32 o) {
    const u32 vb = volume_of(o);
    if (removing(vb) || (get(vb, saved::flags) & saved::ENABLED) == 0) return;
    gcall_virtual(ctx, o, VT_STEP);
    if (gcall_virtual(ctx, o, VT_RISE_TEST) != 0) {
        gcall_virtual(ctx, o, VT_ON_RISE);
        return;
    }
    if (gcall_virtual(ctx, o, VT_FALL_TEST) != 0) gcall_virtual(ctx, vb, VT_VOLUME_STEP);
}

u32 is_present(CpuContext& ctx, u32 o) {
    if (gcall<entry::has_local_authority>(ctx, static_cast<u32>(entry::session_game_type.get())) == 0) return 0;
    return gcall<entry::presence_in_game_type>(ctx, volume_of(o) + GATE_AT);
}

bool team_matches(u32 o, u32 controller) {
    const u32 f = get(o, ftrig::team_filter);
    return f == ftrig::EVERY_TEAM || f == get(controller, facing_scan::team);
}
}  // namespace

// a0 storage of 180 bytes, a1 passed on to the volume part (the object id, 999 for a new one).
GUEST_FUNCTION(facing_trigger_ctor, 0x08AC952C) { build(ctx, ctx.a0(), ctx.a1()); }
// a0 creation argument; v0 the new trigger's volume part.
GUEST_FUNCTION(facing_trigger_create, 0x08BEEE00) {
    const u32 o = gcall<entry::cxx_operator_new>(ctx, ftrig::size);  // never 0
    build(ctx, o, ctx.a0());
    ctx.v0() = volume_of(o);
}
GUEST_FUNCTION(facing_trigger_fire_event, 0x08AC95CC) { fire_event(ctx, ctx.a0()); }
// a0 trigger, a1 stream. The later rows resume between reads with registers only the body set.
GUEST_REGION(facing_trigger_load, 0x08AC9614, 0x08AC96E8, 0x08AC96F8, 0x08AC970C) {
    using L = facing_trigger_load_label;
    switch (const L at = GUEST_LABEL(facing_trigger_load)) {
    case L::at_08AC9614: load(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08AC96E8:
    case L::at_08AC96F8:
    case L::at_08AC970C:
        label_fatal(ctx, at);
    }
}
// a0 trigger, a1 stream: the volume's record, then version 4 with every field.
GUEST_FUNCTION(facing_trigger_save, 0x08AC9758) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(facing_trigger_dtor, 0x08AC9830) { teardown(ctx, ctx.a0()); }
GUEST_FUNCTION(facing_trigger_delete, 0x08AC9880) {
    const u32 o = ctx.a0();
    teardown(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
// f12 a, f13 b; f0 a - b in [0, turn] (NaN when that difference is not finite).
GUEST_FUNCTION(angle_difference_wrapped, 0x08AC98E0) {
    ctx.setf(0, facing_wrap(ctx.getf(12), ctx.getf(13), entry::facing_turn.get()));
}
// a0 trigger, a1 controller; v0 1 when its filter takes the controller's team.
GUEST_REGION(facing_trigger_team_matches, 0x08AC9944, 0x08AC9960) {
    using L = facing_trigger_team_matches_label;
    switch (GUEST_LABEL(facing_trigger_team_matches)) {
    case L::at_08AC9944: ctx.v0() = team_matches(ctx.a0(), ctx.a1()) ? 1u : 0u; break;
    case L::at_08AC9960: break;  // the return: v0 holds the answer
    }
}
// a0 trigger; v0 1 when the active bit was raised (or dropped) now.
GUEST_REGION(facing_trigger_raise_active, 0x08ACA754, 0x08ACA784) {
    using L = facing_trigger_raise_active_label;
    switch (const L at = GUEST_LABEL(facing_trigger_raise_active)) {
    case L::at_08ACA754: {
        const u32 r = raise_active(ctx, ctx.a0());
        ctx.v0() = r;
        break;
    }
    case L::at_08ACA784: label_fatal(ctx, at);  // after the condition: the registers are not known
    }
}
GUEST_REGION(facing_trigger_drop_active, 0x08ACA7D0, 0x08ACA800) {
    using L = facing_trigger_drop_active_label;
    switch (const L at = GUEST_LABEL(facing_trigger_drop_active)) {
    case L::at_08ACA7D0: {
        const u32 r = drop_active(ctx, ctx.a0());
        ctx.v0() = r;
        break;
    }
    case L::at_08ACA800: label_fatal(ctx, at);
    }
}
// a0 trigger: enabled when it asks to be, then its event slot 2.
GUEST_REGION(facing_trigger_activate, 0x08ACA84C, 0x08ACA884) {
    using L = facing_trigger_activate_label;
    switch (const L at = GUEST_LABEL(facing_trigger_activate)) {
    case L::at_08ACA84C: activate(ctx, ctx.a0()); break;
    case L::at_08ACA884: label_fatal(ctx, at);
    }
}
GUEST_REGION(facing_trigger_frame_update, 0x08ACA8DC, 0x08ACA918) {
    using L = facing_trigger_frame_update_label;
    switch (const L at = GUEST_LABEL(facing_trigger_frame_update)) {
    case L::at_08ACA8DC: frame_update(ctx, ctx.a0()); break;
    case L::at_08ACA918: label_fatal(ctx, at);
    }
}
// a0 trigger, a1 message or 0; v0 1 when taken.
GUEST_REGION(facing_trigger_handle_message, 0x08ACA998, 0x08ACAA24) {
    using L = facing_trigger_handle_message_label;
    switch (const L at = GUEST_LABEL(facing_trigger_handle_message)) {
    case L::at_08ACA998: {
        const u32 r = handle_message(ctx, ctx.a0(), ctx.a1());
        ctx.v0() = r;
        break;
    }
    case L::at_08ACAA24: label_fatal(ctx, at);
    }
}
// a0 trigger, a1 slot index.
GUEST_REGION(facing_trigger_fire_slot, 0x08ACAA50, 0x08ACAAB4) {
    using L = facing_trigger_fire_slot_label;
    switch (const L at = GUEST_LABEL(facing_trigger_fire_slot)) {
    case L::at_08ACAA50: fire_slot(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08ACAAB4: label_fatal(ctx, at);
    }
}
// a0 trigger; v0 1 only where this machine decides and the game type takes the trigger.
GUEST_REGION(facing_trigger_is_present, 0x08ACAAE4, 0x08ACAB10) {
    using L = facing_trigger_is_present_label;
    switch (const L at = GUEST_LABEL(facing_trigger_is_present)) {
    case L::at_08ACAAE4: {
        const u32 r = is_present(ctx, ctx.a0());
        ctx.v0() = r;
        break;
    }
    case L::at_08ACAB10: label_fatal(ctx, at);
    }
}

// Entries of the volume part's table: a0 the volume part; each runs the method on the trigger.
GUEST_FUNCTION(facing_trigger_load_vthunk, 0x08BEEA44) { vbase_forward<entry::facing_trigger_load>(ctx, 52); }
GUEST_FUNCTION(facing_trigger_save_vthunk, 0x08BEEA68) { vbase_forward<entry::facing_trigger_save>(ctx, 56); }
GUEST_FUNCTION(facing_trigger_dtor_vthunk, 0x08BEEA8C) { vbase_forward<entry::facing_trigger_dtor>(ctx, 12); }
GUEST_FUNCTION(facing_trigger_delete_vthunk, 0x08BEEAB0) { vbase_forward<entry::facing_trigger_delete>(ctx, 12); }
GUEST_FUNCTION(facing_trigger_raise_active_vthunk, 0x08BEEAD4) { vbase_forward<entry::facing_trigger_raise_active>(ctx, 144); }
GUEST_FUNCTION(facing_trigger_drop_active_vthunk, 0x08BEEAF8) { vbase_forward<entry::facing_trigger_drop_active>(ctx, 148); }
GUEST_FUNCTION(facing_trigger_activate_vthunk, 0x08BEEB1C) { vbase_forward<entry::facing_trigger_activate>(ctx, 132); }
GUEST_FUNCTION(facing_trigger_frame_update_vthunk, 0x08BEEB40) { vbase_forward<entry::facing_trigger_frame_update>(ctx, 24); }
GUEST_FUNCTION(facing_trigger_message_vthunk, 0x08BEEB64) { vbase_forward<entry::facing_trigger_handle_message>(ctx, 20); }
GUEST_FUNCTION(facing_trigger_fire_slot_vthunk, 0x08BEEB88) { vbase_forward<entry::facing_trigger_fire_slot>(ctx, 156); }
GUEST_FUNCTION(facing_trigger_is_present_vthunk, 0x08BEEBAC) { vbase_forward<entry::facing_trigger_is_present>(ctx, 64); }

// The live triggers' table: its own copies of the id table operations (the id in the volume part).
GUEST_REGION(facing_trigger_table_remove, 0x08BEEBD0, 0x08BEEC44, 0x08BEEC60, 0x08BEEC74, 0x08BEEC8C) {
    using L = facing_trigger_table_remove_label;
    switch (const L at = GUEST_LABEL(facing_trigger_table_remove)) {
    case L::at_08BEEBD0: id_instance::remove<Flavour::shared>(ctx); break;
    case L::at_08BEEC44:
    case L::at_08BEEC60:
    case L::at_08BEEC74:
    case L::at_08BEEC8C:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(facing_trigger_table_add, 0x08BEEF20, 0x08BEEFA0) {
    using L = facing_trigger_table_add_label;
    switch (const L at = GUEST_LABEL(facing_trigger_table_add)) {
    case L::at_08BEEF20: id_instance::insert<Flavour::shared>(ctx); break;
    case L::at_08BEEFA0: label_fatal(ctx, at);  // after the node's allocation
    }
}
// a0 table, a1 id, a2 skip byte; v0 the trigger or 0.
GUEST_REGION(facing_trigger_table_find, 0x08BEEFF4, 0x08BEF060) {
    using L = facing_trigger_table_find_label;
    switch (const L at = GUEST_LABEL(facing_trigger_table_find)) {
    case L::at_08BEEFF4: id_instance::find<Flavour::shared>(ctx); break;
    case L::at_08BEF060: label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(facing_trigger_table_init, 0x08BEEEB0) { id_instance::init(ctx); }

// The file's statics: the colours, the registry-A records of the trigger and the oriented point,
// their two tables of 32 buckets and the trigger's default tolerance; at exit both tables' nodes
// and bucket arrays go back (the points' first).
GUEST_STATIC_INIT(facing_trigger_file_statics, 0x08ACB230, 0x08ACB51C, 0x08ACB53C, 0x08ACB3F0, 0x08ACB428, 0x08ACB480, 0x08ACB4B8) {
    const u32 triggers = entry::type801f_objects_by_id, points = entry::oriented_point_table;
    if (!construct) {
        facing_tables_destroy(ctx, points, triggers);
        return;
    }
    store_scaled_colours(entry::facing_trigger_colours, entry::facing_trigger_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::facing_trigger_type_record}, u32{ftrig::TYPE_ID}, u32{entry::facing_trigger_descriptor},
                                    guest_entry_address(entry::facing_trigger_create), 0u);
    gcall<entry::type_id_register3>(ctx, u32{entry::oriented_point_type_record}, u32{opoint::TYPE_ID}, u32{entry::oriented_point_descriptor},
                                    guest_entry_address(entry::oriented_point_create), 0u);
    gcall<entry::facing_trigger_table_init>(ctx, triggers, TABLE_EXPONENT);
    gcall<entry::oriented_point_table_init>(ctx, points, TABLE_EXPONENT);
    entry::facing_tolerance_default.set(entry::facing_tolerance_base.get() * entry::facing_tolerance_scale.get());
}

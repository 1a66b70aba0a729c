// The vehicle spawner as a class: creation from level data, construction and teardown, its saved
// record, its table of live spawners with the file's own copies of the id table's operations,
// the console switch that skips the ground search, the three calls the vehicle companions make
// into the spawners, and the file's statics.
#include "game/console/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/vehicle_spawner.h"
#include "game/session/entries.h"

using namespace vspawner;

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr i32 NO_SPAWNERS_GAME_TYPE = 4;
// The record's flags word.
constexpr u32 FLAG_STATE = 1u << 0, FLAG_SPAWN_NOW = 1u << 1, FLAG_ONE_SHOT = 1u << 2;
// From which version the record holds what.
constexpr u32 STATE_FLAG_UNTIL = 3, LEGACY_GATE_UNTIL = 4, SLOT_COUNT_FROM = 2, EXTRAS_FROM = 3, KEY1_FROM = 6;
// The link keys the companions' two events fire on the spawner that made the vehicle.
constexpr u32 LINK_VEHICLE_A = 10013, LINK_VEHICLE_B = 10015;

u32 table() { return entry::vehicle_spawner_table; }

void construct(CpuContext& ctx, u32 sp, u32 arg) {
    gcall<entry::object_base_ctor>(ctx, sp, arg);
    set(sp, oroot::vtable, u32{entry::vehicle_spawner_vtable});
    for (u32 t = 0; t < TEAM_COUNT; ++t) wr32(class_key2_at(sp, t), 0), wr32(class_key1_at(sp, t), 0);
    set(sp, oroot::type_id, TYPE_ID);
    set(sp, spawn_now, u8{1});
    set(sp, slot_count, SLOT_COUNT);
    set(sp, delay, entry::vehicle_spawner_start_delay.get());
    set(sp, extra_word, 1u);
    for (u32 i = 0; i < 4; ++i) wr32(sp + EXTRA_PAIRS + 4 * i, 0);
    set(sp, team_source, OBJECT_ID_NONE);
    set(sp, one_shot, u8{0});
    set(sp, occupied, u8{0});
    for (u32 i = 0; i < SLOT_COUNT; ++i) wr32(slot_at(sp, i), OBJECT_ID_NONE);
    set(sp, team_index, NO_TEAM);
    set(sp, timer, 0.0f);
    gcall<entry::vehicle_spawner_table_insert>(ctx, table(), sp);
    for (u32 i = 0; i < 6; ++i) wrf(sp + POSITION + 4 * i, 0.0f);
    entry::admin_debug_byte.set(0);
    gcall<entry::objmgr_idset_erase>(ctx, sp);
}

void destroy(CpuContext& ctx, u32 sp) {
    set(sp, oroot::vtable, u32{entry::vehicle_spawner_vtable});
    gcall<entry::vehicle_spawner_table_remove>(ctx, table(), sp);
    gcall<entry::object_dtor>(ctx, sp);
}

void save(CpuContext& ctx, u32 sp, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::object_base_write>(ctx, sp, s);
    const u32 flags = (get(sp, spawn_now) != 0 ? FLAG_SPAWN_NOW : 0u) | (get(sp, one_shot) != 0 ? FLAG_ONE_SHOT : 0u);
    gcall<entry::stream_write_u32>(ctx, s, flags);
    gcall<entry::stream_write_f32>(ctx, s, get(sp, delay));
    for (u32 t = 0; t < TEAM_COUNT; ++t) {
        gcall<entry::stream_write_u32>(ctx, s, rd32(class_key2_at(sp, t)));
        gcall<entry::stream_write_u32>(ctx, s, rd32(class_key1_at(sp, t)));
    }
    gcall<entry::stream_write_u32>(ctx, s, get(sp, team_source));
    for (u32 i = 0; i < 6; ++i) gcall<entry::stream_write_f32>(ctx, s, rdf(sp + POSITION + 4 * i));
    gcall<entry::stream_write_u32>(ctx, s, get(sp, slot_count));
    gcall<entry::stream_write_u32>(ctx, s, get(sp, extra_word));
    for (u32 i = 0; i < 4; ++i) gcall<entry::stream_write_u32>(ctx, s, rd32(sp + EXTRA_PAIRS + 4 * i));
}

// Every version is taken; what an older record lacks keeps the constructor's value. The slot
// count is kept as read: its users never look past the four slots.
void load(CpuContext& ctx, u32 sp, u32 s) {
    const auto into = [&](u32 at) { stream_word_in(ctx, s, at); };
    const u32 version = stream_word(ctx, s);
    gcall<entry::object_base_read>(ctx, sp, s);
    const u32 flags = stream_word(ctx, s);
    set(sp, spawn_now, u8{0});
    set(sp, one_shot, u8{0});
    if (version <= STATE_FLAG_UNTIL) {
        u32 f = get(sp, oroot::flags) & ~(oroot::STATE_ON | oroot::STATE_INIT);
        if ((flags & FLAG_STATE) != 0) f |= oroot::STATE_ON;
        set(sp, oroot::flags, f);
    }
    if ((flags & FLAG_SPAWN_NOW) != 0) set(sp, spawn_now, u8{1});
    if ((flags & FLAG_ONE_SHOT) != 0) set(sp, one_shot, u8{1});
    into(delay.at(sp));
    for (u32 t = 0; t < TEAM_COUNT; ++t) {
        into(class_key2_at(sp, t));
        if (version >= KEY1_FROM) into(class_key1_at(sp, t));
    }
    into(team_source.at(sp));
    for (u32 i = 0; i < 6; ++i) into(sp + POSITION + 4 * i);
    if (version >= 1 && version <= LEGACY_GATE_UNTIL) gcall<entry::presence_read>(ctx, sp + GAME_OBJECT_GATE_AT, s);
    if (version >= SLOT_COUNT_FROM) into(slot_count.at(sp));
    if (version >= EXTRAS_FROM) {
        into(extra_word.at(sp));
        for (u32 i = 0; i < 2; ++i) {
            into(sp + EXTRA_PAIRS + 8 * i);
            if (version >= KEY1_FROM) into(sp + EXTRA_PAIRS + 8 * i + 4);
        }
    }
}

// The first spawner that holds vehicle `v` in one of its slots fires `key`; a spawner an event
// takes away during the walk is only marked until the walk ends.
void forward(CpuContext& ctx, u32 v, u32 key) {
    if (v == 0) return;
    const u32 id = root_id(v, Flavour::id_vbase);
    IdLiveWalk walk(ctx, table(), true, Flavour::game);
    while (const u32 sp = walk.next()) {
        bool holds = false;
        for (u32 i = 0; i < SLOT_COUNT; ++i) holds = holds || rd32(slot_at(sp, i)) == id;
        if (!holds) continue;
        gcall<entry::object_fire_links>(ctx, sp, key);
        return;
    }
}
}  // namespace

// a0 creation argument; v0 the new spawner, or 0 in the game type that has none.
GUEST_FUNCTION(vehicle_spawner_create, 0x08ACF254) {
    const u32 arg = ctx.a0();
    if (entry::session_game_type.get() == NO_SPAWNERS_GAME_TYPE) return void(ctx.v0() = 0);
    const u32 sp = gcall<entry::cxx_operator_new>(ctx, size);  // never 0: a failure is fatal
    construct(ctx, sp, arg);
    ctx.v0() = sp;
}
// a0 memory of 176 bytes, a1 creation argument: four free slots, spawn at once, no team source;
// in the spawner table; the console switch goes off.
GUEST_FUNCTION(vehicle_spawner_ctor, 0x08ACF0BC) { construct(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(vehicle_spawner_dtor, 0x08ACF1C4) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(vehicle_spawner_delete, 0x08ACF208) {
    const u32 sp = ctx.a0();
    destroy(ctx, sp);
    gcall<entry::cxx_operator_delete>(ctx, sp);
}

// a0 spawner, a1 stream: always the newest record (version 6), without the old gate block.
GUEST_FUNCTION(vehicle_spawner_save, 0x08ACFA04) { save(ctx, ctx.a0(), ctx.a1()); }

// a0 spawner, a1 stream. The later labels sit inside the version steps, where nothing says which
// registers hold the spawner, the stream or the version: they are fatal.
GUEST_REGION(vehicle_spawner_load, 0x08ACFB58, 0x08ACFBD0, 0x08ACFC34, 0x08ACFCA4, 0x08ACFCB0, 0x08ACFCBC, 0x08ACFD14) {
    using L = vehicle_spawner_load_label;
    switch (const L at = GUEST_LABEL(vehicle_spawner_load)) {
    case L::at_08ACFB58:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    default:
        label_fatal(ctx, at);
    }
}

// Every spawner's timer goes back by the image's step, so each waits that much longer.
GUEST_REGION(watcher_countdown_step, 0x08ACFD6C, 0x08ACFEA4, 0x08ACFEC4, 0x08ACFECC) {
    using L = watcher_countdown_step_label;
    switch (const L at = GUEST_LABEL(watcher_countdown_step)) {
    case L::at_08ACFD6C: {
        const float step = entry::vehicle_spawner_delay_step.get();
        IdLiveWalk walk(ctx, table(), true, Flavour::game);
        while (const u32 sp = walk.next()) set(sp, timer, get(sp, timer) - step);
        break;
    }
    default:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion (or 0): the spawner that made it fires the matching link.
GUEST_REGION(watcher_notify_attach, 0x08ACFF34, 0x08ACFFD4, 0x08ACFFE8) {
    using L = watcher_notify_attach_label;
    switch (const L at = GUEST_LABEL(watcher_notify_attach)) {
    case L::at_08ACFF34:
        forward(ctx, ctx.a0(), LINK_VEHICLE_A);
        break;
    default:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(watcher_notify_detach, 0x08AD0014, 0x08AD00B4, 0x08AD00C8) {
    using L = watcher_notify_detach_label;
    switch (const L at = GUEST_LABEL(watcher_notify_detach)) {
    case L::at_08AD0014:
        forward(ctx, ctx.a0(), LINK_VEHICLE_B);
        break;
    default:
        label_fatal(ctx, at);
    }
}

// The console switch, added once under the name the image gives.
GUEST_REGION(vehicle_spawner_register_console, 0x08AD01D8, 0x08AD020C) {
    using L = vehicle_spawner_register_console_label;
    switch (GUEST_LABEL(vehicle_spawner_register_console)) {
    case L::at_08AD01D8: {
        const u32 name = entry::vehicle_spawner_console_name.get();
        if (gcall<entry::console_has>(ctx, name) != 0) break;
        gcall<entry::console_add_bool>(ctx, name, u32{entry::admin_debug_byte.addr}, 1u, 0u);
        break;
    }
    case L::at_08AD020C:  // the return
        break;
    }
}

GUEST_FUNCTION(vehicle_spawner_false_op, 0x08BEF9D4) { ctx.v0() = 0; }
GUEST_FUNCTION(vehicle_spawner_true_op, 0x08BEF9DC) { ctx.v0() = 1; }

// The spawner table's copies of the id table's operations; a spawner carries its id itself.
GUEST_FUNCTION(vehicle_spawner_table_init, 0x08BEF9E4) { id_instance::init(ctx); }
GUEST_REGION(vehicle_spawner_table_insert, 0x08BEFA54, 0x08BEFABC) {
    using L = vehicle_spawner_table_insert_label;
    switch (const L at = GUEST_LABEL(vehicle_spawner_table_insert)) {
    case L::at_08BEFA54:
        id_instance::insert<Flavour::game>(ctx);
        break;
    default:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(vehicle_spawner_table_find, 0x08BEFB10, 0x08BEFB70) {
    using L = vehicle_spawner_table_find_label;
    switch (const L at = GUEST_LABEL(vehicle_spawner_table_find)) {
    case L::at_08BEFB10:
        id_instance::find<Flavour::game>(ctx);
        break;
    default:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(vehicle_spawner_table_remove, 0x08BEF900, 0x08BEF960, 0x08BEF97C, 0x08BEF990, 0x08BEF9A8, 0x08BEF9CC) {
    using L = vehicle_spawner_table_remove_label;
    switch (const L at = GUEST_LABEL(vehicle_spawner_table_remove)) {
    case L::at_08BEF900:
        id_instance::remove<Flavour::game>(ctx);
        break;
    default:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(vehicle_spawner_iter_next, 0x08BEFB98, 0x08BEFBB8) {
    using L = vehicle_spawner_iter_next_label;
    switch (const L at = GUEST_LABEL(vehicle_spawner_iter_next)) {
    case L::at_08BEFB98:
        id_instance::iter_next<Flavour::game>(ctx);
        break;
    default:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(vehicle_spawner_table_purge, 0x08BEFC34, 0x08BEFC94, 0x08BEFCB4, 0x08BEFCBC) {
    using L = vehicle_spawner_table_purge_label;
    switch (const L at = GUEST_LABEL(vehicle_spawner_table_purge)) {
    case L::at_08BEFC34:
        id_instance::purge(ctx);
        break;
    default:
        label_fatal(ctx, at);
    }
}

// The colours, the registry-A record and the spawner table of 4 buckets; at exit the table's
// nodes and its bucket array go back.
GUEST_STATIC_INIT(vehicle_spawner_static_init, 0x08AD0228, 0x08AD0404, 0x08AD0424, 0x08AD0390, 0x08AD03C8) {
    if (!construct) return id_table_destroy(ctx, table());
    store_scaled_colours(entry::vehicle_spawner_colours, entry::vehicle_spawner_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::vehicle_spawner_type_record}, u32{TYPE_ID},
                                    u32{entry::vehicle_spawner_descriptor}, guest_entry_address(entry::vehicle_spawner_create), 0u);
    gcall<entry::vehicle_spawner_table_init>(ctx, table(), TABLE_EXPONENT);
}

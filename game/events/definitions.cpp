// Event definitions and display names: the definitions and score limits read from the name
// registry at game start, the display names of object types, and the name an announcement
// prints for an object given its id and type.
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/events/events.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/sectors/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/players/entries.h"
#include "game/session/host/entries.h"
#include "game/text/entries.h"

namespace {
constexpr u32 RULES_TYPE = 0x72ADFECFu, RULES_ENTRY = 0x5582BC23u, EVENT_BASE = 0xB307E119u;
constexpr u32 CUSTOM_LIMIT_KEY = 0x7CE6983Du, TEXT_REF_KEY = 0x993583FCu;
constexpr u32 CUSTOM_LIMIT_DEFAULT = 1000;
constexpr u32 TYPE_DEF_KEY = 0x002E06D1u, TYPE_NAME_PROPERTY = 0x00337A8Bu;
constexpr u32 OBJECT_NAME_GROUP = 0x780E56C7u;
constexpr u32 NAME_BUFFER = 20;
constexpr u32 FOUND_SIZE = 12, FOUND_VALUE = 4;  // a property lookup's result record
constexpr u32 TYPE_TABLE_LIMIT = 0x10000;       // far more rows than the image's table holds
constexpr u32 VEHICLE_NAME_HASH = 684;
constexpr VOff OBJECT_NAME_SLOT = 0x64_vb;

namespace tname {
constexpr Field<u32, 0> type_id;
constexpr Field<u32, 4> def_type;
constexpr u32 size = 8;
}  // namespace tname


// The hash of the property name the format makes from game type i's name.
u32 per_type_key(CpuContext& ctx, u32 format, u32 i) {
    GuestFrame frame(ctx, 24);
    const u32 buf = frame.at(0);
    wr8(buf, 0);
    const u32 name = gcall<entry::game_type_name>(ctx, i);
    gcall<entry::text_printf>(ctx, buf, format, NAME_BUFFER, 1u, name);
    return gcall<entry::hash_path>(ctx, buf);
}

// A tree stops taking entries while either lock is set.
bool locked(u32 tree) { return get(tree, ktree::busy_flag) != 0 || get(tree, ktree::busy_word) != 0; }

// The node under `key` in a tree whose left link sits at `left`, searched here only; a miss goes
// on in the parent through that tree's own guest find.
u32 node_here(u32 tree, u32 key, u32 left) { return tree_find(tree, key, left, false); }

u32 object_name(CpuContext& ctx, u32 id, u32 type, float scale) {
    if (id == OBJECT_ID_NONE) return 0;
    switch (type) {
    case 0x8002:
    case 0x800D: {
        const u32 p = gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, id, 1u);
        return p != 0 ? gcall<entry::display_text_select>(ctx, p, scale) : 0u;
    }
    case 0x8004:
    case 0x8014:
    case 0x801D:
    case 0x801E: {
        const u32 v = gcall<entry::id_table_find_vbase>(ctx, u32{entry::vehicle_state_table}, id, 1u);
        const u32 hash = v != 0 ? rd32(v + VEHICLE_NAME_HASH) : 0u;
        if (hash != 0) return gcall<entry::named_table_lookup>(ctx, OBJECT_NAME_GROUP, hash);
        return gcall<entry::type_name_find>(ctx, type);
    }
    case 0x8008:
    case 0x8017: {
        if (const u32 o = gcall<entry::id_table_find_vbase>(ctx, u32{entry::object_id_table}, id, 1u)) return gcall_virtual(ctx, o, OBJECT_NAME_SLOT);
        if (type != 0x8008) return 0;
        const u32 rec = gcall<entry::id_table_find_key0>(ctx, u32{entry::sector_table}, id, 1u);
        return rec != 0 ? gcall<entry::record_display_name>(ctx, rec) : 0u;
    }
    default:
        return 0;
    }
}
}  // namespace

u32 registry_lookup(CpuContext& ctx, u32 key1, u32 key2) {
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), 0);
    if (gcall<entry::registry_find>(ctx, key1, key2, frame.at(0)) == 0) return 0;
    return rd32(frame.at(0));
}

bool def_enabled_for(u32 def, u32 g) {
    if (g >= GAME_TYPES) return false;  // the definition holds six game types only
    return def_side_points(def, g) != 0 || def_entity_points(def, g) != 0;
}

// The score limits and every event definition derived from the events' base entry.
GUEST_REGION(game_events_load_defs, 0x08B4A0D4, 0x08B4A130, 0x08B4A2A8, 0x08B4A2C0, 0x08B4A3F4) {
    using L = game_events_load_defs_label;
    switch (const L at = GUEST_LABEL(game_events_load_defs)) {
    case L::at_08B4A0D4:
        break;
    case L::at_08B4A130:  // inside the loops: the registers there are not described
    case L::at_08B4A2A8:
    case L::at_08B4A2C0:
    case L::at_08B4A3F4:
        label_fatal(ctx, at);
    }
    const u32 rules = registry_lookup(ctx, RULES_TYPE, RULES_ENTRY);
    if (rules == 0) return;
    for (u32 i = 0; i < GAME_TYPES; ++i) {
        const u32 key = per_type_key(ctx, u32{entry::score_limit_name_format}, i);
        wr16(entry::game_type_limits + 2 * i, (u16)gcall<entry::param_get_word>(ctx, rules, key, 0u));
    }
    wr16(entry::game_type_limit_shared.addr, (u16)gcall<entry::param_get_word>(ctx, rules, CUSTOM_LIMIT_KEY, CUSTOM_LIMIT_DEFAULT));
    u32 entity_key[GAME_TYPES], side_key[GAME_TYPES];
    for (u32 i = 0; i < GAME_TYPES; ++i) entity_key[i] = per_type_key(ctx, u32{entry::entity_points_name_format}, i);
    for (u32 i = 0; i < GAME_TYPES; ++i) side_key[i] = per_type_key(ctx, u32{entry::side_points_name_format}, i);
    const i32 n = (i32)gcall<entry::registry_get_entry_short>(ctx, RULES_TYPE, EVENT_BASE, 0u);
    const u32 tree = entry::event_def_map;
    for (i32 t = 0; t < n; ++t) {
        const u32 d = gcall<entry::registry_nth_derived>(ctx, RULES_TYPE, EVENT_BASE, 0u, (u32)t);
        if (d == 0) continue;
        u8 def[evdef::size] = {};
        for (u32 i = 0; i < GAME_TYPES; ++i) {
            def[evdef::entity_points + i] = (u8)gcall<entry::param_get_word>(ctx, d, entity_key[i], 0u);
            const u16 sp = (u16)gcall<entry::param_get_word>(ctx, d, side_key[i], 0u);
            def[evdef::side_points + 2 * i] = (u8)sp;
            def[evdef::side_points + 2 * i + 1] = (u8)(sp >> 8);
        }
        const u32 text = gcall<entry::param_get_ref>(ctx, d, TEXT_REF_KEY, 0u);
        for (u32 b = 0; b < 4; ++b) def[evdef::text_ref.offset + b] = (u8)(text >> (8 * b));
        if (locked(tree)) return;
        const u32 key = get(d, registry_entry::key2);
        if (tree_find(tree, key, DEF_NODE_LEFT, false) != 0) continue;  // the first one loaded stays
        const u32 node = tree_add(ctx, tree, key, DEF_NODE_SIZE, DEF_NODE_LEFT);
        if (node == 0) continue;
        for (u32 b = 0; b < evdef::size; ++b) wr8(node + 4 + b, def[b]);
    }
}

// The display name of every object type the image's table lists; the first row of a type wins.
GUEST_REGION(type_names_load, 0x08B49F2C, 0x08B49FA4, 0x08B4A0A0) {
    using L = type_names_load_label;
    switch (const L at = GUEST_LABEL(type_names_load)) {
    case L::at_08B49F2C:
        break;
    case L::at_08B49FA4:  // inside the loop
    case L::at_08B4A0A0:
        label_fatal(ctx, at);
    }
    const u32 tree = entry::type_name_map;
    LoopBound bound("object type name table", TYPE_TABLE_LIMIT);
    for (u32 row = entry::object_type_names; get(row, tname::type_id) != 0; row += tname::size) {
        bound.step();
        const u32 def = registry_lookup(ctx, get(row, tname::def_type), TYPE_DEF_KEY);
        if (def == 0) continue;
        u32 text = 0;
        {
            GuestFrame frame(ctx, FOUND_SIZE);
            for (u32 i = 0; i < FOUND_SIZE; i += 4) wr32(frame.at(i), 0);
            if (gcall<entry::table_find>(ctx, def, TYPE_NAME_PROPERTY, frame.at(0)) == 0) continue;
            text = gcall<entry::named_table_lookup>(ctx, OBJECT_NAME_GROUP, rd32(frame.at(FOUND_VALUE)));
        }
        if (locked(tree)) continue;
        const u32 node = tree_add(ctx, tree, get(row, tname::type_id), NAME_NODE_SIZE, LINKS_V4);
        if (node != 0) set(node, ktnode4::value, text);
    }
}

// a0 event hash: v0 its definition when it scores in the session's game type, else 0.
GUEST_REGION(event_def_find, 0x08B49658, 0x08B496B0) {
    using L = event_def_find_label;
    switch (const L at = GUEST_LABEL(event_def_find)) {
    case L::at_08B49658: {
        const u32 tree = entry::event_def_map, key = ctx.a0();
        u32 def = 0;
        if (const u32 n = node_here(tree, key, DEF_NODE_LEFT)) def = n + 4;
        else if (const u32 parent = get(tree, ktree::parent)) def = gcall<entry::id_tree_find_def>(ctx, parent, key, 1u);
        ctx.v0() = def != 0 && def_enabled_for(def, (u32)entry::session_game_type.get()) ? def : 0u;
        break;
    }
    case L::at_08B496B0:  // the test after the search, with the node in a register not described
        label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(event_def_enabled, 0x08B4A458) { ctx.v0() = def_enabled_for(ctx.a0(), (u32)entry::session_game_type.get()) ? 1u : 0u; }

// a0 type id: v0 its display name, or 0.
GUEST_REGION(type_name_find, 0x08B49EB0, 0x08B49F04) {
    using L = type_name_find_label;
    switch (const L at = GUEST_LABEL(type_name_find)) {
    case L::at_08B49EB0: {
        const u32 tree = entry::type_name_map, key = ctx.a0();
        u32 v = 0;
        if (const u32 n = node_here(tree, key, LINKS_V4)) v = n + 4;
        else if (const u32 parent = get(tree, ktree::parent)) v = gcall<entry::keyed_tree_find_w>(ctx, parent, key, 1u);
        ctx.v0() = v != 0 ? rd32(v) : 0u;
        break;
    }
    case L::at_08B49F04:  // the parent search's ending
        label_fatal(ctx, at);
    }
}

// a0 object id, a1 type id, f12 handed to the player name choice: v0 the name text or 0.
GUEST_REGION(object_display_name, 0x08B4ADF0, 0x08B4AE54, 0x08B4AEA4, 0x08B4AED4, 0x08B4AF40, 0x08B4AFFC) {
    using L = object_display_name_label;
    switch (const L at = GUEST_LABEL(object_display_name)) {
    case L::at_08B4ADF0: {
        const u32 name = object_name(ctx, ctx.a0(), ctx.a1() & 0xFFFFu, ctx.getf(12));
        ctx.v0() = name;
        break;
    }
    // The type switch's cases: the id and the scale sit in registers nothing describes.
    case L::at_08B4AE54:
    case L::at_08B4AEA4:
    case L::at_08B4AED4:
    case L::at_08B4AF40:
    case L::at_08B4AFFC:
        label_fatal(ctx, at);
    }
}

// a0 record: v0 its name from its group and item hashes, or the default name.
GUEST_REGION(record_display_name, 0x08B54FBC, 0x08B54FE4) {
    using L = record_display_name_label;
    switch (const L at = GUEST_LABEL(record_display_name)) {
    case L::at_08B54FBC: {
        const u32 rec = ctx.a0(), group = rd32(rec + 40), item = rd32(rec + 44);
        ctx.v0() = group != 0 && item != 0 ? gcall<entry::named_table_lookup>(ctx, group, item) : u32{entry::record_default_name};
        break;
    }
    case L::at_08B54FE4:  // the default path's ending
        label_fatal(ctx, at);
    }
}

// The weapons an on-foot entity carries: building them from a kit of six definition keys (with
// the kit's flag bits, the kept secondary selection, the quiet redraw and the 0x8049 notices),
// choosing the item in hand, topping ammunition up and the tests that go with it, handing the
// items to a carrier, and tearing them all down.
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace citems;

constexpr u32 DEFINITION_TYPE = 0xD0CDC21Cu;
// Definition properties the equip asks.
constexpr u32 PROP_NO_ITEM = 0xD0CA6F27u;    // the definition makes no item
constexpr u32 PROP_PRIMARY = 0xED3D0E02u;    // primary (true by default) or secondary
constexpr u32 PROP_COMPANION = 0x57F921FAu;  // the key of the companion that comes with it
constexpr u32 PROP_GEAR = 0x7E779B80u;       // the key is a gear key
constexpr u32 SPECIAL_KEY = 0x08043D02u;
// The gear keys behind the kit bits, in the order the equip tests them.
struct GearBit {
    u32 key, bit;
};
constexpr GearBit GEAR_BITS[] = {{0xF0D48F47u, KIT_GEAR_B}, {0x9A450832u, KIT_GEAR_A}, {0xFD9085C9u, KIT_DEVICE},
                                 {0x0AE26E48u, KIT_GEAR_C}};

constexpr u32 MSG_ITEM_NOTICE = 0x8049, NOTICE_SIZE = 8;
constexpr u32 RELEASE_AFTER = 1, STAMP = 1;
constexpr u32 NO_TEAM = 4;
constexpr VOff TEAM_CODE = 88_vb;
constexpr u32 GROUP_NONE = 4;

// The behaviour kinds whose secondary selection an equip keeps, by group.
struct KindGroup {
    u32 kind, group;
};
constexpr KindGroup KIND_GROUPS[] = {
    {0x10ED0D4Eu, 0}, {0x3E2C2AC5u, 0}, {0xC8D346D4u, 0}, {0xFCAB2C09u, 0}, {0xE374C413u, 0},
    {0x8A658294u, 1}, {0x3622332Au, 1}, {0x72AB24ACu, 1}, {0xC56C8EFDu, 1}, {0xFD9085C9u, 1},
    {0x00354B4Du, 2}, {0x0674326Au, 2}, {0xB39C40A8u, 2}, {0x8EE8D26Fu, 2}};
// An unlisted kind: the kept item matches nothing, a candidate counts as group 0.
u32 group_of(u32 kind, u32 unlisted) {
    for (const KindGroup& g : KIND_GROUPS)
        if (g.kind == kind) return g.group;
    return unlisted;
}

u32 owner_id(u32 owner) { return owner != 0 ? controllable::id_of(owner) : weapon::NO_OBJECT; }
u32 team_of(CpuContext& ctx, u32 owner) { return owner != 0 ? gcall_virtual(ctx, owner, TEAM_CODE) : NO_TEAM; }
u32 team_variant(CpuContext& ctx, u32 key, u32 team) { return gcall<entry::kind_variant_for_team>(ctx, key, team); }

void holster(CpuContext& ctx, u32 item) {
    if (item != 0) gcall<entry::weapon_holster>(ctx, item);
}
// Selection changes put both items' selection word back to 0.
void holster_reset(CpuContext& ctx, u32 item) {
    if (item == 0) return;
    gcall<entry::weapon_holster>(ctx, item);
    set(item, weapon::selection_word, 0);
}
void draw_reset(CpuContext& ctx, u32 item) {
    if (item == 0) return;
    gcall<entry::weapon_draw>(ctx, item, 0u);
    set(item, weapon::selection_word, 0);
}

u32 new_item(CpuContext& ctx, u32 def, u32 owner, u32 list, u32 slot) {
    // operator new stops the game when memory runs out, so the record is always there.
    const u32 w = gcall<entry::cxx_operator_new>(ctx, weapon::size);
    gcall<entry::weapon_load_properties>(ctx, w, def, owner, list, slot);
    return w;
}
void destroy_item(CpuContext& ctx, u32 slot_word) {
    const u32 w = rd32(slot_word);
    if (w == 0) return;
    gcall<entry::weapon_shutdown>(ctx, w);
    gcall<entry::cxx_operator_delete>(ctx, w);
    wr32(slot_word, 0u);
}

void clear(CpuContext& ctx, u32 r) {
    const u32 owner = get(r, citems::owner);
    const bool leaving = (owner != 0 && root_removing(owner, controllable::ID_BASE)) ||
                         gcall<entry::objmgr_flag_get>(ctx) != 0;
    if (!leaving) {
        holster(ctx, current_secondary_item(r));
        holster(ctx, current_primary_item(r));
        holster(ctx, current_companion_item(r));
    }
    for (u32 i = 0, n = primary_count_of(r); i < n && i < PRIMARY_ROOM; ++i) {
        destroy_item(ctx, r + primary_slots + 4 * i);
        destroy_item(ctx, r + companion_slots + 4 * i);
    }
    for (u32 j = 0, n = secondary_count_of(r); j < n && j < SECONDARY_ROOM; ++j) destroy_item(ctx, r + secondary_slots + 4 * j);
    set(r, current_secondary, u8{0});
    set(r, primary_count, u8{0});
    set(r, secondary_count, u8{0});
    set(r, current_primary, u8{0});
}

// Builds the items of one definition key; false when the key's definition is not registered.
u32 add_items(CpuContext& ctx, u32 r, u32 key, u32 owner) {
    const u32 team = team_of(ctx, get(r, citems::owner));
    const u32 def = registry_entry_find(DEFINITION_TYPE, team_variant(ctx, key, team));
    if (def == 0 || param_bool(ctx, def, PROP_NO_ITEM, 0u) != 0) return def;
    if (param_bool(ctx, def, PROP_PRIMARY, 1u) != 0) {
        // An equip makes at most six items, so a list never runs out of room; the check only
        // keeps a corrupt count from writing past the record.
        const u32 i = primary_count_of(r);
        if (i >= PRIMARY_ROOM) return def;
        const u32 companion_key = param_ref(ctx, def, PROP_COMPANION, 0u);
        u32 companion = 0;
        if (companion_key != 0) {
            const u32 cdef = registry_entry_find(DEFINITION_TYPE, team_variant(ctx, companion_key, team));
            companion = new_item(ctx, cdef, owner, 0, i);
            wr32(r + companion_slots + 4 * i, companion);
            set(companion, weapon::flags, get(companion, weapon::flags) | weapon::COMPANION_WEAPON);
            set(companion, weapon::cooldown, entry::carried_companion_cooldown_factor.get() * get(companion, weapon::interval));
        }
        const u32 w = new_item(ctx, def, owner, 0, i);
        wr32(r + primary_slots + 4 * i, w);
        if (companion != 0) set(w, weapon::companion, companion);
        set(r, primary_count, (u8)(i + 1));
    } else {
        const u32 j = secondary_count_of(r);
        if (j >= SECONDARY_ROOM) return def;
        wr32(r + secondary_slots + 4 * j, new_item(ctx, def, owner, 1, j));
        set(r, secondary_count, (u8)(j + 1));
    }
    return def;
}

// The gear bits follow the last gear key: each is set when the key is its key or derives from it.
void note_gear(CpuContext& ctx, u32 r, u32 key, u32 def) {
    u32 f = get(r, kit_flags);
    for (const GearBit& g : GEAR_BITS) {
        const bool on = key == g.key || gcall<entry::registry_is_derived_from>(ctx, def, DEFINITION_TYPE, g.key, 0u) != 0;
        f = on ? (f | g.bit) : (f & ~g.bit);
    }
    set(r, kit_flags, f);
}

// The live entity with the owner's id is told which gear model to show (0: none).
void hand_gear(CpuContext& ctx, u32 owner, u32 gear) {
    const u32 id = owner_id(owner);
    if (id == weapon::NO_OBJECT) return;
    // A table without a bucket array yet is empty.
    const u32 table = entry::lod_entity_table;
    if (get(table, idtab::buckets) == 0) return;
    if (const u32 e = lod_entity_find(id, true)) gcall<entry::soldier_set_item_model>(ctx, e, gear);
}

void announce(CpuContext& ctx, u32 item, u32 list, u32 index, u32 id) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_ITEM_NOTICE, NOTICE_SIZE, 0u, 0u);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    // Two index bits only: the fifth and sixth primary items share slots 0 and 1 at the receiver.
    wr32(p, (rd32(p) & ~7u) | list | ((index & 3u) << 1));
    wr32(p + 4, get(item, weapon::definition_key));
    set(m, netmsg::route, id);
    set(m, netmsg::id, id);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, RELEASE_AFTER, STAMP);
}

void select_secondary(CpuContext& ctx, u32 r, i32 n) {
    const u32 count = secondary_count_of(r);
    if (count == 0) return;
    // A request past the list would leave nothing in hand: refused like a direct selection.
    if (n >= 0 && (u32)n >= count) return;
    const u32 old = get(r, current_secondary);
    const u32 held = secondary_at(r, old);
    if (held != 0 && get(held, weapon::state) == 2) return;
    const u32 k = n >= 0 ? (u32)n : guest_remu(old + 1, count);
    set(r, current_secondary, (u8)k);
    if (k == old) return;
    holster_reset(ctx, held);
    draw_reset(ctx, secondary_at(r, k));
}

void equip(CpuContext& ctx, u32 r, u32 keys, u32 owner) {
    if (keys == 0) return;
    const u32 old_primaries = primary_count_of(r);
    const u32 old_index = get(r, current_primary);
    const u32 old_secondary = current_secondary_item(r);
    const u32 g = old_secondary != 0 ? group_of(get(old_secondary, weapon::kind), GROUP_NONE) : GROUP_NONE;

    clear(ctx, r);
    set(r, kit_flags, 0u);
    u32 gear = 0;
    for (u32 k = 0; k < 6; ++k) {
        const u32 key = rd32(keys + 4 * k);
        if (key == 0) continue;
        const u32 def = add_items(ctx, r, key, owner);
        if (key == SPECIAL_KEY) set(r, kit_flags, get(r, kit_flags) | KIT_SPECIAL_KEY);
        if (def != 0 && param_bool(ctx, def, PROP_GEAR, 0u) != 0) {
            gear = key;
            note_gear(ctx, r, key, def);
        }
    }
    hand_gear(ctx, owner, gear);

    if (old_secondary != 0 || old_primaries != 0) {
        const u32 primaries = primary_count_of(r);
        u32 index = old_index;
        if (primaries == 1) index = 0;
        if (old_primaries == 1) index = primaries != 0 ? primaries - 1 : 0u;
        set(r, current_primary, (u8)index);  // not held to the count: the slot may be empty
        if (const u32 secondaries = secondary_count_of(r)) {
            u32 pick = 0;
            for (u32 j = 0; j < secondaries && j < SECONDARY_ROOM; ++j)
                if (const u32 s = secondary_at(r, j); s != 0 && group_of(get(s, weapon::kind), 0) == g) pick = j;
            select_secondary(ctx, r, (i32)pick);
        }
    }

    for (const u32 item : {current_secondary_item(r), current_primary_item(r), current_companion_item(r)}) {
        if (item == 0) continue;
        gcall<entry::weapon_holster>(ctx, item);
        gcall<entry::weapon_draw>(ctx, item, 1u);
    }

    const u32 in_hand = current_primary_item(r);
    if (in_hand == 0 || (get(in_hand, weapon::flags) & weapon::LOCAL) == 0) return;
    const u32 id = owner_id(owner);
    for (u32 i = 0, n = primary_count_of(r); i < n && i < PRIMARY_ROOM; ++i)
        if (const u32 w = primary_at(r, i)) announce(ctx, w, 0, i, id);
    for (u32 j = 0, n = secondary_count_of(r); j < n && j < SECONDARY_ROOM; ++j)
        if (const u32 w = secondary_at(r, j)) announce(ctx, w, 1, j, id);
}

// The player's request for a primary item: n below 0 takes the next one.
void select_primary(CpuContext& ctx, u32 r, i32 n) {
    const u32 count = primary_count_of(r);
    if (count == 0) return;
    if (n >= 0 && (u32)n >= count) return;  // refused, as the direct selection does
    const u32 c = get(r, current_primary);
    if (const u32 w = primary_at(r, c)) {
        using namespace weapon;
        const i32 s = get(w, state);
        if (s == 2 || s == 4) return;
        const bool empty = get(w, magazine_size) >= 1 && get(w, per_use) >= 1 && get(w, reserve) <= 0 && get(w, loaded) <= 0;
        if (!empty && (get(w, flags_b) & RELOAD_DUE) != 0) return;
    }
    const u32 k = n >= 0 ? (u32)n : guest_remu(c + 1, count);
    set(r, current_primary, (u8)k);
    if (k == c) return;
    holster_reset(ctx, primary_at(r, c));
    holster_reset(ctx, companion_at(r, c));
    draw_reset(ctx, primary_at(r, k));
    draw_reset(ctx, companion_at(r, k));
}

// One magazine more for a primary or companion item (the weapon's own test), a top-up for a
// secondary one.
bool primary_refillable(CpuContext& ctx, u32 w, u32 force) { return gcall<entry::weapon_can_add_magazine>(ctx, w, force) != 0; }
bool secondary_refillable(u32 w, u32 force) {
    using namespace weapon;
    const u32 f = get(w, flags);
    return (f & IGNORE_COOLDOWN) == 0 && (force != 0 || (f & RELOAD_FREE) != 0) && get(w, loaded) < get(w, magazine_size);
}

void refill_primary(CpuContext& ctx, u32 w, i32 n, u32 force) {
    if (w == 0) return;
    for (i32 k = 0; k < n; ++k) {
        if (!primary_refillable(ctx, w, force)) return;
        // A magazine that does not go in leaves the item as it was, so every further pass would
        // be the same: stop there instead of running out a large count.
        if (gcall<entry::weapon_add_magazine>(ctx, w) == 0) return;
    }
}

void refill(CpuContext& ctx, u32 r, i32 n, u32 force) {
    const u32 primaries = primary_count_of(r), secondaries = secondary_count_of(r);
    const u32 both = primaries > secondaries ? primaries : secondaries;
    for (u32 i = 0; i < both && i < PRIMARY_ROOM; ++i) {
        if (i < primaries) {
            refill_primary(ctx, primary_at(r, i), n, force);
            refill_primary(ctx, companion_at(r, i), n, force);
        }
        if (i >= secondaries) continue;
        const u32 s = secondary_at(r, i);
        if (s == 0 || !secondary_refillable(s, force) || n <= 0) continue;
        // Summed wide, so a large count cannot wrap the loaded count below the magazine.
        const i64 sum = (i64)get(s, weapon::loaded) + n, cap = get(s, weapon::magazine_size);
        set(s, weapon::loaded, (i32)(sum < cap ? sum : cap));
    }
}

bool can_refill(CpuContext& ctx, u32 r, u32 force) {
    const u32 primaries = primary_count_of(r), secondaries = secondary_count_of(r);
    const u32 both = primaries > secondaries ? primaries : secondaries;
    bool yes = false;
    for (u32 i = 0; i < both && i < PRIMARY_ROOM; ++i) {
        if (i < primaries) {
            // The companion's answer replaces its primary item's.
            if (const u32 w = primary_at(r, i)) yes = primary_refillable(ctx, w, force);
            if (const u32 c = companion_at(r, i)) yes = primary_refillable(ctx, c, force);
        }
        if (i < secondaries)
            if (const u32 s = secondary_at(r, i)) yes = yes || secondary_refillable(s, force);
        if (yes) return true;
    }
    return false;
}

bool has_definition(CpuContext& ctx, u32 r, u32 key) {
    const u32 owner = get(r, citems::owner);
    if (owner == 0) return false;
    const u32 want = team_variant(ctx, key, team_of(ctx, owner));
    const u32 primaries = primary_count_of(r), secondaries = secondary_count_of(r);
    const u32 both = primaries > secondaries ? primaries : secondaries;
    for (u32 i = 0; i < both && i < PRIMARY_ROOM; ++i) {
        if (const u32 w = primary_at(r, i); w != 0 && get(w, weapon::definition_key) == want) return true;
        if (const u32 s = secondary_at(r, i); s != 0 && get(s, weapon::definition_key) == want) return true;
    }
    return false;
}
}  // namespace

// a0 record, a1 owner.
GUEST_FUNCTION(carried_items_init, 0x08AEC590) {
    const u32 r = ctx.a0();
    guest_fill(r, 0, size);
    set(r, citems::owner, ctx.a1());
}

// a0 record.
GUEST_FUNCTION(carried_items_dtor, 0x08AEC604) { clear(ctx, ctx.a0()); }
GUEST_FUNCTION(carried_items_clear, 0x08AEDC88) { clear(ctx, ctx.a0()); }

// a0 record, a1 address of six definition keys (0: nothing changes), a2 owner.
GUEST_FUNCTION(carried_items_equip, 0x08AED274) { equip(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 record, a1 carrier: every item in every slot is bound to it, whatever the counts say.
GUEST_FUNCTION(carried_items_set_carrier, 0x08AECC24) {
    const u32 r = ctx.a0(), c = ctx.a1();
    for (u32 i = 0; i < PRIMARY_ROOM; ++i) {
        if (const u32 w = primary_at(r, i)) gcall<entry::weapon_attach_carrier>(ctx, w, c);
        if (const u32 w = companion_at(r, i)) gcall<entry::weapon_attach_carrier>(ctx, w, c);
    }
    for (u32 j = 0; j < SECONDARY_ROOM; ++j)
        if (const u32 w = secondary_at(r, j)) gcall<entry::weapon_attach_carrier>(ctx, w, c);
}

// a0 record, a1 owner (not read), a2 signed index byte (below 0: the next item).
GUEST_FUNCTION(carried_items_select_primary, 0x08AEC790) { select_primary(ctx, ctx.a0(), (i8)(u8)ctx.a2()); }
GUEST_FUNCTION(carried_items_select_secondary, 0x08AECA6C) { select_secondary(ctx, ctx.a0(), (i8)(u8)ctx.a2()); }

// a0 record, a1 not read, a2 index byte; v0 the current primary index afterwards.
GUEST_FUNCTION(carried_items_set_primary, 0x08AEC954) {
    const u32 r = ctx.a0(), k = ctx.a2() & 0xFFu, c = get(r, current_primary);
    if (k < primary_count_of(r) && k != c) {
        set(r, current_primary, (u8)k);
        holster_reset(ctx, primary_at(r, c));
        holster_reset(ctx, companion_at(r, c));
        draw_reset(ctx, primary_at(r, k));
        draw_reset(ctx, companion_at(r, k));
    }
    ctx.v0() = get(r, current_primary);
}

// a0 record, a1 not read, a2 index byte; v0 the current secondary index (0 with no secondary item).
GUEST_FUNCTION(carried_items_set_secondary, 0x08AECB50) {
    const u32 r = ctx.a0(), k = ctx.a2() & 0xFFu, c = get(r, current_secondary);
    const u32 count = secondary_count_of(r);
    if (count == 0) {
        ctx.v0() = 0;
        return;
    }
    if (k < count && k != c) {
        holster_reset(ctx, secondary_at(r, c));
        set(r, current_secondary, (u8)k);
        draw_reset(ctx, secondary_at(r, k));
    }
    ctx.v0() = get(r, current_secondary);
}

// a0 record, a1 count, a2 force byte.
GUEST_FUNCTION(carried_items_refill, 0x08AECE20) { refill(ctx, ctx.a0(), (i32)ctx.a1(), ctx.a2() & 0xFFu); }

// a0 record, a1 force byte; v0 1 when some item could take a refill.
GUEST_FUNCTION(carried_items_can_refill, 0x08AECCF8) { ctx.v0() = can_refill(ctx, ctx.a0(), ctx.a1() & 0xFFu) ? 1u : 0u; }

// a0 record, a1 definition key; v0 1 when a primary or secondary item of the owner's team
// variant of that definition is carried.
GUEST_FUNCTION(carried_items_has_definition, 0x08AECF94) { ctx.v0() = has_definition(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

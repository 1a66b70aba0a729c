// What a player record's next entity is built from: the soldier definition drawn for its team,
// a numbered variant of it, the loadout (named by the companion's definition or drawn by weight)
// with the item words it brings, and the team a definition implies. Also the small visitor that
// gathers a definition's numbered variants on the stack.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/session/messages/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"

namespace {
using namespace prb;
constexpr u32 CAT_SOLDIER = 0x203E217Du;
constexpr u32 CAT_LOADOUT = 0x1410F8A8u;
constexpr u32 LOADOUT_FAMILY = 0xC058BFAFu;
constexpr u32 P_MAY_DRAW = 0x9D51EC56u;
constexpr u32 P_LOADOUT = 0x22F9E43Eu;
constexpr u32 P_TEAM = 0xBEEB1A1Cu;
constexpr u32 REF_NONE = 0x05C2854Du;
constexpr u32 NO_TEAM = 4;
constexpr u32 GAME_TYPE_TEAM_LISTS_B = 4;
constexpr u32 ALL_DERIVED = 0;
constexpr u32 DIRECT_ONLY = 1;

// The loadout's five words that go to the companion (+204..+220), and the four item words it
// sets on the record, each with the property that names it.
constexpr u32 LOADOUT_PROPS[] = {0x1D54C69Eu, 0xB58C4C90u, 0x13E433E5u, 0xCC09B74Cu, 0xE8E06A60u};
struct ItemProp {
    u32 offset, hash;
};
constexpr ItemProp ITEM_PROPS[] = {{188, 0xB735025Cu}, {196, 0xC0F9F045u}, {192, 0x06890047u}, {200, 0x0031F42Eu}};

// A record whose loadout family is empty or weighs nothing gets no key however often it asks;
// after this many fresh draws it goes on with key 0 (no loadout entry, every item word 0).
constexpr u32 LOADOUT_TRIES = 16;
// The definition draw counts only draws that hit a filled slot. A generator that keeps hitting
// emptied slots (a state that repeats, such as both words 0) would never end; past this many
// draws in all the search ends as if every entry had refused.
constexpr u32 DEFINITION_DRAWS = 1u << 16;

// Slots of the record's own class table.
constexpr VOff VT_TEAM_DEFAULT = 0x88_vb;
constexpr VOff VT_QUERY_A = 0x90_vb;
constexpr VOff VT_QUERY_B = 0x94_vb;
constexpr VOff VT_APPLY_TEAM = 0x9C_vb;

// The stack visitor that collects numbered variants: its table and ten entry words.
namespace vvisit {
constexpr Field<u32, 0> vtable;
constexpr u32 ENTRIES = 4, ENTRY_COUNT = 10;
constexpr u32 size = 48;
static_assert(ENTRIES + 4 * ENTRY_COUNT <= size);
}  // namespace vvisit
// A numbered-name lookup result's value word.
constexpr u32 FOUND_VALUE = 4;

u32 registry_entry_of(CpuContext& ctx, u32 key1, u32 key2) {
    GuestFrame frame(ctx, 4);
    const u32 out = frame.at(0);
    wr32(out, 0);
    if (gcall<entry::registry_find>(ctx, key1, key2, out) == 0) return 0;
    return rd32(out);
}

u32 ref_or_zero(CpuContext& ctx, u32 def, u32 hash) {
    const u32 v = gcall<entry::param_get_ref>(ctx, def, hash, 0u);
    return v == REF_NONE ? 0u : v;
}

// The property that weighs a loadout for this session value; 0 for a value that has none.
u32 weight_property(u32 session_value) {
    switch (session_value) {
    case 0: return 0x61BD3360u;
    case 1: return 0xF75E2CC5u;
    case 2: return 0x61BE9049u;
    default: return 0;
    }
}

u32 pick_weighted(CpuContext& ctx) {
    const i32 n = (i32)gcall<entry::registry_get_entry_short>(ctx, CAT_LOADOUT, LOADOUT_FAMILY, 0u);
    if (n <= 0) return 0;  // no family: nothing to size or draw from
    const u32 weights = gcall<entry::mem_alloc_checked>(ctx, 4u * (u32)n);
    const u32 keys = gcall<entry::mem_alloc_checked>(ctx, 4u * (u32)n);
    if (weights == 0 || keys == 0) {
        // The heap had no room for the two lists (the allocator has logged it): nothing is
        // drawn, the same answer as a family with no entries.
        gcall<entry::mem_free>(ctx, weights);
        gcall<entry::mem_free>(ctx, keys);
        return 0;
    }
    const u32 hash = weight_property(gcall<entry::session_value_select>(ctx));
    float total = 0.0f;
    for (u32 i = 0; i < (u32)n; ++i) {
        const u32 e = gcall<entry::registry_nth_derived>(ctx, CAT_LOADOUT, LOADOUT_FAMILY, ALL_DERIVED, i);
        float w = 0.0f;
        u32 key = 0;
        // A direct child of the family base is a group, not a loadout; a missing entry weighs nothing.
        if (e != 0 && gcall<entry::registry_is_derived_from>(ctx, e, CAT_LOADOUT, LOADOUT_FAMILY, DIRECT_ONLY) == 0) {
            w = hash != 0 ? gcall_f<entry::param_get_float>(ctx, e, hash, 0.0f) : 0.0f;
            key = rd32(e);
            total += w;
        }
        wrf(weights + 4 * i, w);
        wr32(keys + 4 * i, key);
    }
    const float threshold = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::loadout_draw_scale.get() * total;
    u32 result = 0;
    float sum = 0.0f;
    for (u32 i = 0; i < (u32)n; ++i) {
        sum += rdf(weights + 4 * i);
        if (sum > threshold) {
            const u32 e = gcall<entry::registry_nth_derived>(ctx, CAT_LOADOUT, LOADOUT_FAMILY, ALL_DERIVED, i);
            result = e != 0 ? rd32(e) : 0u;
            break;
        }
    }
    gcall<entry::mem_free>(ctx, weights);
    gcall<entry::mem_free>(ctx, keys);
    return result;
}

void loadout_refresh(CpuContext& ctx, u32 r, u32 companion) {
    const u32 def = gcall<entry::ref_resolve>(ctx, object_root_of(companion, Flavour::id_vbase));
    u32 key = gcall<entry::param_get_ref>(ctx, def, P_LOADOUT, 0u);
    if (key == 0) key = pick_weighted(ctx);
    u32 loadout_def = registry_entry_of(ctx, CAT_LOADOUT, key);
    for (u32 tries = 0; loadout_def == 0; ++tries) {
        if (tries == LOADOUT_TRIES) {
            key = 0;
            break;
        }
        key = pick_weighted(ctx);
        loadout_def = registry_entry_of(ctx, CAT_LOADOUT, key);
    }
    set(r, word228, key);
    for (u32 k = 0; k < 5; ++k) wr32(r + loadout.offset + 4 * k, ref_or_zero(ctx, loadout_def, LOADOUT_PROPS[k]));
    gcall<entry::slot_words6_copy>(ctx, companion, r + loadout.offset);
    for (const ItemProp& p : ITEM_PROPS) wr32(r + p.offset, ref_or_zero(ctx, loadout_def, p.hash));
}

u32 team_base_key(u32 team) {
    switch (team) {
    case 0: return 0xE5ABB3E6u;
    case 1: return 0xA83189B6u;
    case 2: return 0x6B2FF562u;
    case 3: return 0x466E469Bu;
    default: return 0;
    }
}

u32 definition_pick(CpuContext& ctx, u32 r) {
    const u32 team_code = get(r, team), id = get(r, oroot::id);
    if (entry::session_game_type.get() == (i32)GAME_TYPE_TEAM_LISTS_B) {
        if (get(r, team_listed_b) == 0)
            set(r, team_listed_b, u8{1});
        else
            gcall<entry::side_class_release>(ctx, team_code, id);
        return gcall<entry::side_class_pick>(ctx, team_code, id);
    }
    const u32 base = team_base_key(team_code);
    const i32 n = (i32)gcall<entry::registry_get_entry_short>(ctx, CAT_SOLDIER, base, 0u);
    if (n <= 0) return 0;
    // The collecting step stores every derived entry; the array is made large enough for all of
    // them even if the stored count were behind, and only the slots it filled are drawn from.
    const u32 all = gcall<entry::registry_count_derived>(ctx, CAT_SOLDIER, base, ALL_DERIVED);
    const u32 room = all > (u32)n ? all : (u32)n;
    const u32 array = gcall<entry::cxx_operator_new_array>(ctx, 4u * room);
    const u32 written = gcall<entry::registry_collect_derived>(ctx, CAT_SOLDIER, base, ALL_DERIVED, array);
    const u32 filled = written < (u32)n ? written : (u32)n;
    u32 left = 0;
    for (u32 i = 0; i < filled; ++i) left += rd32(array + 4 * i) != 0 ? 1u : 0u;
    u32 result = 0;
    for (u32 draws = 0; left != 0 && draws < DEFINITION_DRAWS; ++draws) {
        const u32 slot = array + 4 * game_rng_below(entry::rng_second, filled);
        const u32 e = rd32(slot);
        if (e == 0) continue;
        if (gcall<entry::param_get_bool>(ctx, e, P_MAY_DRAW, 1u) != 0) {
            result = rd32(e);
            break;
        }
        wr32(slot, 0);
        --left;
    }
    gcall<entry::cxx_operator_delete_array>(ctx, array);
    return result;
}

u32 variant_pick(CpuContext& ctx, u32 category, u32 name) {
    if (category != CAT_SOLDIER) return 0;
    const u32 def = registry_entry_of(ctx, CAT_SOLDIER, name);
    if (def == 0) return 0;
    GuestFrame frame(ctx, vvisit::size);
    const u32 v = frame.at(0);
    set(v, vvisit::vtable, u32{entry::variant_visitor_vtable});
    u32 c = gcall<entry::table_visit_numbered_names>(ctx, def, u32{entry::variant_name_format}, 1u, v);
    if (c > vvisit::ENTRY_COUNT) c = vvisit::ENTRY_COUNT;  // the visitor holds no more
    u32 result = 0;
    if (c > 0) {
        const u32 s = game_rng_below(entry::rng_second, c);
        for (u32 k = 0; k < c && result == 0; ++k) result = rd32(v + vvisit::ENTRIES + 4 * ((s + k) % c));
    }
    set(v, vvisit::vtable, u32{entry::name_visitor_base_vtable});
    return result;
}

void team_from_definition(CpuContext& ctx, u32 r) {
    if ((gcall_virtual(ctx, r, VT_QUERY_A) != 0 || gcall_virtual(ctx, r, VT_QUERY_B) != 0) && get(r, oroot::ref_name) != 0) {
        const u32 def = gcall<entry::ref_resolve>(ctx, r);
        const i32 t = (i32)gcall<entry::param_get_word>(ctx, def, P_TEAM, NO_TEAM);
        if (t < (i32)NO_TEAM) gcall_virtual(ctx, r, VT_APPLY_TEAM, (u32)t);
    }
    if (get(r, team) == NO_TEAM && gcall_virtual(ctx, r, VT_QUERY_A) == 0) gcall_virtual(ctx, r, VT_TEAM_DEFAULT);
}
}  // namespace

// a0 record; v0 the key of a loadout drawn by the weights of the session's value, or 0.
GUEST_REGION(loadout_pick_weighted, 0x08A0A60C, 0x08A0A6E0, 0x08A0A774, 0x08A0A7EC, 0x08A0A7FC, 0x08A0A80C) {
    using L = loadout_pick_weighted_label;
    switch (const L at = GUEST_LABEL(loadout_pick_weighted)) {
    case L::at_08A0A60C:
        break;
    case L::at_08A0A6E0:
    case L::at_08A0A774:
    case L::at_08A0A7EC:
    case L::at_08A0A7FC:
    case L::at_08A0A80C:
        label_fatal(ctx, at);
    }
    ctx.v0() = pick_weighted(ctx);
}

// a0 record, a1 companion (the new soldier): the loadout key, its five words (also given to the
// companion) and the four item words.
GUEST_REGION(player_loadout_refresh, 0x08A0A87C, 0x08A0A8C4, 0x08A0A8EC, 0x08A0A90C, 0x08A0A928, 0x08A0A944, 0x08A0A960, 0x08A0A97C, 0x08A0A9A4, 0x08A0A9C0, 0x08A0A9DC, 0x08A0A9F8) {
    using L = player_loadout_refresh_label;
    switch (const L at = GUEST_LABEL(player_loadout_refresh)) {
    case L::at_08A0A87C:
        break;
    case L::at_08A0A8C4:
    case L::at_08A0A8EC:
    case L::at_08A0A90C:
    case L::at_08A0A928:
    case L::at_08A0A944:
    case L::at_08A0A960:
    case L::at_08A0A97C:
    case L::at_08A0A9A4:
    case L::at_08A0A9C0:
    case L::at_08A0A9DC:
    case L::at_08A0A9F8:
        label_fatal(ctx, at);
    }
    loadout_refresh(ctx, ctx.a0(), ctx.a1());
}

// a0 record; v0 a soldier definition's name key for its team, or 0.
GUEST_REGION(soldier_definition_pick, 0x08A0B3D4, 0x08A0B43C, 0x08A0B448, 0x08A0B44C, 0x08A0B58C) {
    using L = soldier_definition_pick_label;
    switch (const L at = GUEST_LABEL(soldier_definition_pick)) {
    case L::at_08A0B3D4:
        break;
    case L::at_08A0B43C:
    case L::at_08A0B448:
    case L::at_08A0B44C:
    case L::at_08A0B58C:
        label_fatal(ctx, at);
    }
    ctx.v0() = definition_pick(ctx, ctx.a0());
}

// a0 record, a1 category key, a2 name key; v0 one of the definition's numbered variants, or 0.
GUEST_REGION(soldier_variant_pick, 0x08A0B5AC, 0x08A0B5C8) {
    using L = soldier_variant_pick_label;
    switch (const L at = GUEST_LABEL(soldier_variant_pick)) {
    case L::at_08A0B5AC:
        break;
    case L::at_08A0B5C8:
        label_fatal(ctx, at);
    }
    ctx.v0() = variant_pick(ctx, ctx.a1(), ctx.a2());
}

// a0 record: the team its definition names goes to slot +156; a record still without a team
// and without a standing definition takes its class's default.
GUEST_REGION(player_record_base_team_from_definition, 0x08A0B758, 0x08A0B780, 0x08A0B78C, 0x08A0B79C) {
    using L = player_record_base_team_from_definition_label;
    switch (const L at = GUEST_LABEL(player_record_base_team_from_definition)) {
    case L::at_08A0B758:
        break;
    case L::at_08A0B780:
    case L::at_08A0B78C:
    case L::at_08A0B79C:
        label_fatal(ctx, at);
    }
    team_from_definition(ctx, ctx.a0());
}

// ---- The variant visitor ------------------------------------------------------------------------
// a0 visitor; v0 the visitor, its table back to the base's.
GUEST_FUNCTION(variant_visitor_dtor, 0x08BD4408) {
    set(ctx.a0(), vvisit::vtable, u32{entry::name_visitor_base_vtable});
    ctx.v0() = ctx.a0();
}
// a0 visitor: as the destructor, then the block goes back.
GUEST_FUNCTION(variant_visitor_delete, 0x08BD43E0) {
    const u32 v = ctx.a0();
    set(v, vvisit::vtable, u32{entry::name_visitor_base_vtable});
    gcall<entry::cxx_operator_delete>(ctx, v);
}
// a0 visitor: the walk's start clears the first ten bytes after the table word.
GUEST_FUNCTION(variant_visitor_clear, 0x08BD4418) { gcall<entry::vfpu_block_fill>(ctx, ctx.a0() + vvisit::ENTRIES, 0u, 10u); }
// a0 visitor, a1 index, a2 name (unused), a3 the lookup result; v0 1 when the entry was kept
// (the first ten), 0 to end the walk.
GUEST_FUNCTION(variant_visitor_collect, 0x08BD4444) {
    const u32 v = ctx.a0(), i = ctx.a1();
    if (i >= vvisit::ENTRY_COUNT) {
        ctx.v0() = 0;
        return;
    }
    wr32(v + vvisit::ENTRIES + 4 * i, rd32(ctx.a3() + FOUND_VALUE));
    ctx.v0() = 1;
}

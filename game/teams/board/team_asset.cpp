// The team asset: what one side may buy of a location group. It carries its buyer's id while
// that team holds the group, and its modifiers change the buyer's prices and strength and make
// up the asset's income. It keeps its record in saves (version 4 and every older one) and sends
// its eight words to its replica.
#include "game/teams/common/team_walk.h"
#include "game/teams/board/board.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_upgrades.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

namespace {
constexpr i32 BONUS_KIND = 201, FACTOR_KIND = 202, PER_MEMBER_KIND = 203;
constexpr i32 MODIFIER_FIRST = 201, MODIFIER_LAST = 209;
LogLimit load_log("team asset load");

u32 list_of(u32 a) { return a + asset::modifiers; }

void clear_modifiers(CpuContext& ctx, u32 a) {
    gcall<entry::upgrade_list_clear>(ctx, list_of(a));
    set(a, asset::modifier_count, 0u);
}

u32 modifier(CpuContext& ctx, u32 a, i32 kind) {
    if (kind < MODIFIER_FIRST || kind > MODIFIER_LAST) return 0;
    LoopBound bound("team asset modifiers", DLIST_WALK_LIMIT);
    for (u32 n = get(list_of(a), dlist::head); n != 0; n = get(n, dlist_node::next)) {
        bound.step();
        const u32 u = get(n, dlist_node::value);
        if (team_upgrade_kind_of(ctx, u) == kind) return u;
    }
    return 0;
}

u32 lookup(CpuContext& ctx, u32 group_hash, u32 item_hash) {
    if (group_hash == 0 || item_hash == 0) return 0;
    return gcall<entry::named_table_lookup>(ctx, group_hash, item_hash);
}

// The group that names this asset as the asset of its team's side (side 2 reads the side-1 id).
u32 group_of(CpuContext& ctx, u32 a) {
    const u32 side = gcall<entry::team_to_side>(ctx, get(a, asset::team));
    u32 found = 0;
    team_table_each(ctx, entry::location_group_table, true, [&](u32 g) {
        const u32 id = side == 0 ? get(g, lgroup::asset_side0) : get(g, lgroup::asset_side1);
        if (id_table_find(entry::team_asset_table, id, true, Flavour::game) != a) return false;
        found = g;
        return true;
    });
    return found;
}

i32 income(CpuContext& ctx, u32 a, i32 n) {
    const u32 g = group_of(ctx, a);
    const u32 members = g != 0 ? get(g, lgroup::count) : 0u;
    const float base = entry::team_asset_income_base.get();
    u32 per_member = 0, bonus = 0;
    float factor = base;
    LoopBound bound("team asset modifiers", DLIST_WALK_LIMIT);
    for (u32 node = get(list_of(a), dlist::head); node != 0; node = get(node, dlist_node::next)) {
        bound.step();
        const u32 u = get(node, dlist_node::value);
        switch (team_upgrade_kind_of(ctx, u)) {
        case FACTOR_KIND: factor = get(u, modupg::float_value); break;
        case PER_MEMBER_KIND: per_member = static_cast<u32>(get(u, modupg::int_value)); break;
        case BONUS_KIND: bonus = static_cast<u32>(get(u, modupg::int_value)); break;
        default: break;
        }
    }
    const i32 extra = f32_to_i32((base - factor) * i32_to_f32(n));
    return static_cast<i32>(members * per_member + bonus + static_cast<u32>(extra));
}

void construct(CpuContext& ctx, u32 a, u32 id) {
    gcall<entry::object_base_ctor>(ctx, a, id);
    set(a, oroot::vtable, u32{entry::team_asset_vtable});
    set(a, oroot::type_id, static_cast<u16>(board::TYPE_ASSET));
    dlist_init(list_of(a), 0, 0);
    set(a, asset::modifier_count, 0u);
    set(a, asset::owner, OBJECT_ID_NONE);
    for (u32 i = 1; i < asset::STATE_WORDS; ++i) wr32(asset::owner.at(a) + 4 * i, 0);
    id_table_insert(ctx, entry::team_asset_table, a, Flavour::game);
}

void destroy(CpuContext& ctx, u32 a) {
    set(a, oroot::vtable, u32{entry::team_asset_vtable});
    id_table_remove(ctx, entry::team_asset_table, a, Flavour::game);
    clear_modifiers(ctx, a);
    gcall<entry::object_dtor>(ctx, a);
}

void fill_state(u32 p, u32 a) {
    for (u32 i = 0; i < asset::STATE_WORDS; ++i) wr32(p + 4 * i, rd32(asset::owner.at(a) + 4 * i));
}

void send_state(CpuContext& ctx, u32 a) {
    object_message_send(ctx, u32{board::MSG_STATE}, board::ASSET_PAYLOAD, board::TYPE_ASSET, a, netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        gcall<entry::team_asset_fill_state>(ctx, p, a);
    });
}

void save(CpuContext& ctx, u32 a, u32 s) {
    const auto word = [&](u32 v) { gcall<entry::stream_write_u32>(ctx, s, v); };
    word(asset::SAVE_VERSION);
    gcall<entry::object_base_write>(ctx, a, s);
    for (u32 i = 0; i < asset::STATE_WORDS; ++i) word(rd32(asset::owner.at(a) + 4 * i));
    const u32 n = get(a, asset::modifier_count);
    word(n);
    u32 written = 0;
    LoopBound bound("team asset modifiers", DLIST_WALK_LIMIT);
    for (u32 node = get(list_of(a), dlist::head); node != 0 && written < n; node = get(node, dlist_node::next)) {
        bound.step();
        const u32 u = get(node, dlist_node::value);
        word(static_cast<u32>(team_upgrade_kind_of(ctx, u)));
        gcall_virtual(ctx, u, tupg::WRITE, s);
        ++written;
    }
}

void load(CpuContext& ctx, u32 a, u32 s) {
    GuestFrame frame(ctx, 4);
    const u32 scratch = frame.at(0);
    const auto word = [&](u32 at) { stream_word_in(ctx, s, at); };
    const u32 v = stream_word(ctx, s);
    gcall<entry::object_base_read>(ctx, a, s);
    if (v > asset::SAVE_VERSION) return;
    word(asset::owner.at(a));
    if (v <= 1) word(scratch);
    if (v >= 3) {
        word(asset::def_group.at(a));
        word(asset::def_item.at(a));
    }
    word(asset::kind_group.at(a));
    word(asset::kind.at(a));
    if (v == asset::SAVE_VERSION) {
        word(asset::cue_row.at(a));
    } else {
        word(scratch);
        set(a, asset::cue_row, 0u);
    }
    if (v != 0) {
        word(asset::team.at(a));
        word(asset::base_price.at(a));
    }
    clear_modifiers(ctx, a);
    wr32(scratch, 0);
    if (!board_stream_word(ctx, s, scratch)) return;
    set(a, asset::modifier_count, gcall<entry::upgrade_list_read>(ctx, s, rd32(scratch), list_of(a)));
}
}  // namespace

// ---- The upgrade lists of saved records ----------------------------------------------------------
bool board_stream_word(CpuContext& ctx, u32 s, u32 at) {
    const u32 before = get(s, stream_base::transferred);
    gcall<entry::stream_read_u32>(ctx, s, at);
    return get(s, stream_base::transferred) != before;
}

u32 board_upgrades_read(CpuContext& ctx, u32 s, u32 count, u32 list) {
    GuestFrame frame(ctx, 4);
    const u32 kind_at = frame.at(0);
    u32 n = count;
    if (n > board::LOADED_UPGRADES_MAX) {
        load_log.printf("a saved count of %u upgrades is above %u; only %u are read\n", n, board::LOADED_UPGRADES_MAX,
                        board::LOADED_UPGRADES_MAX);
        n = board::LOADED_UPGRADES_MAX;
    }
    u32 made = 0;
    for (u32 i = 0; i < n; ++i) {
        wr32(kind_at, 0);
        if (!board_stream_word(ctx, s, kind_at)) {
            load_log.printf("the saved upgrade list ends after %u of %u\n", i, n);
            break;
        }
        const u32 u = gcall<entry::team_upgrade_create_by_kind>(ctx, rd32(kind_at));
        if (u == 0) continue;
        gcall_virtual(ctx, u, tupg::READ, s);
        dlist_push_front(ctx, list, u);
        ++made;
    }
    return made;
}

void board_upgrades_clear(CpuContext& ctx, u32 list) {
    LoopBound bound("upgrade list", DLIST_WALK_LIMIT);
    while (get(list, dlist::head) != 0) {
        bound.step();
        if (const u32 u = dlist_pop_front_value(ctx, list)) gcall_virtual(ctx, u, tupg::DELETE);
    }
    dlist_free_all(ctx, list);
}

// a0 stream, a1 count, a2 list; v0 the upgrades made, each put in front of the list.
GUEST_FUNCTION_ENTRY_UNKNOWN(upgrade_list_read) { ctx.v0() = board_upgrades_read(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 list: every upgrade goes, front to back.
GUEST_FUNCTION_ENTRY_UNKNOWN(upgrade_list_clear) { board_upgrades_clear(ctx, ctx.a0()); }

// ---- Life ----------------------------------------------------------------------------------------
// a0 storage, a1 object id (999: a new one).
GUEST_ENTRY_RULE(team_asset_ctor, call team_asset_create 2, call team_asset_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_ctor) { construct(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_dtor) { destroy(ctx, ctx.a0()); }
// a0 object id (999: a new one): the registry's creator; v0 the new object.
GUEST_ENTRY_RULE(team_asset_create, handed type_id_register3 a1 0x803D a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_create) {
    const u32 id = ctx.a0();
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, asset::size);
    gcall<entry::team_asset_ctor>(ctx, obj, id);
    ctx.v0() = obj;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_delete) {
    const u32 a = ctx.a0();
    destroy(ctx, a);
    gcall<entry::cxx_operator_delete>(ctx, a);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_clear_modifiers) { clear_modifiers(ctx, ctx.a0()); }

// ---- Queries -------------------------------------------------------------------------------------
// a0 asset; v0 its definition record in the name registry, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_definition) {
    const u32 a = ctx.a0();
    ctx.v0() = lookup(ctx, get(a, asset::def_group), get(a, asset::def_item));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_kind_definition) {
    const u32 a = ctx.a0();
    ctx.v0() = lookup(ctx, get(a, asset::kind_group), get(a, asset::kind));
}
// a0 asset, a1 kind; v0 its first modifier of that kind (201 to 209 only), or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_modifier) { ctx.v0() = modifier(ctx, ctx.a0(), static_cast<i32>(ctx.a1())); }
// a0 asset; v0 the live group offering it to its team's side, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_group) { ctx.v0() = group_of(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_group_id) {
    const u32 g = group_of(ctx, ctx.a0());
    ctx.v0() = g != 0 ? get(rsim_object_part(g), oroot::id) : OBJECT_ID_NONE;
}
// a0 asset, a1 signed n; v0 the asset's income.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_income) { ctx.v0() = static_cast<u32>(income(ctx, ctx.a0(), static_cast<i32>(ctx.a1()))); }
// a0 upgrade; v0 the same upgrade when it is of the copy's kind, else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(modifier_as_kind) { ctx.v0() = team_upgrade_kind_of(ctx, ctx.a0()) == BONUS_KIND ? ctx.a0() : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(modifier_as_kind_202) {
    ctx.v0() = team_upgrade_kind_of(ctx, ctx.a0()) == FACTOR_KIND ? ctx.a0() : 0u;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(modifier_as_kind_203) {
    ctx.v0() = team_upgrade_kind_of(ctx, ctx.a0()) == PER_MEMBER_KIND ? ctx.a0() : 0u;
}

// ---- Saving and replication ----------------------------------------------------------------------
// a0 payload (32 bytes), a1 asset.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_fill_state) { fill_state(ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_send_state) { send_state(ctx, ctx.a0()); }
// a0 asset, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_save) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_load) { load(ctx, ctx.a0(), ctx.a1()); }

// The class table, laid out as the team account's: the other slots are the words of the
// class's own table in the image, found by the constructor's store.
GUEST_TABLE_SLOT(team_asset_vtable, 0x00, team_asset_dtor)
GUEST_TABLE_SLOT(team_asset_vtable, 0x04, team_asset_delete)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x08, team_asset_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x0C, team_asset_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x10, team_asset_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x14, team_asset_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x18, team_asset_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x1C, team_asset_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x20, team_asset_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x24, team_asset_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x28, team_asset_image_table)
GUEST_TABLE_SLOT(team_asset_vtable, 0x2C, team_asset_load)
GUEST_TABLE_SLOT(team_asset_vtable, 0x30, team_asset_save)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x34, team_asset_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x38, team_asset_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x3C, team_asset_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x40, team_asset_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x44, team_asset_image_table)
GUEST_TABLE_SLOT(team_asset_vtable, 0x48, team_asset_clear_modifiers)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x4C, team_asset_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(team_asset_vtable, 0x50, team_asset_image_table)
GUEST_TABLE_SLOT(team_asset_vtable, 0x54, team_asset_send_state)

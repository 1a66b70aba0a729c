// The administration commands that list the players of a session and run the gameplay
// debugging actions on the host: damage, spawn companions, refill the local player's items,
// toggle a debug byte and a control option, the bulk actions of the entity modules and the
// probes of the console's argument kinds.
#include "game/objects/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/session/admin.h"
#include "game/animation/controllers/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/session/online/entries.h"
#include "game/players/records/entries.h"
#include "game/weapons/entries.h"
#include "game/frontend/entries.h"
#include "game/toolkit/case_table.h"
#include "game/toolkit/image_rules.h"
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include "runtime/core/log.h"

namespace {
using admin::print;

constexpr u32 ID_NONE = 999;
constexpr u32 STATE_TEXTS = 8;
constexpr u32 NOT_FOR_COMPANION = 5;  // a player whose +272 holds this gets none from command 31
constexpr u32 REFILL_LIMIT = 99;
constexpr u16 KIND_DAMAGE = 0x8001;
constexpr u32 PLAYER_LIST_LIMIT = 1u << 16;  // far above any session's peer count

// Owner and player objects (tables E and F).
namespace owner {
constexpr Field<u32, 4> id;
constexpr Field<u32, 60> entity;  // 999: none
constexpr Field<i16, 72> value_a;
constexpr Field<i16, 74> value_b;
constexpr Field<u32, 132> team;
constexpr Field<u32, 140> flags;  // bit 0: it has its companion
constexpr Field<u32, 236> state;  // 0..7 for the listing
constexpr Field<u32, 272> spawn_rule;
constexpr u32 HAS_COMPANION = 1;
constexpr VOff name = 0x8C_vb;
}  // namespace owner
// Objects of the local list, shown without a network session.
namespace local_obj {
constexpr Field<i16, 20> value_a;
constexpr Field<i16, 22> value_b;
constexpr VOff listed = 0x38_vb;  // asked of the virtual base
}  // namespace local_obj
// The entity an owner controls.
namespace entity_obj {
constexpr Field<float, 392> tuning;
constexpr Field<u32, 464> carried_items;  // 0: none
}  // namespace entity_obj
// The object registry_walk_find returns.
namespace walked {
constexpr Field<u32, 28> id;
}  // namespace walked
// The damage event's payload.
namespace damage {
constexpr Field<u32, 0> zero;
constexpr Field<u32, 4> target;
constexpr Field<u32, 8> source;
constexpr Field<float, 12> amount;
constexpr Field<i32, 16> none_a;
constexpr Field<i32, 20> none_b;
constexpr Field<u32, 24> zero_b;
constexpr Field<u32, 28> bits;
constexpr u32 size = 32;
static_assert(fields_fit(size, zero, target, source, amount, none_a, none_b, zero_b, bits));
}  // namespace damage

bool flag(u32 v) { return (v & 0xFFu) != 0; }

u32 table_e() { return entry::player_table_e; }
u32 table_f() { return entry::all_objects_table; }

u32 find_player(u32 id) { return id == ID_NONE ? 0u : id_table_find(table_e(), id, true, Flavour::game); }
u32 find_owner(u32 id) { return id == ID_NONE ? 0u : id_table_find(table_f(), id, true, Flavour::game); }

bool has_companion(u32 o) { return (get(o, owner::flags) & owner::HAS_COMPANION) != 0; }
void spawn(CpuContext& ctx, u32 o) { gcall<entry::companion_spawn_for_owner>(ctx, o); }

// A walk over the live objects of an id table: the table's walk count is raised while it is
// open, so objects taken out meanwhile stay allocated (their nodes only marked) until the last
// walk over the table ends and purges them.
class TableWalk {
public:
    TableWalk(CpuContext& ctx, u32 table, Flavour f, void (*purge)(CpuContext&, u32))
        : ctx_(ctx), it_{table, 0, 0}, f_(f), purge_(purge), bound_("admin table walk", 1u << 22) {
        set(table, idtab::walks, get(table, idtab::walks) + 1);
        id_table_iter_step(it_, true, f_);
    }
    ~TableWalk() {
        const u32 table = it_.table;
        const u32 walks = get(table, idtab::walks) - 1;
        set(table, idtab::walks, walks);
        if (walks == 0) purge_(ctx_, table);
    }
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;
    // The next live object, already stepped past (so acting on it cannot upset the walk); 0 at
    // the end.
    u32 next() {
        if (it_.node == 0) return 0;
        bound_.step();
        const u32 obj = get(it_.node, idnode::item);
        id_table_iter_step(it_, true, f_);
        return obj;
    }

private:
    CpuContext& ctx_;
    IdIter it_;
    Flavour f_;
    void (*purge_)(CpuContext&, u32);
    LoopBound bound_;
};

void purge_f(CpuContext& ctx, u32) { gcall<entry::id_table_purge_deleted_f>(ctx); }
TableWalk walk_e(CpuContext& ctx) { return TableWalk(ctx, table_e(), Flavour::game, id_table_purge_deleted); }
TableWalk walk_f(CpuContext& ctx) { return TableWalk(ctx, table_f(), Flavour::game, purge_f); }

// ---- The state texts the image's jump table picks --------------------------------------------
// The listing chooses a player's state text through a jump table of the image: a word per state
// index, each the label of a case inside cmd_list_players that sets one text aside for the row.
// We never run those labels; which text each case sets is read from the image's code there
// (image_case_first_calls traces the routine on from the label to its first print, where the
// row's format goes with exactly one of the state texts). A state index whose word does not
// settle so (no image, no table, a word that is no label inside the routine, or a case of another
// shape) stops the listing with the named fatal, the reason in the log: which text the row shows
// is the image's to say. The cases are read again only when the table's words (or whether the
// image holds them) change. An index past the table takes the other text, as the image's range
// check does before its dispatch.
ImageCaseReading g_state_cases;

// The state text a case sets: each way from its label prints the row's format first, and hands
// that print exactly one of the state texts (or the other text), every way the same.
bool state_case(const std::vector<ImageCaseHanded>& prints, u32* text, std::string* why) {
    const u32 texts[STATE_TEXTS + 1] = {entry::admin_player_state_0, entry::admin_player_state_1, entry::admin_player_state_2,
                                        entry::admin_player_state_3, entry::admin_player_state_4, entry::admin_player_state_5,
                                        entry::admin_player_state_6, entry::admin_player_state_7, entry::admin_player_state_other};
    u32 chosen = 0;
    for (const ImageCaseHanded& p : prints) {
        if (!p.a0_known || p.a0 != entry::admin_players_row) return *why = "a print other than the row's at " + image_hex(p.pc), false;
        u32 named = 0, n = 0;
        for (const u32 t : texts)
            if (std::binary_search(p.words.begin(), p.words.end(), t)) named = t, ++n;
        if (n != 1) return *why = "the row printed at " + image_hex(p.pc) + (n == 0 ? " with no state text" : " with two state texts"), false;
        if (chosen != 0 && chosen != named) return *why = "two state texts on its ways", false;
        chosen = named;
    }
    *text = chosen;
    return true;
}

u32 state_text(u32 state) {
    if (state >= STATE_TEXTS) return entry::admin_player_state_other;
    const u32 table = entry::admin_player_state_cases;
    g_state_cases.update_labels(image_entry_of(entry::cmd_list_players), table, STATE_TEXTS,
                                [&](u32 fn, u32 end, u32 label, u32* value, std::string* why) {
                                    std::vector<ImageCaseHanded> prints;
                                    return image_case_first_calls(fn, end, table, label, entry::console_printf, &prints, why) &&
                                           state_case(prints, value, why);
                                });
    if (g_state_cases.settled(state)) return g_state_cases.values[state];
    log_printf("cmd_list_players: the state text of index %u is not read from the image's code: %s", state, g_state_cases.reasons[state].c_str());
    guest_case_fatal(table, state, "cmd_list_players");
}

u32 widen(i16 v) { return (u32)(i32)v; }

void list_header(CpuContext& ctx) {
    print(ctx, entry::admin_players_rule);
    print(ctx, entry::admin_players_title, u32{entry::admin_players_title_text});
    print(ctx, entry::admin_players_rule);
}

// The members of the two handler families, by their distance from the family's first entry.
struct FlatAction {
    u32 command, offset, help;
};
constexpr FlatAction FLAT_ACTIONS[] = {
    {15, 0x000, entry::admin_flat_help_15}, {16, 0x044, entry::admin_flat_help_16},
    {17, 0x088, entry::admin_flat_help_17}, {18, 0x0CC, entry::admin_flat_help_18},
    {19, 0x110, entry::admin_flat_help_19}, {20, 0x154, entry::admin_flat_help_20},
    {21, 0x198, entry::admin_flat_help_21}, {23, 0x1DC, entry::admin_flat_help_23},
    {33, 0xBE0, entry::admin_flat_help_33}, {34, 0xC24, entry::admin_flat_help_34},
};
struct ArgumentProbe {
    u32 command, offset;
};
constexpr ArgumentProbe ARGUMENT_PROBES[] = {{26, 0x000}, {27, 0x04C}, {28, 0x0A8}, {25, 0x0F0}};

const FlatAction& flat_action_at(u32 entry_addr) {
    const u32 offset = entry_addr - guest_entry_address(entry::cmd_flat_action);
    for (const FlatAction& a : FLAT_ACTIONS)
        if (a.offset == offset) return a;
    runtime_fatal("cmd_flat_action entered at %08X, not at one of its entries", entry_addr);  // guard: link
}

void run_flat_action(CpuContext& ctx, u32 command) {
    switch (command) {
    case 15: gcall<entry::ground_vehicles_hit_all>(ctx); break;
    case 16: gcall<entry::broadcast_msg_8001>(ctx); break;
    case 17: gcall<entry::flyer_all_send_event>(ctx); break;
    case 18: gcall<entry::soldier_table_damage_all>(ctx); break;
    case 19: gcall<entry::soldier_table_typed_action>(ctx); break;
    case 20: gcall<entry::turret_vehicles_damage_all>(ctx); break;
    case 21: gcall<entry::unowned_damage_all>(ctx); break;
    case 33: gcall<entry::empty_debug_action_a>(ctx); break;
    case 34: gcall<entry::empty_debug_action_b>(ctx); break;
    default: break;  // command 23 runs nothing
    }
}
}  // namespace

u32 admin::flat_action_address(u32 command) {
    for (const FlatAction& a : FLAT_ACTIONS)
        if (a.command == command) return guest_entry_address(entry::cmd_flat_action) + a.offset;
    return 0;
}

u32 admin::argument_probe_address(u32 command) {
    for (const ArgumentProbe& p : ARGUMENT_PROBES)
        if (p.command == command) return guest_entry_address(entry::cmd_argument_probe) + p.offset;
    return 0;
}

// Purges the nodes of table F marked while walks were open.
GUEST_FUNCTION_DIRECT(id_table_purge_deleted_f) { id_table_purge_deleted(ctx, table_f()); }

// a0 help flag. On a host: one row per peer (its object's name, id, two values and state, or the
// slot's name with zeros when the object is gone); otherwise the objects of the local list.
GUEST_FUNCTION(cmd_list_players, 0x08B3575C) {
    ctx.v0() = 1;
    if (flag(ctx.a0())) return admin::print_done(ctx, entry::admin_players_usage);
    if (entry::net_host_handler.get() != 0) {
        const u32 peers = (u32)entry::net_local_players.get();
        if (peers == 0) return admin::print_done(ctx, entry::admin_players_none);
        list_header(ctx);
        LoopBound bound("player listing", PLAYER_LIST_LIMIT);
        for (u32 i = 0; i < peers; ++i) {
            bound.step();
            const u32 id = gcall<entry::net_player_id_at>(ctx, i);
            if (const u32 p = find_player(id)) {
                // The state text is chosen first; then the name, then the two values.
                const u32 state = state_text(get(p, owner::state));
                const u32 name = gcall_virtual(ctx, p, owner::name);
                const u32 value_a = widen(get(p, owner::value_a)), value_b = widen(get(p, owner::value_b));
                print(ctx, entry::admin_players_row, name, id, value_a, value_b, state);
            } else {
                print(ctx, entry::admin_players_row, gcall<entry::player_name_by_id>(ctx, id), id, 0u, 0u,
                      u32{entry::admin_player_absent});
            }
        }
        print(ctx, entry::admin_players_rule);
        ctx.v0() = 1;
        return;
    }
    list_header(ctx);
    {
        TableWalk walk(ctx, entry::player_replica_table, Flavour::shared, id_table_purge_deleted);
        while (const u32 o = walk.next()) {
            const u32 base = object_root_of(o, Flavour::shared);
            if (gcall_virtual(ctx, base, local_obj::listed) == 0) continue;
            const u32 name = gcall<entry::display_text_select>(ctx, o, entry::admin_name_threshold.get());
            print(ctx, entry::admin_players_row, name, get(base, oroot::id), widen(get(o, local_obj::value_a)),
                  widen(get(o, local_obj::value_b)), u32{entry::admin_player_local});
        }
    }
    print(ctx, entry::admin_players_rule);
    ctx.v0() = 1;
}

// a0 help flag. A damage event for the first object of player index 0.
GUEST_FUNCTION(cmd_damage_player_zero, 0x08B35C8C) {
    if (flag(ctx.a0())) {
        print(ctx, entry::admin_damage_help);
        ctx.v0() = 1;
        return;
    }
    const u32 target_obj = gcall<entry::registry_walk_find>(ctx, 0u);
    const u32 m = target_obj != 0 ? gcall<entry::netmsg_acquire>(ctx, KIND_DAMAGE, damage::size, 0u, 0u) : 0u;
    if (m != 0) {
        const u32 target = get(target_obj, walked::id);
        if (const u32 p = get(m, netmsg::payload)) {
            gcall<entry::ref_slot_reset>(ctx, p);
            set(p, damage::zero, 0u);
            set(p, damage::target, target);
            set(p, damage::source, gcall<entry::net_local_id>(ctx));
            set(p, damage::amount, entry::admin_damage_amount.get());
            set(p, damage::none_a, -1);
            set(p, damage::none_b, -1);
            set(p, damage::zero_b, 0u);
            set(p, damage::bits, 1u);
        }
        set(m, netmsg::route, target);
        set(m, netmsg::id, target);
        set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    }
    ctx.v0() = 1;
}

// a0 help flag.
GUEST_FUNCTION(cmd_toggle_debug_byte, 0x08B35D70) {
    if (flag(ctx.a0())) print(ctx, entry::admin_debug_byte_help);
    else entry::admin_debug_byte.set(entry::admin_debug_byte.get() != 1 ? 1 : 0);
    ctx.v0() = 1;
}

// a0 help flag. Flips the control option of the current front-end player.
GUEST_FUNCTION(cmd_toggle_control_option, 0x08B35DC0) {
    if (flag(ctx.a0())) print(ctx, entry::admin_control_option_help);
    else gcall<entry::control_option_toggle>(ctx, gcall<entry::ui_current_entry_get>(ctx));
    ctx.v0() = 1;
}

// a0 help flag. Each member prints its own help text or runs its own routine.
GUEST_COPIES(cmd_flat_action, 0x08B35E0C, 0x08B35E50, 0x08B35E94, 0x08B35ED8, 0x08B35F1C, 0x08B35F60, 0x08B35FA4, 0x08B35FE8, 0x08B369EC, 0x08B36A30) {
    const FlatAction& a = flat_action_at(entry);
    if (flag(ctx.a0())) print(ctx, a.help);
    else run_flat_action(ctx, a.command);
    ctx.v0() = 1;
}

// a0 help flag. Spawns the local owner's companion unless it has one.
GUEST_FUNCTION(cmd_spawn_local_companion, 0x08B36020) {
    ctx.v0() = 1;
    const u32 o = find_owner(gcall<entry::net_local_id>(ctx));
    if (o == 0) return admin::print_done(ctx, entry::admin_no_local_owner);
    if (flag(ctx.a0())) {
        print(ctx, entry::admin_spawn_local_help);
    } else if (has_companion(o)) {
        print(ctx, entry::admin_spawn_local_present);
    } else {
        spawn(ctx, o);
        print(ctx, entry::admin_spawn_local_done);
    }
    ctx.v0() = 1;
}

// a0 help flag (the help is printed and the refill runs all the same).
GUEST_FUNCTION(cmd_refill_local_items, 0x08B36118) {
    ctx.v0() = 1;
    const u32 o = find_owner(gcall<entry::net_local_id>(ctx));
    if (o == 0) return admin::print_done(ctx, entry::admin_no_local_owner);
    if (flag(ctx.a0())) print(ctx, entry::admin_refill_help);
    const u32 id = get(o, owner::entity);
    const u32 e = id == ID_NONE ? 0u : lod_entity_find(id);
    const u32 items = e != 0 ? get(e, entity_obj::carried_items) : 0u;
    if (items != 0) {
        gcall<entry::carried_items_refill>(ctx, items, REFILL_LIMIT, 0u);
        print(ctx, entry::admin_refill_done);
    } else {
        print(ctx, entry::admin_refill_none);
    }
    ctx.v0() = 1;
}

// Probes of the console's argument kinds: a0 the value, a1 no argument, a2 help flag, read as
// the registers stand (command 26 reads its value from a0 and its no-argument flag from a1).
GUEST_COPIES(cmd_argument_probe, 0x08B36244, 0x08B36290, 0x08B362EC, 0x08B36334) {
    const u32 offset = entry - guest_entry_address(entry::cmd_argument_probe);
    u32 command = 0;
    for (const ArgumentProbe& p : ARGUMENT_PROBES)
        if (p.offset == offset) command = p.command;
    const bool missing = flag(ctx.a1()), help = flag(ctx.a2());
    switch (command) {
    case 25:
        if (help) print(ctx, entry::admin_probe_25_help);
        break;
    case 26:  // the help flag is not looked at
        if (missing) print(ctx, entry::admin_probe_26_missing);
        else if (flag(ctx.a0())) print(ctx, entry::admin_probe_26_set);
        break;
    case 27:
        if (help) print(ctx, entry::admin_probe_27_help);
        else if (missing) print(ctx, entry::admin_probe_27_missing);
        break;
    case 28:
        if (help) print(ctx, entry::admin_probe_28_help);
        else if (missing) print(ctx, entry::admin_probe_28_missing);
        break;
    default: runtime_fatal("cmd_argument_probe entered at %08X, not at one of its entries", entry);  // guard: link
    }
    ctx.v0() = 1;
}

// a0 help flag. A companion for every owner that has none.
GUEST_FUNCTION(cmd_spawn_all_companions, 0x08B3636C) {
    if (flag(ctx.a0())) {
        print(ctx, entry::admin_spawn_all_help);
    } else {
        TableWalk walk = walk_f(ctx);
        while (const u32 o = walk.next())
            if (!has_companion(o)) spawn(ctx, o);
    }
    ctx.v0() = 1;
}

// a0 help flag. Players get their companions; the other owners every second one, starting with
// the first of the table and passing over the first after each player.
GUEST_FUNCTION(cmd_spawn_players_and_alternate, 0x08B36564) {
    if (flag(ctx.a0())) {
        print(ctx, entry::admin_spawn_alternate_help);
    } else {
        u32 c = 1;
        TableWalk walk = walk_f(ctx);
        while (const u32 o = walk.next()) {
            if (find_player(get(o, owner::id)) != 0) {
                c = 2;
                if (!has_companion(o)) spawn(ctx, o);
                continue;
            }
            if ((c & 1u) != 0 && !has_companion(o)) spawn(ctx, o);
            ++c;
        }
    }
    ctx.v0() = 1;
}

// a0 help flag. Every player (but those marked) gets a companion, then the first owner without
// one on another team than the last player's.
GUEST_FUNCTION(cmd_spawn_players_and_one_other, 0x08B36668) {
    if (flag(ctx.a0())) {
        print(ctx, entry::admin_spawn_one_other_help);
        ctx.v0() = 1;
        return;
    }
    TableWalk players = walk_e(ctx);
    u32 team = 0;
    while (const u32 p = players.next()) {
        if (get(p, owner::spawn_rule) != NOT_FOR_COMPANION) spawn(ctx, p);
        team = get(p, owner::team);
    }
    {
        TableWalk owners = walk_f(ctx);
        while (const u32 o = owners.next()) {
            if (has_companion(o) || get(o, owner::team) == team) continue;
            spawn(ctx, o);
            break;
        }
    }
    ctx.v0() = 1;
}

// a0 help flag. Sets the image's value into the entity of every player that controls one.
GUEST_FUNCTION(cmd_set_player_entity_float, 0x08B36A74) {
    if (flag(ctx.a0())) {
        print(ctx, entry::admin_entity_float_help);
        ctx.v0() = 1;
        return;
    }
    const float v = entry::admin_entity_float_value.get();
    {
        TableWalk players = walk_e(ctx);
        while (const u32 p = players.next()) {
            const u32 id = get(p, owner::entity);
            if (id == ID_NONE) continue;
            if (const u32 e = id_table_find(entry::member_table, id, true, Flavour::id_vbase)) set(e, entity_obj::tuning, v);
        }
    }
    ctx.v0() = 1;
}

// The team commander: construction into the commanders' registry, destruction of every record it
// still holds, its two messages, the member lookup over the category tables, the target lookup
// and handing a member its order by message.
//
// Trust: message 0x8094 hands its body to the commanders' command machine as a command, and any
// peer can send it, so any peer can drive a commander; message 0x801F orders a member from its
// own id word. Both stay as the game has them (the commander answers to the session as a whole).
// A body is read only when the message carries it; a short one changes nothing and still counts
// as taken.
#include "game/entities/companion/entries.h"
#include "game/sides/commander.h"
#include "game/libcxx/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/sides/commander_tables.h"
#include "game/sides/entries.h"
#include "runtime/core/log.h"

namespace {
// The object a target record is made for: its team and kind words.
namespace target_object {
constexpr Field<u32, 60> team;
constexpr Field<u32, 64> kind;
}  // namespace target_object
using namespace commander;
constexpr u16 MSG_COMMAND = 0x8094, MSG_ORDER_FROM_MEMBER = 0x801F, MSG_ORDER = 0x8095;
constexpr u32 COMMAND_BYTES = 8, ORDER_BYTES = 12;
constexpr u32 ORDER_FROM_MESSAGE = 9;
constexpr u32 WALK_CASES = 7;   // category indexes the member lookup visits
constexpr u32 TABLE_CASES = 8;

// The category of a member's name hash, or 7.
u32 category_of_hash(u32 h) {
    switch (h) {
    case 0x716F0625u: return 0;
    case 0xCCC4F0BDu: return 1;
    case 0xAD8A26CFu: return 2;
    case 0x3EC2F729u: return 3;
    case 0x0030CFFAu: return 4;
    case 0x101B8A0Du:
    case 0x4523135Eu:
    case 0x64E5F43Du:
    case 0xB391260Cu:
    case 0xD09A5036u:
    case 0xE11220EAu:
    case 0xF5ECFC51u: return 5;
    default: return cmember::UNFILED;
    }
}
u32 table_for_hash(u32 c, u32 h) {
    const u32 cat = category_of_hash(h);
    return cat < CATEGORIES ? table_of(c, cat) : 0u;
}

u32 registry() { return entry::commander_registry; }

void ctor(CpuContext& ctx, u32 c, u32 team_code, u32 id) {
    gcall<entry::object_base_ctor>(ctx, c, id);
    set(c, oroot::vtable, u32{entry::commander_vtable});
    set(c, team, team_code);
    for (u32 i = 0; i < CATEGORIES; ++i) gcall<entry::commander_tables_init>(ctx, table_of(c, i), 2u);
    set(c, main_target, OBJECT_ID_NONE);
    set(c, main_holder, 0u);
    set(c, main_state, 0u);
    gcall<entry::commander_tables_init>(ctx, c + targets, 2u);
    set(c, oroot::type_id, TYPE_ID);
    set(c, main_chance, entry::logic_cvar_a.get());
    gcall<entry::objmgr_idset_erase>(ctx, c);
    gcall<entry::object_set_enabled>(ctx, c, 1u);
    gcall<entry::commander_registry_insert>(ctx, registry(), c);
}

// Every record of the table unlinked and deleted; the walk runs with the counter at 0, so each
// node goes at once (the iterator has moved past it).
void delete_records(CpuContext& ctx, u32 table) {
    GuestFrame frame(ctx, iditer::size);
    const u32 it = frame.at(0);
    set(it, iditer::table, table);
    set(it, iditer::bucket, 0u);
    set(it, iditer::node, 0u);
    gcall<entry::id_table_iter_next_any>(ctx, it);
    while (const u32 node = get(it, iditer::node)) {
        const u32 rec = get(node, idnode::item);
        gcall<entry::id_table_iter_next_any>(ctx, it);
        gcall<entry::id_record_remove>(ctx, table, rec);
        gcall<entry::cxx_operator_delete>(ctx, rec);
    }
}

void release_table(CpuContext& ctx, u32 table) {
    gcall<entry::commander_tables_clear>(ctx, table);
    if (const u32 b = get(table, idtab::buckets)) gcall<entry::cxx_operator_delete_array>(ctx, b);
}

void dtor(CpuContext& ctx, u32 c) {
    // Removing with the counters at 0 would unlink nodes under an open walk.
    for (u32 i = 0; i <= CATEGORIES; ++i)
        if (get(i < CATEGORIES ? table_of(c, i) : c + targets, idtab::walks) != 0)
            runtime_fatal("team commander %08X: destroyed while a walk of its tables is open", c);  // guard: link
    set(c, oroot::vtable, u32{entry::commander_vtable});
    for (u32 i = 0; i < CATEGORIES; ++i) delete_records(ctx, table_of(c, i));
    delete_records(ctx, c + targets);
    gcall<entry::commander_registry_remove>(ctx, registry(), c);
    release_table(ctx, c + targets);
    for (u32 i = CATEGORIES; i-- > 0;) release_table(ctx, table_of(c, i));
    gcall<entry::object_dtor>(ctx, c);
}

u32 handle_message(CpuContext& ctx, u32 c, u32 m) {
    switch (get(m, netmsg::kind)) {
    case MSG_COMMAND:
        if (netmsg::payload_holds(m, COMMAND_BYTES)) gcall<entry::state17_dispatch>(ctx, c, get(m, netmsg::payload));
        return 1;
    case MSG_ORDER_FROM_MEMBER:
        if (netmsg::payload_holds(m, 4))
            if (const u32 r = commander_member_of(ctx, c, get(m, netmsg::id)))
                commander_post_order(ctx, c, r, ORDER_FROM_MESSAGE, rd32(get(m, netmsg::payload)), 0u);
        return 1;
    default: return gcall<entry::object_handle_base_message>(ctx, c, m);
    }
}
}  // namespace

u32 commander_member_of(CpuContext& ctx, u32 c, u32 id) {
    using C = commander_find_member_cases_label;
    using L = commander_find_member_label;
    for (u32 i = 0; i < WALK_CASES; ++i) {
        const u32 to = rd32(entry::commander_member_cases + 4 * i);
        u32 table = 0;
        switch (to) {
        case (u32)L::at_08A1BAA4: table = table_of(c, 0); break;
        case (u32)C::at_08A1BAE8: table = table_of(c, 1); break;
        case (u32)C::at_08A1BAF0: table = table_of(c, 2); break;
        case (u32)C::at_08A1BAF8: table = table_of(c, 3); break;
        case (u32)C::at_08A1BB00: table = table_of(c, 4); break;
        case (u32)C::at_08A1BB08: table = table_of(c, 5); break;
        case (u32)L::at_08A1BABC: continue;  // the step to the next index
        default:
            // Any other word is code of its own, entered with the lookup's arguments.
            gcall_addr(ctx, to, c, id, 0u);
            continue;
        }
        if (const u32 r = id_record_lookup(table, id)) return r;
    }
    return 0;
}

void commander_post_order(CpuContext& ctx, u32 c, u32 rec, u32 code, u32 target, u32 third) {
    set(rec, cmember::order_code, code);
    set(rec, cmember::order_target, target);
    set(rec, cmember::order_third, third);
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)MSG_ORDER, ORDER_BYTES, 0u, 0u);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    set(p, corder::code, code);
    set(p, corder::target, target);
    set(p, corder::third, third);
    set(m, netmsg::route, get(rec, cmember::id));
    set(m, netmsg::id, get(c, oroot::id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 = storage of 248 bytes, a1 = team code, a2 = object id (999 asks for a new one). The level start makes the
// two commanders through it.
GUEST_FUNCTION(member_list_ctor, 0x08A19A7C) { ctor(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 commander: the complete destructor and the deleting one. The continuation labels resume
// the teardown from blocks whose registers are not described: entering there is fatal.
GUEST_REGION(commander_dtor, 0x08A19B60, 0x08A19F38, 0x08A19BC8, 0x08A19BEC, 0x08A19C0C, 0x08A19C2C, 0x08A19C4C, 0x08A19C68, 0x08A19C90, 0x08A19CB0, 0x08A19CC4, 0x08A19CD8, 0x08A19CEC, 0x08A19D00, 0x08A19D14, 0x08A19D28, 0x08A19FA0, 0x08A19FC4, 0x08A19FE4, 0x08A1A004, 0x08A1A024, 0x08A1A040, 0x08A1A068, 0x08A1A088, 0x08A1A09C, 0x08A1A0B0, 0x08A1A0C4, 0x08A1A0D8, 0x08A1A0EC, 0x08A1A100) {
    using L = commander_dtor_label;
    switch (const L at = GUEST_LABEL(commander_dtor)) {
    case L::at_08A19B60: dtor(ctx, ctx.a0()); break;
    case L::at_08A19F38: {
        const u32 c = ctx.a0();
        dtor(ctx, c);
        gcall<entry::cxx_operator_delete>(ctx, c);
        break;
    }
    default: label_fatal(ctx, at);
    }
}

// a0 commander, a1 message: v0 = 1 for its own two kinds, else the object base's answer.
GUEST_REGION(commander_handle_message, 0x08A1A318, 0x08A1A350) {
    using L = commander_handle_message_label;
    switch (const L at = GUEST_LABEL(commander_handle_message)) {
    case L::at_08A1A318: ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A1A350: label_fatal(ctx, at);  // after the base handler: its registers are not described
    }
}

// a0 commander, a1 member id, a2 name hash or 0: v0 = the member's record or 0.
GUEST_REGION(commander_find_member, 0x08A1BA58, 0x08A1BAA4, 0x08A1BAA8, 0x08A1BABC, 0x08A1BACC) {
    using L = commander_find_member_label;
    switch (const L at = GUEST_LABEL(commander_find_member)) {
    case L::at_08A1BA58: {
        const u32 c = ctx.a0(), id = ctx.a1(), h = ctx.a2();
        if (h != 0) {
            const u32 table = table_for_hash(c, h);
            ctx.v0() = table != 0 ? id_record_lookup(table, id) : 0u;
        } else {
            ctx.v0() = commander_member_of(ctx, c, id);
        }
        break;
    }
    case L::at_08A1BACC: ctx.v0() = ctx.v1(); break;  // the shared return: the result is in v1
    case L::at_08A1BAA4:  // inside the walk: its registers are not described
    case L::at_08A1BAA8:
    case L::at_08A1BABC:
        label_fatal(ctx, at);
    }
}

// The lookup's case stubs; the hash branch is a way in of its own (a0 commander, a1 id, a2 hash).
GUEST_REGION(commander_find_member_cases, 0x08A1BAE8, 0x08A1BAF0, 0x08A1BAF8, 0x08A1BB00, 0x08A1BB08, 0x08A1BB10) {
    using L = commander_find_member_cases_label;
    switch (const L at = GUEST_LABEL(commander_find_member_cases)) {
    case L::at_08A1BB10: {
        const u32 table = table_for_hash(ctx.a0(), ctx.a2());
        ctx.v0() = table != 0 ? id_record_lookup(table, ctx.a1()) : 0u;
        break;
    }
    default: label_fatal(ctx, at);  // the walk's cases: the commander's register is not described
    }
}

// a0 commander, a1 id: v0 = the address of the main-target words when the main target is that id.
GUEST_FUNCTION(commander_main_target_if, 0x08A1BEA4) {
    const u32 c = ctx.a0();
    ctx.v0() = get(c, main_target) == ctx.a1() ? c + main_target.offset : 0u;
}

// a0 commander, a1 target id: v0 = its record or 0.
GUEST_FUNCTION(commander_find_target, 0x08A1C004) { ctx.v0() = id_record_lookup(ctx.a0() + targets, ctx.a1()); }

// a0 commander, a1 member record, a2 the order's three words.
GUEST_FUNCTION(commander_order_member, 0x08A1D5DC) {
    const u32 o = ctx.a2();
    commander_post_order(ctx, ctx.a0(), ctx.a1(), get(o, corder::code), get(o, corder::target), get(o, corder::third));
}

// a0 commander, a1 category index: v0 = that category's table, 0 for 6 and above. The cases are
// reached through the image's table; entered from outside they take the commander from a2.
GUEST_REGION(commander_table_at, 0x08A1C05C, 0x08A1C084, 0x08A1C08C, 0x08A1C094, 0x08A1C09C, 0x08A1C0A4, 0x08A1C0AC, 0x08A1C0B4, 0x08A1C0BC) {
    using L = commander_table_at_label;
    const auto result = [](L to, u32 c) -> u32 {
        switch (to) {
        case L::at_08A1C084: return table_of(c, 0);
        case L::at_08A1C08C: return table_of(c, 1);
        case L::at_08A1C094: return table_of(c, 2);
        case L::at_08A1C09C: return table_of(c, 3);
        case L::at_08A1C0A4: return table_of(c, 4);
        case L::at_08A1C0AC: return table_of(c, 5);
        default: return 0;
        }
    };
    switch (const L at = GUEST_LABEL(commander_table_at)) {
    case L::at_08A1C05C: {
        const u32 c = ctx.a0(), i = ctx.a1();
        if (i >= TABLE_CASES) {
            ctx.v0() = 0;
            break;
        }
        const L to = GUEST_LABEL_AT(commander_table_at, entry::commander_table_cases, i);
        if (to == L::at_08A1C05C) label_fatal(ctx, to);  // the entry is no case
        ctx.v0() = result(to, c);
        break;
    }
    default: ctx.v0() = result(at, ctx.a2()); break;
    }
}

// a0 commander, a1 name hash: v0 = the category table for it, or 0.
GUEST_REGION(commander_table_for_hash, 0x08A1C0C4, 0x08A1C110, 0x08A1C118, 0x08A1C154) {
    using L = commander_table_for_hash_label;
    switch (const L at = GUEST_LABEL(commander_table_for_hash)) {
    case L::at_08A1C0C4: ctx.v0() = table_for_hash(ctx.a0(), ctx.a1()); break;
    case L::at_08A1C110:  // inside the hash comparisons: their registers are not described
    case L::at_08A1C118:
    case L::at_08A1C154:
        label_fatal(ctx, at);
    }
}

// The file's colours and the commanders' registry of four buckets; destroying frees its nodes and
// bucket array.
GUEST_STATIC_INIT(commander_static_init, 0x08A1D710, 0x08A1D8C8, 0x08A1D8E8, 0x08A1D854, 0x08A1D88C) {
    const u32 t = registry();
    if (construct) {
        const float k = entry::commander_colour_scale.get();
        const float colours[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
        for (u32 c = 0; c < 3; ++c)
            for (u32 j = 0; j < 4; ++j) wrf(entry::commander_colours + 16 * c + 4 * j, colours[c][j] * k);
        gcall<entry::commander_tables_init>(ctx, t, 2u);
        return;
    }
    if (get(t, idtab::buckets) == 0) return;
    id_table_destroy(ctx, t);
}

// ---- Members and targets -------------------------------------------------------------------------
namespace {
constexpr u32 NAME_HASH = 256;  // a member object's class-name hash
constexpr u32 TARGET_TEAM_NONE = 2;
constexpr u32 TARGET_KIND_NEW = 5, TARGET_KIND_OWN_SIDE = 4;

u32 new_record(CpuContext& ctx, u32 w0, u32 w1, u32 w2, u32 w3, u32 w4) {
    const u32 r = gcall<entry::cxx_operator_new>(ctx, cmember::SIZE);
    if (r == 0) return 0;
    const u32 w[5] = {w0, w1, w2, w3, w4};
    for (u32 i = 0; i < 5; ++i) wr32(r + 4 * i, w[i]);
    return r;
}

// A record for the member, filed in its category's table unless its hash names none or a record
// of its id is filed there already; the caller gets it either way.
u32 add_member(CpuContext& ctx, u32 c, u32 member) {
    const u32 r = new_record(ctx, OBJECT_ID_NONE, cmember::UNFILED, 0u, OBJECT_ID_NONE, 0u);
    if (r == 0) return 0;
    set(r, cmember::id, root_id(member, Flavour::id_vbase));
    const u32 cat = category_of_hash(rd32(member + NAME_HASH));
    if (cat == cmember::UNFILED) return r;
    set(r, cmember::category, cat);
    id_record_add(ctx, table_of(c, cat), r);
    return r;
}

u32 add_target(CpuContext& ctx, u32 c, u32 obj) {
    const u32 t = new_record(ctx, OBJECT_ID_NONE, TARGET_TEAM_NONE, TARGET_KIND_NEW, 0u, 0u);
    if (t == 0) return 0;
    set(t, ctarget::kind, get(obj, target_object::kind));
    set(t, ctarget::team, get(obj, target_object::team));
    set(t, ctarget::id, get(obj, oroot::id));
    id_record_add(ctx, c + targets, t);
    return t;
}

bool target_eligible(u32 c, u32 t) {
    const u32 tt = get(t, ctarget::team), own = get(c, team);
    const bool side_ok = get(t, ctarget::kind) == TARGET_KIND_OWN_SIDE ? (tt == own || tt == TARGET_TEAM_NONE) : tt != own;
    return side_ok && get(t, ctarget::holder) == 0;
}

// A target record that no table holds (its id was filed already) has no owner once its
// assignment is done: it goes back to the heap.
void drop_if_unfiled(CpuContext& ctx, u32 c, u32 t) {
    if (id_record_lookup(c + targets, get(t, ctarget::id)) != t) gcall<entry::cxx_operator_delete>(ctx, t);
}
}  // namespace

// a0 commander, a1 member object: v0 = its new record.
GUEST_REGION(commander_add_member, 0x08A1B7E8, 0x08A1B89C, 0x08A1B8A0, 0x08A1B8BC, 0x08A1B8C0, 0x08A1B908, 0x08A1BA18) {
    using L = commander_add_member_label;
    switch (const L at = GUEST_LABEL(commander_add_member)) {
    case L::at_08A1B7E8: ctx.v0() = add_member(ctx, ctx.a0(), ctx.a1()); break;
    default: label_fatal(ctx, at);  // inside the hash comparisons: their registers are not described
    }
}

// a0 commander, a1 address of the word holding the record, a2 name hash.
GUEST_FUNCTION(commander_remove_member, 0x08A1BE60) {
    const u32 c = ctx.a0(), word = ctx.a1();
    const u32 table = table_for_hash(c, ctx.a2());
    if (table == 0) return;
    const u32 r = rd32(word);
    id_record_drop(ctx, table, r);
    gcall<entry::cxx_operator_delete>(ctx, r);
    wr32(word, 0);
}

// a0 commander, a1 target object (a path set): v0 = its new record.
GUEST_REGION(commander_add_target, 0x08A1BEB8, 0x08A1BF80, 0x08A1BFC4) {
    using L = commander_add_target_label;
    switch (const L at = GUEST_LABEL(commander_add_target)) {
    case L::at_08A1BEB8: ctx.v0() = add_target(ctx, ctx.a0(), ctx.a1()); break;
    default: label_fatal(ctx, at);  // inside the filing: its registers are not described
    }
}

// a0 commander, a1 address of the word holding the record.
GUEST_FUNCTION(commander_remove_target, 0x08A1C024) {
    const u32 c = ctx.a0(), word = ctx.a1();
    const u32 t = rd32(word);
    id_record_drop(ctx, c + targets, t);
    gcall<entry::cxx_operator_delete>(ctx, t);
    wr32(word, 0);
}

// a0 commander, a1 target record: v0 = 1 when it may be given to a member now.
GUEST_REGION(commander_target_eligible, 0x08A1C448, 0x08A1C490) {
    using L = commander_target_eligible_label;
    switch (const L at = GUEST_LABEL(commander_target_eligible)) {
    case L::at_08A1C448: ctx.v0() = target_eligible(ctx.a0(), ctx.a1()) ? 1u : 0u; break;
    case L::at_08A1C490: label_fatal(ctx, at);  // the shared tail: its registers are not described
    }
}

// The new-target command's cases by target kind: s0 commander, a1 target object.
GUEST_REGION(commander_target_added_cases, 0x08A1AF44, 0x08A1AF64, 0x08A1AF84, 0x08A1AF94) {
    using L = commander_target_added_cases_label;
    switch (const L at = GUEST_LABEL(commander_target_added_cases)) {
    case L::at_08A1AF44:
    case L::at_08A1AF64:
    case L::at_08A1AF84: {
        const u32 c = ctx.r[R_S0];
        const u32 t = add_target(ctx, c, ctx.a1());
        if (t == 0) break;
        if (at == L::at_08A1AF44) gcall<entry::commander_assign_order2_a>(ctx, c, t);
        if (at == L::at_08A1AF64) gcall<entry::commander_assign_order2_b>(ctx, c, t);
        drop_if_unfiled(ctx, c, t);
        break;
    }
    case L::at_08A1AF94: label_fatal(ctx, at);  // a step of the command's table search
    }
}

// ---- Order choice --------------------------------------------------------------------------------
namespace {
constexpr u32 ORDER_NONE = 1, ORDER_TARGET = 2, ORDER_HOLDER = 3, ORDER_MAIN = 7, ORDER_OWN_SIDE = 8;
constexpr u32 KIND_A = 1, KIND_B = 2, KIND_OWN_SIDE = 4;
constexpr u32 ORDER_CASES = 8;
constexpr u32 HOLDER_WORD = 44;  // the main-target object's word naming its holder
constexpr i32 GAME_TYPE_NO_TARGET_OFFERS = 1;

// A random fraction from one step of the generator at `state`.
float roll(u32 state) {
    return u32_to_f32(game_rng_draw(state)) * entry::commander_roll_k1.get() * entry::commander_roll_k2.get();
}

bool qualifies(u32 c, u32 t, u32 kind) { return get(t, ctarget::kind) == kind && target_eligible(c, t); }

bool has_free_target(CpuContext& ctx, u32 c, u32 kind) {
    RecordWalk walk(ctx, c + targets);
    return walk.find([&](u32 t) { return qualifies(c, t, kind); }) != 0;
}

u32 pick_target(CpuContext& ctx, u32 c, u32 kind) {
    RecordWalk walk(ctx, c + targets);
    u32 n = 0;
    walk.find([&](u32 t) {
        if (qualifies(c, t, kind)) ++n;
        return false;
    });
    if (n == 0) return 0;
    u32 k = game_rng_below(entry::rng_main, n);
    return walk.find([&](u32 t) { return qualifies(c, t, kind) && k-- == 0; });
}

void post(CpuContext& ctx, u32 c, u32 r, u32 code, u32 target) { commander_post_order(ctx, c, r, code, target, 0u); }
void post_none(CpuContext& ctx, u32 c, u32 r) { post(ctx, c, r, ORDER_NONE, OBJECT_ID_NONE); }

// The picked target gets the order and keeps the member's record as its holder.
void pick_and_post(CpuContext& ctx, u32 c, u32 r, u32 kind, u32 code) {
    const u32 t = pick_target(ctx, c, kind);
    if (t == 0) return post_none(ctx, c, r);
    post(ctx, c, r, code, get(t, ctarget::id));
    set(t, ctarget::holder, r);
}

// The main target held by another team: the order against its holder, on a second roll.
void holder_path(CpuContext& ctx, u32 c, u32 r) {
    const u32 o = gcall<entry::id_table_find_table_r>(ctx, u32{entry::type8018_objects_by_id}, get(c, main_target), 1u);
    if (o == 0) return post_none(ctx, c, r);
    const u32 h = rd32(o + HOLDER_WORD);
    const u32 u = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, h, 1u);
    if (u == 0) return post_none(ctx, c, r);
    const float p = gcall<entry::id_in_high_range>(ctx, u) != 0 ? gcall_f<entry::variant_tunable_i>(ctx) : gcall_f<entry::variant_tunable_j>(ctx);
    if (p >= roll(entry::rng_second)) post(ctx, c, r, ORDER_HOLDER, h);
    else post_none(ctx, c, r);
}

// True when the free main target was offered and taken.
bool main_target_offer(CpuContext& ctx, u32 c, u32 r) {
    if (get(c, main_target) == OBJECT_ID_NONE || get(c, main_state) != 0 || get(c, main_holder) != 0) return false;
    // The fraction is drawn before the chance is read.
    const float fraction = roll(entry::rng_main);
    if (!(get(c, main_chance) > fraction)) return false;
    post(ctx, c, r, ORDER_MAIN, get(c, main_target));
    return true;
}

void rolled_case(CpuContext& ctx, u32 c, u32 r) {
    if (get(c, main_target) != OBJECT_ID_NONE && get(c, main_state) == 2) return holder_path(ctx, c, r);
    const bool offers = entry::session_game_type.get() != GAME_TYPE_NO_TARGET_OFFERS;
    if (has_free_target(ctx, c, KIND_B) && offers && entry::logic_cvar_c.get() > roll(entry::rng_main))
        return pick_and_post(ctx, c, r, KIND_B, ORDER_TARGET);
    if (!has_free_target(ctx, c, KIND_A) || !offers) return post_none(ctx, c, r);
    if (entry::logic_cvar_b.get() > roll(entry::rng_main)) return pick_and_post(ctx, c, r, KIND_A, ORDER_TARGET);
    post_none(ctx, c, r);
}

void direct_case(CpuContext& ctx, u32 c, u32 r) {
    if (has_free_target(ctx, c, KIND_B)) return pick_and_post(ctx, c, r, KIND_B, ORDER_TARGET);
    if (has_free_target(ctx, c, KIND_A)) return pick_and_post(ctx, c, r, KIND_A, ORDER_TARGET);
    if (get(c, main_target) != OBJECT_ID_NONE && get(c, main_state) == 2) return holder_path(ctx, c, r);
    post_none(ctx, c, r);
}

void own_side_case(CpuContext& ctx, u32 c, u32 r) {
    if (!has_free_target(ctx, c, KIND_OWN_SIDE)) return post_none(ctx, c, r);
    if (entry::logic_cvar_d.get() > roll(entry::rng_main)) return pick_and_post(ctx, c, r, KIND_OWN_SIDE, ORDER_OWN_SIDE);
    post_none(ctx, c, r);
}
}  // namespace

// a0 commander, a1 member record: the member's next order, decided and posted.
GUEST_REGION(commander_issue_order, 0x08A1CDF4, 0x08A1CE38, 0x08A1D164, 0x08A1D22C, 0x08A1CFE8, 0x08A1D000, 0x08A1D004, 0x08A1D00C, 0x08A1D02C, 0x08A1D050, 0x08A1D074, 0x08A1D0C0) {
    using L = commander_issue_order_label;
    switch (const L at = GUEST_LABEL(commander_issue_order)) {
    case L::at_08A1CDF4: {
        const u32 c = ctx.a0(), r = ctx.a1();
        const u32 cat = get(r, cmember::category);
        if (cat >= ORDER_CASES) return post_none(ctx, c, r);
        const L to = GUEST_LABEL_AT(commander_issue_order, entry::commander_order_cases, cat);
        switch (to) {
        case L::at_08A1CE38:
            if (!main_target_offer(ctx, c, r)) rolled_case(ctx, c, r);
            break;
        case L::at_08A1D164:
            if (!main_target_offer(ctx, c, r)) direct_case(ctx, c, r);
            break;
        case L::at_08A1D22C:
            if (!main_target_offer(ctx, c, r)) own_side_case(ctx, c, r);
            break;
        case L::at_08A1CFE8: post_none(ctx, c, r); break;
        default: label_fatal(ctx, to);  // no decision starts there
        }
        break;
    }
    case L::at_08A1D00C: break;  // the return
    default: label_fatal(ctx, at);  // the cases and tails: the commander's and member's registers are not described
    }
}

// a0 commander, a1 receiver's id, a2 the order's three words: posted, no record touched.
GUEST_FUNCTION(commander_post_order_to, 0x08A1D684) {
    const u32 c = ctx.a0(), id = ctx.a1(), o = ctx.a2();
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)MSG_ORDER, ORDER_BYTES, 0u, 0u);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    for (u32 i = 0; i < 3; ++i) wr32(p + 4 * i, rd32(o + 4 * i));
    set(m, netmsg::route, id);
    set(m, netmsg::id, get(c, oroot::id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 commander, a1 target kind: v0 = 1 when a free eligible target of that kind is known.
GUEST_REGION(commander_has_free_target, 0x08A1C1C4, 0x08A1C2E0, 0x08A1C300, 0x08A1C308, 0x08A1C328, 0x08A1C3D4, 0x08A1C3F4, 0x08A1C3FC) {
    using L = commander_has_free_target_label;
    switch (const L at = GUEST_LABEL(commander_has_free_target)) {
    case L::at_08A1C1C4: ctx.v0() = has_free_target(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; break;
    default: label_fatal(ctx, at);  // inside the walk: its registers are not described
    }
}

// a0 commander, a1 target kind: v0 = one of the free eligible targets of that kind, or 0.
GUEST_REGION(commander_pick_target, 0x08A1C4A4, 0x08A1C510, 0x08A1C5B0, 0x08A1C5C4) {
    using L = commander_pick_target_label;
    switch (const L at = GUEST_LABEL(commander_pick_target)) {
    case L::at_08A1C4A4: ctx.v0() = pick_target(ctx, ctx.a0(), ctx.a1()); break;
    default: label_fatal(ctx, at);  // inside the walks: their registers are not described
    }
}

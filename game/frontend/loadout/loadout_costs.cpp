// What a loadout costs: the points of one item (of the variant the local profile's selector
// picks), of each of the working copy's ten items, of one value a slot offers and of a stored
// loadout's body, and the point pair the editor recounts as the working copy changes.
#include "game/frontend/appearance/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/frontend/loadout/loadout_commands.h"
#include "game/frontend/loadout/loadout_record.h"
#include "game/gameplay/entries.h"
#include "game/toolkit/case_table.h"
#include "game/toolkit/image_rules.h"
#include "game/weapons/entries.h"
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "runtime/core/log.h"

namespace {
constexpr u32 COST_PROPERTY = 0x002EAFCDu;

u32 item_cost(CpuContext& ctx, u32 key) { return gcall<entry::item_point_cost>(ctx, key); }

// Item n of a working entry, through the save flow's accessor for that item.
u32 entry_item(CpuContext& ctx, u32 e, u32 n) {
    const u32 s = entry::save_record;
    switch (n) {
    case 0: return gcall<entry::mode_entry_option_get_0>(ctx, s, e);
    case 1: return gcall<entry::mode_entry_option_get_1>(ctx, s, e);
    case 2: return gcall<entry::mode_entry_option_get_2>(ctx, s, e);
    case 3: return gcall<entry::mode_entry_option_get_3>(ctx, s, e);
    case 4: return gcall<entry::mode_entry_option_get_4>(ctx, s, e);
    case 5: return gcall<entry::mode_entry_option_get_5>(ctx, s, e);
    case 6: return gcall<entry::mode_entry_option_get_6>(ctx, s, e);
    case 7: return gcall<entry::mode_entry_option_get_7>(ctx, s, e);
    case 8: return gcall<entry::mode_entry_option_get_8>(ctx, s, e);
    default: return gcall<entry::mode_entry_option_get_9>(ctx, s, e);
    }
}

// Item n of a loadout body, through the save flow's accessor for that item.
u32 body_item(CpuContext& ctx, u32 body, u32 n) {
    const u32 s = entry::save_record;
    switch (n) {
    case 0: return gcall<entry::mode_option_get_0>(ctx, s, body);
    case 1: return gcall<entry::mode_option_get_1>(ctx, s, body);
    case 2: return gcall<entry::mode_option_get_2>(ctx, s, body);
    case 3: return gcall<entry::mode_option_get_3>(ctx, s, body);
    case 4: return gcall<entry::mode_option_get_4>(ctx, s, body);
    case 5: return gcall<entry::mode_option_get_5>(ctx, s, body);
    case 6: return gcall<entry::mode_option_get_6>(ctx, s, body);
    case 7: return gcall<entry::mode_option_get_7>(ctx, s, body);
    case 8: return gcall<entry::mode_option_get_8>(ctx, s, body);
    default: return gcall<entry::mode_option_get_9>(ctx, s, body);
    }
}

// ---- The cases the image's jump tables pick ---------------------------------------------
// Each cost routine picks a slot's case through a jump table of the image: a word per slot, each
// the label of a case inside the routine. We never run those labels; what each case does is read
// from the image's code there (image_case_calls traces the routine through its dispatch to that
// label): it reads one item of the working copy or of the body through the save flow's accessor
// for that item, or the key at the value's position in one value table, and prices it; or it
// prices nothing. A word the code there does not settle so can still be settled by where it
// points: the routine's case bodies do their work in address order (see BodyOrder below). A slot
// whose word settles neither way (no image, no table, a word that is no label inside the routine,
// code of another shape at a place the body order does not pin down) stops with the named fatal,
// the reason in the log: what the slot costs is the image's to say.
enum class CostKind : u8 { unsettled, zero, item, table };
struct CostCase {
    CostKind kind = CostKind::unsettled;
    u8 n = 0;  // the item read, or the value table's place among the ten
};
using Decide = CostCase (*)(const ImageCaseCalls&, std::string*);

// The case bodies of a cost routine in address order: the bodies whose start we know, with their
// place in that order (the first and the last among them), and what the body at each place does.
struct KnownBody {
    u32 label;
    u32 rank;
};
struct BodyOrder {
    std::vector<KnownBody> known;  // by address, which is also by place
    CostCase (*action)(u32 rank);
};

struct CostCases {
    CostCases(const char* r, const GuestEntry& fn, u32 t, Decide d, BodyOrder o)
        : name(r), routine(fn), table(t), decide(d), order(std::move(o)) {}
    const char* name;
    const GuestEntry& routine;
    u32 table;
    Decide decide;
    BodyOrder order;
    ImageCaseReading reading;  // the cases as read from the image's code: kind << 8 | n
};

CostCase unsettled(std::string* why, const std::string& what) { return *why = what, CostCase{}; }
bool every_way(const ImageCaseCalls& c, u32 callee) { return std::binary_search(c.every_way.begin(), c.every_way.end(), callee); }

// A case that calls nothing prices nothing only where every way from it hands back 0.
CostCase zero_case(const ImageCaseCalls& c, std::string* why) {
    if (!c.table_loads.empty()) return unsettled(why, "a table read at " + image_hex(c.table_loads.front().pc) + " and nothing priced");
    for (const ImageCaseReturn& r : c.returns)
        if (!r.v0_known || r.v0 != 0) return unsettled(why, "a way that returns no 0 at " + image_hex(r.pc) + " and prices nothing");
    return CostCase{CostKind::zero, 0};
}

// The calls a pricing case may make besides item_point_cost (none: a table case); every call
// has to be direct and one of them.
bool known_calls(const ImageCaseCalls& c, const u32* readers, u32 count, std::string* why) {
    for (const ImageCaseCall& k : c.calls) {
        if (k.target == 0) return *why = "a call through a register at " + image_hex(k.pc), false;
        if (k.target != entry::item_point_cost && std::find(readers, readers + count, k.target) == readers + count)
            return *why = "a call to " + image_hex(k.target) + " at " + image_hex(k.pc), false;
    }
    if (!every_way(c, entry::item_point_cost)) return *why = "a way that prices nothing", false;
    return true;
}

// An item case: every way reads the same one item through its accessor and prices it.
CostCase item_case(const ImageCaseCalls& c, const u32 (&readers)[loadout_entry::ITEMS], std::string* why) {
    if (c.calls.empty()) return zero_case(c, why);
    if (!known_calls(c, readers, loadout_entry::ITEMS, why)) return CostCase{};
    if (!c.table_loads.empty()) return unsettled(why, "a table read at " + image_hex(c.table_loads.front().pc));
    u32 item = loadout_entry::ITEMS;
    for (const ImageCaseCall& k : c.calls) {
        if (k.target == entry::item_point_cost) continue;
        const u32 n = (u32)(std::find(readers, readers + loadout_entry::ITEMS, k.target) - readers);
        if (item != loadout_entry::ITEMS && item != n) return unsettled(why, "two items read");
        item = n;
    }
    if (item == loadout_entry::ITEMS) return unsettled(why, "no item read");
    if (!every_way(c, readers[item])) return unsettled(why, "a way that reads no item");
    return CostCase{CostKind::item, (u8)item};
}

CostCase slot_item_case(const ImageCaseCalls& c, std::string* why) {
    const u32 readers[loadout_entry::ITEMS] = {entry::mode_entry_option_get_0, entry::mode_entry_option_get_1, entry::mode_entry_option_get_2,
                                              entry::mode_entry_option_get_3, entry::mode_entry_option_get_4, entry::mode_entry_option_get_5,
                                              entry::mode_entry_option_get_6, entry::mode_entry_option_get_7, entry::mode_entry_option_get_8,
                                              entry::mode_entry_option_get_9};
    return item_case(c, readers, why);
}
CostCase body_item_case(const ImageCaseCalls& c, std::string* why) {
    const u32 readers[loadout_entry::ITEMS] = {entry::mode_option_get_0, entry::mode_option_get_1, entry::mode_option_get_2,
                                              entry::mode_option_get_3, entry::mode_option_get_4, entry::mode_option_get_5,
                                              entry::mode_option_get_6, entry::mode_option_get_7, entry::mode_option_get_8,
                                              entry::mode_option_get_9};
    return item_case(c, readers, why);
}

// The ten value tables in the order of the value cost's cases: the nine slots' (slot 5 has none)
// and the one after them.
constexpr u32 LAST_TABLE = loadout_slot::PRICED - 1;
u32 value_table(u32 t) { return t == LAST_TABLE ? u32{entry::mode_default_option9} : loadout_slot::values(t); }

// A value case: every way reads a word of one of the value tables at an index and prices it.
CostCase value_case(const ImageCaseCalls& c, std::string* why) {
    if (c.calls.empty()) return zero_case(c, why);
    if (!known_calls(c, nullptr, 0, why)) return CostCase{};
    u32 table = 0;
    for (const ImageCaseTableLoad& l : c.table_loads) {
        if (l.size != 4) return unsettled(why, "a part of a word read at " + image_hex(l.pc));
        if (table != 0 && table != l.table) return unsettled(why, "two tables read");
        table = l.table;
    }
    if (table == 0) return unsettled(why, "no table read");
    for (u32 t = 0; t < loadout_slot::PRICED; ++t)
        if (value_table(t) != 0 && value_table(t) == table) return CostCase{CostKind::table, (u8)t};
    return unsettled(why, "the table at " + image_hex(table) + " is no value table");
}

// What the bodies do by their place: the slot cost's ten read items 0 to 9; the value cost's ten
// read value tables 0 to 9 but for the sixth, which prices nothing (slot 5 offers no values); the
// body cost's first ten read items 0 to 9 and its eleventh prices nothing.
CostCase item_at(u32 rank) { return CostCase{CostKind::item, (u8)rank}; }
CostCase value_at(u32 rank) { return rank == 5 ? CostCase{CostKind::zero, 0} : CostCase{CostKind::table, (u8)rank}; }
CostCase body_at(u32 rank) { return rank == loadout_entry::ITEMS ? CostCase{CostKind::zero, 0} : CostCase{CostKind::item, (u8)rank}; }

using SlotL = loadout_slot_cost_label;
using ValueL = loadout_value_cost_label;
using BodyL = loadout_body_item_cost_label;
CostCases g_slot_cases{"loadout_slot_cost", entry::loadout_slot_cost, entry::loadout_slot_cost_cases, slot_item_case,
                       {{{(u32)SlotL::at_08AF065C, 0}, {(u32)SlotL::at_08AF06FC, 9}}, item_at}};
CostCases g_value_cases{"loadout_value_cost", entry::loadout_value_cost, entry::loadout_value_cost_cases, value_case,
                        {{{(u32)ValueL::at_08AF07B0, 0}, {(u32)ValueL::at_08AF07F0, 5}, {(u32)ValueL::at_08AF0828, 9}}, value_at}};
CostCases g_body_cases{"loadout_body_item_cost", entry::loadout_body_item_cost, entry::loadout_body_item_cost_cases, body_item_case,
                       {{{(u32)BodyL::at_08AF0894, 0}, {(u32)BodyL::at_08AF096C, 10}}, body_at}};

// The case of word `slot` by the place its label takes among the bodies: a known body's own place;
// a label between two known bodies takes its place among the table's distinct words there, where
// they are exactly as many as the bodies between those two (then each of those bodies is one of
// them). Anywhere else the order does not say: unsettled.
CostCase ordered_case(const CostCases& t, u32 slot) {
    const ImageCaseTableWords& w = t.reading.words;
    if (!w.accepted || !w.readable || slot >= w.words.size()) return CostCase{};
    const u32 word = w.words[slot];
    const std::vector<KnownBody>& known = t.order.known;
    for (const KnownBody& k : known)
        if (k.label == word) return t.order.action(k.rank);
    for (std::size_t i = 0; i + 1 < known.size(); ++i) {
        const KnownBody &lo = known[i], &hi = known[i + 1];
        if (word <= lo.label || word >= hi.label) continue;
        std::vector<u32> between;
        for (const u32 x : w.words)
            if (x > lo.label && x < hi.label) between.push_back(x);
        std::sort(between.begin(), between.end());
        between.erase(std::unique(between.begin(), between.end()), between.end());
        if (between.size() != hi.rank - lo.rank - 1) return CostCase{};
        const u32 at = (u32)(std::find(between.begin(), between.end(), word) - between.begin());
        return t.order.action(lo.rank + 1 + at);
    }
    return CostCase{};
}

// The case of `slot` (below ten), as the image's table settles it.
CostCase case_of(CostCases& t, u32 slot) {
    t.reading.update_labels(image_entry_of(t.routine), t.table, loadout_slot::PRICED, [&t](u32 fn, u32 end, u32 label, u32* value, std::string* why) {
        ImageCaseCalls calls;
        if (!image_case_calls(fn, end, t.table, label, &calls, why)) return false;
        const CostCase c = t.decide(calls, why);
        *value = (u32)c.kind << 8 | c.n;
        return c.kind != CostKind::unsettled;
    });
    if (t.reading.settled(slot)) return CostCase{(CostKind)(t.reading.values[slot] >> 8), (u8)(t.reading.values[slot] & 0xFFu)};
    const CostCase by_place = ordered_case(t, slot);
    if (by_place.kind != CostKind::unsettled) return by_place;
    log_printf("%s: the case of slot %u is not read from the image's code: %s", t.name, slot, t.reading.reasons[slot].c_str());
    guest_case_fatal(t.table, slot, t.name);
}

// The cost of item slot `slot` of the current record's working copy.
u32 slot_cost(CpuContext& ctx, u32 slot) {
    const u32 w = get(gcall<entry::loadout_record_current>(ctx), loadout_edit::working);
    if (w == 0 || slot >= loadout_slot::PRICED) return 0;
    const CostCase c = case_of(g_slot_cases, slot);
    return c.kind == CostKind::item ? item_cost(ctx, entry_item(ctx, w, c.n)) : 0u;
}

// Value `value` of value table t: within the count of the slot whose table it is, so no read
// leaves that table; the last table, which no slot descriptor counts, at any position, as the
// image reads it.
u32 table_key(u32 t, u32 value) { return t == LAST_TABLE ? rd32(value_table(t) + 4 * value) : loadout_slot::value_at(t, value); }

// The cost of value `value` of `slot` for `player`'s selected stored loadout; a key of 0 (a
// position at or past a slot's count) costs nothing.
u32 value_cost(CpuContext& ctx, u32 player, u32 slot, u32 value) {
    const u32 s = gcall<entry::loadout_selection_get>(ctx);
    if (gcall<entry::mode_table_entry_get>(ctx, entry::save_record, player, s) == 0) return 0;
    if (slot >= loadout_slot::PRICED) return 0;
    const CostCase c = case_of(g_value_cases, slot);
    if (c.kind != CostKind::table) return 0;
    const u32 key = table_key(c.n, value);
    return key == 0 ? 0u : item_cost(ctx, key);
}

u32 body_item_cost(CpuContext& ctx, u32 body, u32 slot) {
    if (body == 0 || slot >= loadout_slot::PRICED) return 0;
    const CostCase c = case_of(g_body_cases, slot);
    return c.kind == CostKind::item ? item_cost(ctx, body_item(ctx, body, c.n)) : 0u;
}
}  // namespace

// a0 point pair: both halves start again at 100; v0 100.
GUEST_FUNCTION(loadout_points_reset, 0x08AF0588) {
    const u32 p = ctx.a0();
    set(p, loadout_points::total, loadout_points::START);
    set(p, loadout_points::remaining, loadout_points::START);
    ctx.v0() = (u32)loadout_points::START;
}

// a0 point pair: what is left is the budget less the ten item slots' costs.
GUEST_FUNCTION(loadout_points_recount, 0x08AF0598) {
    const u32 p = ctx.a0();
    i32 left = get(p, loadout_points::total);
    set(p, loadout_points::remaining, left);
    for (u32 slot = 0; slot < loadout_slot::PRICED; ++slot) {
        // The slot's cost, then the remaining points it comes off.
        const u32 cost = gcall<entry::loadout_slot_cost>(ctx, 0u, slot);
        left = guest_add_i32(get(p, loadout_points::remaining), -(i32)cost);
        set(p, loadout_points::remaining, left);
    }
}

// a0 not read, a1 slot 0 to 9; v0 the cost of that item of the current working copy.
GUEST_REGION(loadout_slot_cost, 0x08AF05F0, 0x08AF0638, 0x08AF0644, 0x08AF065C, 0x08AF06FC) {
    using L = loadout_slot_cost_label;
    switch (const L at = GUEST_LABEL(loadout_slot_cost)) {
    case L::at_08AF05F0:
        ctx.v0() = slot_cost(ctx, ctx.a1());
        break;
    case L::at_08AF0638:  // nothing says what the registers hold at these labels and bodies
    case L::at_08AF0644:
    case L::at_08AF065C:
    case L::at_08AF06FC:
        label_fatal(ctx, at);
    }
}

// a0 not read, a1 player entry index, a2 slot, a3 value position; v0 that value's cost.
GUEST_REGION(loadout_value_cost, 0x08AF0710, 0x08AF0780, 0x08AF078C, 0x08AF0798, 0x08AF07B0, 0x08AF07F0, 0x08AF0828) {
    using L = loadout_value_cost_label;
    switch (const L at = GUEST_LABEL(loadout_value_cost)) {
    case L::at_08AF0710:
        ctx.v0() = value_cost(ctx, ctx.a1(), ctx.a2(), ctx.a3());
        break;
    case L::at_08AF07F0:  // the body of the slot without values: its cost is 0
        ctx.v0() = 0;
        break;
    case L::at_08AF0780:  // nothing says what the registers hold at these labels and bodies
    case L::at_08AF078C:
    case L::at_08AF0798:
    case L::at_08AF07B0:
    case L::at_08AF0828:
        label_fatal(ctx, at);
    }
}

// a0 loadout body, a1 slot 0 to 9; v0 the cost of that item of the body.
GUEST_REGION(loadout_body_item_cost, 0x08AF0838, 0x08AF0870, 0x08AF0880, 0x08AF0888, 0x08AF0894, 0x08AF096C) {
    using L = loadout_body_item_cost_label;
    switch (const L at = GUEST_LABEL(loadout_body_item_cost)) {
    case L::at_08AF0838:
        ctx.v0() = body_item_cost(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AF096C:  // the body that prices nothing: its cost is 0
        ctx.v0() = 0;
        break;
    case L::at_08AF0870:  // nothing says what the registers hold at these labels and bodies
    case L::at_08AF0880:
    case L::at_08AF0888:
    case L::at_08AF0894:
        label_fatal(ctx, at);
    }
}

// a0 loadout body (0: none); v0 the sum of its ten items' costs.
GUEST_FUNCTION(mode_option_set_total, 0x08AF0974) {
    const u32 body = ctx.a0();
    i32 total = 0;
    if (body != 0)
        for (u32 slot = 0; slot < loadout_slot::PRICED; ++slot)
            total = guest_add_i32(total, (i32)gcall<entry::loadout_body_item_cost>(ctx, body, slot));
    ctx.v0() = (u32)total;
}

// a0 item key; v0 the cost of the variant the local profile's selector picks (0 when that
// variant has no definition or the definition no cost).
GUEST_FUNCTION(item_point_cost, 0x08AF09D0) {
    const u32 key = ctx.a0();
    const u32 profile = gcall<entry::local_profile_current>(ctx);
    const u32 selector = gcall<entry::local_profile_selector_get>(ctx, profile);
    const u32 variant = gcall<entry::kind_variant_for_team>(ctx, key, selector);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::registry_find>(ctx, loadout::ITEM_DEFINITION_KEY, variant, frame.at(0));
    ctx.v0() = gcall<entry::param_get_word>(ctx, rd32(frame.at(0)), COST_PROPERTY, 0u);
}

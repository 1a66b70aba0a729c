// Shared bodies of the toolkit: static-initialiser wrappers, the placeholder report and the
// report of an image constant read before its value is known.
#include "game/toolkit/entry.h"
#include "game/toolkit/call.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/case_table.h"
#include "game/toolkit/fallback.h"
#include "game/toolkit/guest_global.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include "runtime/core/dispatch_bind.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/log.h"
#include "runtime/kernel/kernel.h"
#include <vector>

namespace {
struct UnknownStandIn {
    GuestFn original, fn;
};
std::vector<UnknownStandIn> g_unknown_stand_ins;  // tests only; a handful at a time

// The static initialiser whose routine is `routine` (its row of guest_static_inits), or the count.
u32 static_index(GuestFn routine) {
    for (u32 i = 0; i < guest_static_init_count; ++i)
        if (guest_static_inits[i].routine == routine) return i;
    return guest_static_init_count;
}
}  // namespace

void guest_static_wrapper(CpuContext& ctx, GuestFn routine, u32 construct) {
    ctx.a0() = construct;
    ctx.a1() = GUEST_STATICS_PRIORITY;
    // An initialiser that gives way runs the image's routine at its entry, where the give-way step
    // put the override; our body, which notes each run, does not run then, so the note is made here.
    const u32 i = static_index(routine);
    if (i < guest_static_init_count && dispatch_overridden(guest_static_inits[i].routine_addr)) {
        guest_static_init_ran(routine, construct == 1u);
        call_addr(ctx, guest_static_inits[i].routine_addr & GUEST_ADDR_MASK);
        return;
    }
    routine(ctx, 0);
}

void guest_placeholder_reached(CpuContext& ctx, u32 index) {
    if (index < guest_placeholder_count) {
        GuestPlaceholder& p = guest_placeholders[index];
        if (p.stand_in) {
            p.stand_in(ctx, p.addr);
            return;
        }
        const char* why = game_fallback_reason(p.name, true);
        if (!p.harmless) {
            // Its answer would be read, or something a player or a peer sees would be lost.
            if (why)
                // guard: row
                runtime_fatal("placeholder: %s is not built yet, and a run cannot go past it (%s)", p.name, why);
            runtime_fatal("placeholder: %s is not built yet, and a run cannot go past it", p.name);  // guard: row
        }
        if (!p.said) {
            if (why)
                log_printf("placeholder: %s is not built yet (%s; its 0 is harmless: %s)", p.name, why, p.harmless);
            else
                log_printf("placeholder: %s is not built yet (its 0 is harmless: %s)", p.name, p.harmless);
        }
        p.said = true;
    }
    // Both result registers: a placeholder may stand for a routine that answers in f0.
    ctx.v0() = 0;
    ctx.setf(0, 0.0f);
}

void guest_constant_unknown(const char* name) {
    // Where the image's rules ran, the fatal says why they found nothing, and why the image's own
    // code does not run in place of the routine that reads it.
    const char* why = image_constant_reason(name);
    const char* ours = game_fallback_reason(name, false);
    if (why && ours)
        // guard: row
        runtime_fatal("constant: %s is read, but its value in the game image is not known yet (%s; %s)", name, why, ours);
    if (why || ours)
        // guard: row
        runtime_fatal("constant: %s is read, but its value in the game image is not known yet (%s)", name, why ? why : ours);
    runtime_fatal("constant: %s is read, but its value in the game image is not known yet", name);  // guard: row
}

const char* guest_data_row_at(u32 addr) {
    const GuestDataRow* end = guest_data_rows + guest_data_row_count;
    const GuestDataRow* it = std::lower_bound(guest_data_rows, end, addr, [](const GuestDataRow& r, u32 a) { return r.addr < a; });
    if (it != end && it->addr == addr) return it->name;
    for (u32 i = image_data_first; i < image_global_rule_count; ++i)
        if (addr != 0 && guest_global_addresses[image_global_rules[i].index] == addr) return image_global_rules[i].name;
    return nullptr;
}

void guest_virtual_slot_empty(u32 obj, u32 table, u32 offset) {
    if (const char* name = guest_data_row_at(table))
        runtime_fatal("virtual call: slot 0x%X of %s (0x%08X), the class table of the object at 0x%08X, holds 0", offset, name,
                      table, obj);
    runtime_fatal("virtual call: slot 0x%X of the class table at 0x%08X, the object at 0x%08X's, holds 0", offset, table, obj);
}

bool guest_table_bounds_checked = false;

void guest_table_bounds_check(bool on) { __atomic_store_n(&guest_table_bounds_checked, on, __ATOMIC_RELAXED); }

void guest_virtual_slot_bounds(u32 obj, u32 table, u32 offset) {
    // The last row that starts (its words before the address point included) at or below the
    // table; rows never overlap, so it is the only one that can hold it.
    const GuestClassTableRow* end = guest_class_table_rows + guest_class_table_row_count;
    const GuestClassTableRow* it = std::upper_bound(guest_class_table_rows, end, table,
                                                    [](u32 a, const GuestClassTableRow& r) { return a < r.addr - r.before; });
    if (it == guest_class_table_rows) return;
    --it;
    const i64 first = (i64)it->addr - it->before, past = (i64)it->addr + it->size;
    if ((i64)table >= past) return;
    const i64 at = (i64)table + (i32)offset;
    if (at >= first && at + 4 <= past) return;
    if (table == it->addr)
        // guard: bound
        runtime_fatal("virtual call: slot 0x%X of %s (0x%08X), the class table of the object at 0x%08X, lies outside the table's "
                      "%u bytes",
                      offset, it->name, table, obj, it->size);
    // guard: bound
    runtime_fatal("virtual call: slot 0x%X of the class table at 0x%08X (%+d bytes from %s), the object at 0x%08X's, lies "
                  "outside %s's %u bytes",
                  offset, table, (int)((i64)table - it->addr), it->name, obj, it->name, it->size);
}

void image_data_unknown(u32 index) {
    // The rows of the image's data follow the globals in the rule table, by their index.
    const char* name = index < image_global_rule_count ? image_global_rules[index].name : "?";
    const char* why = image_data_reason(index);
    const char* ours = game_fallback_reason(name, false);
    if (why && ours)
        // guard: row
        runtime_fatal("image data: %s is used, but where the game image keeps it is not known (%s; %s)", name, why, ours);
    if (why || ours)
        // guard: row
        runtime_fatal("image data: %s is used, but where the game image keeps it is not known (%s)", name, why ? why : ours);
    runtime_fatal("image data: %s is used, but where the game image keeps it is not known", name);  // guard: row
}

bool guest_placeholder_stand_in(const char* name, GuestFn fn) {
    for (u32 i = 0; i < guest_placeholder_count; ++i) {
        if (std::strcmp(guest_placeholders[i].name, name) == 0) {
            guest_placeholders[i].stand_in = fn;
            return true;
        }
    }
    return false;
}

void guest_unknown_entry_stand_in(GuestFn original, GuestFn fn) {
    for (auto it = g_unknown_stand_ins.begin(); it != g_unknown_stand_ins.end(); ++it) {
        if (it->original == original) {
            g_unknown_stand_ins.erase(it);
            break;
        }
    }
    if (fn) g_unknown_stand_ins.push_back({original, fn});
}

void guest_unknown_entry_stand_ins_clear() { g_unknown_stand_ins.clear(); }

void guest_reach_unknown_entry(CpuContext& ctx, GuestFn original) {
    for (const UnknownStandIn& s : g_unknown_stand_ins) {
        if (s.original == original) {
            s.fn(ctx, 0);
            return;
        }
    }
    original(ctx, 0);
}

namespace {
std::vector<ImageSlotState> g_image_slot_states;

bool image_code_address(u32 at) {
    return at >= IMAGE_BASE && at < IMAGE_END && (at & 3u) == 0 && !(at >= STUB_AREA_START && at < STUB_AREA_END);
}
}  // namespace

u32 game_image_slots_bind() {
    g_image_slot_states.assign(guest_image_slot_count, ImageSlotState::empty);
    u32 bound = 0;
    // Two words that hold one address for two routines: one description is wrong for this image,
    // and nothing says which, so neither is bound (the first in the list would win otherwise).
    std::map<u32, GuestFn> claimed;
    std::set<u32> disputed;
    for (u32 i = 0; i < guest_image_slot_count; ++i) {
        const GuestImageSlot& s = guest_image_slots[i];
        const u32 at = rd32(s.table_addr + s.offset);
        if (at == 0 || !image_code_address(at) || dispatch_lookup(at) != nullptr) continue;  // what runs there decides
        const auto [it, fresh] = claimed.emplace(at, s.fn);
        if (!fresh && it->second != s.fn) disputed.insert(at);
    }
    for (u32 i = 0; i < guest_image_slot_count; ++i) {
        const GuestImageSlot& s = guest_image_slots[i];
        const u32 at = rd32(s.table_addr + s.offset);
        if (at == 0) continue;
        ImageSlotState& state = g_image_slot_states[i];
        const GuestFn there = image_code_address(at) ? dispatch_lookup(at) : nullptr;
        if (disputed.count(at)) {
            state = ImageSlotState::disputed;
            log_printf("start-up: %s slot 0x%02X holds %08X, which another word names for another routine (%s stays unbound)",
                       s.table, s.offset, at, s.function);
        } else if (!image_code_address(at)) {
            state = ImageSlotState::not_code;
            log_printf("start-up: %s slot 0x%02X holds %08X, which is no code address of the image (%s stays unbound)",
                       s.table, s.offset, at, s.function);
        } else if (there != nullptr && there != s.fn) {
            state = ImageSlotState::taken;
            log_printf("start-up: %s slot 0x%02X holds %08X, where another function runs already (%s stays unbound)",
                       s.table, s.offset, at, s.function);
        } else if (dispatch_bind(at, s.fn)) {
            state = ImageSlotState::bound;
            ++bound;
        } else {
            state = ImageSlotState::taken;
            log_printf("start-up: %s slot 0x%02X holds %08X, which cannot be bound (%s stays unbound)", s.table,
                       s.offset, at, s.function);
        }
    }
    // The slots our classes take from their bases: the base's word, once the image gives one.
    for (u32 i = 0; i < guest_base_slot_count; ++i) {
        const GuestBaseSlot& s = guest_base_slots[i];
        // The class's own table: where its constant holds a word-aligned place of the user memory,
        // from the image's start on (the mark of a constant not found is none).
        const u32 table = s.own ? rd32(s.base_addr) : s.base_addr;
        const bool there = !s.own || ((table & 3u) == 0 && table >= IMAGE_BASE && (u64)table + s.offset + 4u <= PARTITION_END);
        const u32 word = there ? rd32(table + s.offset) : 0u;
        const bool code = image_code_address(word);
        if (word != 0 && !code)
            log_printf("start-up: %s slot 0x%02X takes %08X from %s, which is no code address of the image (the slot stays a stop)",
                       s.table, s.offset, word, s.base);
        wr32(s.table_addr + s.offset, code ? word : guest_entry_address(*s.stub));
    }
    return bound;
}

ImageSlotState guest_image_slot_state(u32 index) {
    return index < g_image_slot_states.size() ? g_image_slot_states[index] : ImageSlotState::empty;
}

// ---- Static initialisers ----------------------------------------------------------------------

namespace {
struct StaticCounts {
    u32 constructs = 0, destroys = 0;
};
std::vector<StaticCounts> g_static_counts;
std::vector<u32> g_static_order;    // initialisers in the order they constructed
std::vector<u32> g_destroy_order;   // and in the order they destroyed
}  // namespace

void guest_static_init_ran(GuestFn routine, bool construct) {
    const u32 i = static_index(routine);
    if (i == guest_static_init_count) return;  // a test's own initialiser
    if (g_static_counts.size() != guest_static_init_count) g_static_counts.resize(guest_static_init_count);
    if (construct) {
        ++g_static_counts[i].constructs;
        g_static_order.push_back(i);
    } else {
        ++g_static_counts[i].destroys;
        g_destroy_order.push_back(i);
    }
}

u32 guest_static_init_constructs(u32 index) { return index < g_static_counts.size() ? g_static_counts[index].constructs : 0; }
u32 guest_static_init_destroys(u32 index) { return index < g_static_counts.size() ? g_static_counts[index].destroys : 0; }
u32 guest_static_init_constructed_count() { return (u32)g_static_order.size(); }
u32 guest_static_init_constructed_at(u32 k) { return k < g_static_order.size() ? g_static_order[k] : guest_static_init_count; }
u32 guest_static_init_destroyed_count() { return (u32)g_destroy_order.size(); }
u32 guest_static_init_destroyed_at(u32 k) { return k < g_destroy_order.size() ? g_destroy_order[k] : guest_static_init_count; }

void guest_static_init_counts_reset() {
    g_static_counts.assign(guest_static_init_count, StaticCounts{});
    g_static_order.clear();
    g_destroy_order.clear();
}

void game_statics_construct(CpuContext& ctx) {
    for (u32 i = 0; i < guest_static_init_count; ++i)
        if (!guest_static_inits[i].ctor_known) gcall_fn(ctx, guest_static_inits[i].ctor, 0u);
}

void game_statics_destroy(CpuContext& ctx) {
    // Last constructed first; an initialiser that constructed twice (a test's doing) is
    // destroyed at its last construction only.
    std::vector<bool> done(guest_static_init_count, false);
    for (u32 k = (u32)g_static_order.size(); k-- > 0;) {
        const u32 i = g_static_order[k];
        if (done[i]) continue;
        done[i] = true;
        if (!guest_static_inits[i].dtor_known) gcall_fn(ctx, guest_static_inits[i].dtor, 0u);
    }
}

void game_start_up() {
    dispatch_overrides_clear();  // what an earlier image gave way to
    image_code_inside_marks_clear();  // and the case labels it marked
    guest_state_start_values_install();
    // What the analysis of the image's code reads once (its scan for the stores into small data)
    // serves the locator and the give-way step alike, and every question asked later in the run.
    image_analysis_keep_for_run();
    const ImageAnalysisHold hold;
    // The image's entries its own calls give (bound at once, so the image's table words that hold
    // them reach them too), then the constants its code gives, over the marks just written; before
    // any static initialiser runs (those run on the main thread, after this step).
    image_locate_at_start_up();
    game_tables_install();
    game_image_slots_bind();
    // With every entry this image gives known: our routines that would read a constant still
    // unknown or reach a placeholder give way to the image's own code where they can.
    game_fallback_apply();
    // No call from our code starts the image's code at a case label of its switches.
    game_case_tables_mark();
}

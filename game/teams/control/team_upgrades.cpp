// The team upgrade classes and their factory. An upgrade takes its texts, cost, strength and its
// one value from a definition of the name registry (group 0x4f008c3a, the class's own name);
// its stream record is a version, the module word and, for older versions, words that are read
// and dropped. The modifier classes share their operations, which tell the classes apart by the
// class-table word.
#include "game/teams/control/team_upgrades.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/teams/common/team_common.h"
#include "game/teams/control/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 GROUP = 0x4f008c3au;
constexpr u32 NAME = 0x00337a8bu, DESCRIPTION = 0x993583fcu, COST = 0x002eafcdu, STRENGTH = 0x2d670de5u;

enum class Value : u8 { none, integer, real };

// One modifier class: its kind, definition name, value, current record version and, per older
// version, how many words its record carried after the header.
struct ModifierClass {
    i32 kind;
    u32 name;
    Value value;
    u32 version;
    u8 old_words[3];
    u32 vtable;
    const GuestVar<float>* fallback;  // the float classes' default, factor and rounding offset
    const GuestVar<float>* factor;
    const GuestVar<float>* round;
};
const ModifierClass MODIFIERS[] = {
    {201, 0xfdfba4d0u, Value::integer, 2, {3, 1, 0}, entry::modifier_201_vtable, nullptr, nullptr, nullptr},
    {202, 0x71b2857au, Value::real, 1, {1, 0, 0}, entry::modifier_202_vtable, &entry::upgrade_202_default,
     &entry::upgrade_202_factor, &entry::upgrade_202_round},
    {203, 0x9cba2eefu, Value::integer, 3, {1, 1, 1}, entry::modifier_203_vtable, nullptr, nullptr, nullptr},
    {204, 0xff35c1d7u, Value::integer, 1, {1, 0, 0}, entry::modifier_204_vtable, nullptr, nullptr, nullptr},
    {205, 0x08764f87u, Value::real, 1, {1, 0, 0}, entry::modifier_205_vtable, &entry::upgrade_205_default,
     &entry::upgrade_205_factor, &entry::upgrade_205_round},
    {206, 0x56448959u, Value::none, 0, {0, 0, 0}, entry::modifier_206_vtable, nullptr, nullptr, nullptr},
    {207, 0xed07bcc3u, Value::none, 0, {0, 0, 0}, entry::modifier_207_vtable, nullptr, nullptr, nullptr},
    {208, 0xb39c40a8u, Value::real, 1, {1, 0, 0}, entry::modifier_208_vtable, &entry::upgrade_208_default,
     &entry::upgrade_208_factor, &entry::upgrade_208_round},
    {209, 0x25496dbdu, Value::real, 1, {1, 0, 0}, entry::modifier_209_vtable, &entry::upgrade_209_default,
     &entry::upgrade_209_factor, &entry::upgrade_209_round},
};

struct TierClass {
    i32 kind;
    u32 name;
    i32 predecessor;
};
constexpr TierClass TIERS[] = {
    {1, 0x67c38188u, 0},   {2, 0x67c38189u, 1},   {3, 0x67c3818au, 2},   {4, 0x2270c4a2u, 0},   {5, 0x2270c4a3u, 4},
    {6, 0x2270c4a4u, 5},   {7, 0xc0a1254cu, 0},   {8, 0xc0a1254du, 7},   {9, 0xc0a1254eu, 8},   {101, 0x874ad39bu, 0},
    {102, 0xdb2521eeu, 0}, {103, 0x62f0eda6u, 0}, {104, 0x41f14cc2u, 0},
};
constexpr u32 TIER_VERSION = 0;

const TierClass* tier_class(i32 kind) {
    for (const TierClass& t : TIERS)
        if (t.kind == kind) return &t;
    return nullptr;
}
const ModifierClass* modifier_by_kind(i32 kind) {
    for (const ModifierClass& m : MODIFIERS)
        if (m.kind == kind) return &m;
    return nullptr;
}
const ModifierClass* modifier_by_name(u32 name) {
    for (const ModifierClass& m : MODIFIERS)
        if (m.name == name) return &m;
    return nullptr;
}
// The class of a modifier object, by its table word; a word of no modifier class is a corrupt
// object, which stops the run.
const ModifierClass& modifier_of(u32 upgrade) {
    const u32 vt = get(upgrade, tupg::vtable);
    for (const ModifierClass& m : MODIFIERS)
        if (m.vtable == vt) return m;
    runtime_fatal("team upgrade 0x%08X: its class table 0x%08X is no modifier class's", upgrade, vt);  // guard: link
}

// The base's part of every record after the version: the module word, read and dropped.
void base_read(CpuContext& ctx, u32 stream) { stream_word(ctx, stream); }
void base_write(CpuContext& ctx, u32 stream) { gcall<entry::stream_write_u32>(ctx, stream, entry::upgrade_module_word.get()); }
// `n` words of an older record's payload, read and dropped.
void skip_words(CpuContext& ctx, u32 stream, u32 n) {
    for (u32 i = 0; i < n; ++i) stream_word(ctx, stream);
}
// A record's version; a stream that has none left reads as a newer one, so nothing more is read.
u32 read_version(CpuContext& ctx, u32 stream) { return stream_word(ctx, stream, 0xFFFFFFFFu); }

void note_newer(i32 kind, u32 version, u32 current) {
    static LogOnce said;
    if (said) return;
    said = true;
    log_printf("team upgrade %d: record version %u is newer than %u; only its header is read", kind, version, current);
}

// The base fields from the definition `name`; the definition's property table, or 0.
u32 init_base(CpuContext& ctx, u32 upgrade, u32 name) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::registry_find>(ctx, GROUP, name, frame.at(0));
    const u32 table = rd32(frame.at(0));
    set(upgrade, tupg::name_text, gcall<entry::param_get_ref>(ctx, table, NAME, 0u));
    set(upgrade, tupg::description_text, gcall<entry::param_get_ref>(ctx, table, DESCRIPTION, 0u));
    set(upgrade, tupg::cost, static_cast<i32>(gcall<entry::param_get_int>(ctx, table, COST, 0u)));
    set(upgrade, tupg::strength, static_cast<i32>(gcall<entry::param_get_int>(ctx, table, STRENGTH, 0u)));
    return table;
}
i32 int_property(CpuContext& ctx, u32 table, u32 name, i32 fallback) {
    return static_cast<i32>(gcall<entry::param_get_int>(ctx, table, name, static_cast<u32>(fallback)));
}

void init_modifier(CpuContext& ctx, u32 upgrade, const ModifierClass& m) {
    const u32 table = init_base(ctx, upgrade, m.name);
    if (m.value == Value::integer) set(upgrade, modupg::int_value, int_property(ctx, table, UPGRADE_INT_VALUE_NAME, 0));
    if (m.value == Value::real)
        set(upgrade, modupg::float_value, gcall_f<entry::param_get_float>(ctx, table, UPGRADE_FLOAT_VALUE_NAME, m.fallback->get()));
}

void init_tier(CpuContext& ctx, u32 upgrade, u32 name) {
    const u32 table = init_base(ctx, upgrade, name);
    set(upgrade, tierupg::int_value, int_property(ctx, table, UPGRADE_INT_VALUE_NAME, 0));
    set(upgrade, tierupg::float_value,
        gcall_f<entry::param_get_float>(ctx, table, UPGRADE_FLOAT_VALUE_NAME, entry::tier_upgrade_float_default.get()));
}

void construct_tier(CpuContext& ctx, u32 upgrade, i32 kind) {
    set(upgrade, tupg::vtable, u32{entry::tier_upgrade_vtable});
    set(upgrade, tierupg::float_value, entry::tier_upgrade_ctor_default.get());
    set(upgrade, tupg::name_text, 0u);
    set(upgrade, tupg::description_text, 0u);
    set(upgrade, tupg::cost, 0);
    set(upgrade, tierupg::predecessor, 0);
    set(upgrade, tierupg::int_value, 0);
    set(upgrade, tierupg::kind, kind);
    if (kind >= 105) return;
    const TierClass* t = tier_class(kind);
    if (t == nullptr) return;
    gcall<entry::tier_upgrade_init>(ctx, upgrade, t->name);
    if (t->predecessor != 0) set(upgrade, tierupg::predecessor, t->predecessor);
}

i32 modifier_value(const ModifierClass& m, u32 upgrade) {
    if (m.value == Value::integer) return get(upgrade, modupg::int_value);
    return team_round_scaled(get(upgrade, modupg::float_value) * m.factor->get(), m.round->get());
}

i32 tier_value(u32 upgrade) {
    const i32 n = get(upgrade, tierupg::int_value);
    if (n > 0) return n;
    const i32 r = team_round_scaled(get(upgrade, tierupg::float_value) * entry::tier_upgrade_factor.get(), entry::tier_upgrade_round.get());
    return guest_add_i32(100, guest_mul_i32(r, -1));
}
}  // namespace

u32 team_upgrade_make(CpuContext& ctx, i32 kind) {
    if (const ModifierClass* m = modifier_by_kind(kind)) {
        const u32 size = m->value == Value::none ? modupg::plain_size : modupg::size;
        const u32 u = gcall<entry::cxx_operator_new>(ctx, size);  // never 0: a failed allocation is fatal
        set(u, tupg::vtable, m->vtable);
        set(u, tupg::name_text, 0u);
        set(u, tupg::description_text, 0u);
        set(u, tupg::cost, 0);
        if (m->value == Value::integer) set(u, modupg::int_value, 0);
        if (m->value == Value::real) set(u, modupg::float_value, m->kind == 208 ? 0.0f : m->fallback->get());
        if (m->value == Value::none) gcall<entry::team_upgrade_init>(ctx, u, m->name);
        else gcall<entry::modifier_upgrade_init>(ctx, u, m->name);
        return u;
    }
    if (tier_class(kind) == nullptr) return 0;
    const u32 u = gcall<entry::cxx_operator_new>(ctx, tierupg::size);
    construct_tier(ctx, u, kind);
    return u;
}

i32 team_upgrade_kind_of(CpuContext& ctx, u32 upgrade) { return static_cast<i32>(gcall_virtual(ctx, upgrade, tupg::KIND)); }

i32 tier_predecessor_of(i32 kind) {
    const TierClass* t = tier_class(kind);
    return t != nullptr ? t->predecessor : 0;
}

// ---- The factory and the inits -------------------------------------------------------------------
// a0 kind code; v0 a new upgrade of that kind, or 0.
GUEST_FUNCTION(team_upgrade_create_by_kind, 0x08B110E0) { ctx.v0() = team_upgrade_make(ctx, static_cast<i32>(ctx.a0())); }
// a0 upgrade, a1 class name; v0 the definition's property table (0 without it). The strength's
// name is asked for here alone, after the look-up and the three other base properties.
GUEST_ENTRY_RULE(team_upgrade_init, passes param_get_int a1 0x2D670DE5, calls registry_find param_get_ref param_get_ref param_get_int param_get_int)
GUEST_FUNCTION_ENTRY_UNKNOWN(team_upgrade_init) { ctx.v0() = init_base(ctx, ctx.a0(), ctx.a1()); }
// a0 upgrade, a1 class name of a modifier class with a value: the base fields, then the value.
GUEST_FUNCTION_ENTRY_UNKNOWN(modifier_upgrade_init) {
    const u32 u = ctx.a0(), name = ctx.a1();
    const ModifierClass* m = modifier_by_name(name);
    if (m == nullptr || m->value == Value::none) {
        ctx.v0() = init_base(ctx, u, name);
        return;
    }
    init_modifier(ctx, u, *m);
}
// a0 upgrade, a1 kind: a tier upgrade, initialised for the kinds of the tier classes.
GUEST_FUNCTION_ENTRY_UNKNOWN(tier_upgrade_ctor) { construct_tier(ctx, ctx.a0(), static_cast<i32>(ctx.a1())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(tier_upgrade_ctor_b) { construct_tier(ctx, ctx.a0(), static_cast<i32>(ctx.a1())); }
// a0 upgrade, a1 class name: the base fields and both values (the only init that reads both).
GUEST_ENTRY_RULE(tier_upgrade_init, calls team_upgrade_init param_get_int param_get_float)
GUEST_FUNCTION_ENTRY_UNKNOWN(tier_upgrade_init) { init_tier(ctx, ctx.a0(), ctx.a1()); }
// a0 tier upgrade; v0 its value.
GUEST_FUNCTION_ENTRY_UNKNOWN(tier_upgrade_value) { ctx.v0() = static_cast<u32>(tier_value(ctx.a0())); }
// a0 upgrade, a1 description (low byte) or else the name; v0 the text, 0 for an id of 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_upgrade_text) {
    const u32 u = ctx.a0();
    const u32 id = (ctx.a1() & 0xFFu) != 0 ? get(u, tupg::description_text) : get(u, tupg::name_text);
    ctx.v0() = id == 0 ? 0u : gcall<entry::named_table_lookup>(ctx, GROUP, id);
}
// a0 code; v0 1 for the codes 0 to 9 that the image's table marks, 0 for every other code.
GUEST_FUNCTION_ENTRY_UNKNOWN(upgrade_kind_flag) {
    const u32 code = ctx.a0();
    ctx.v0() = code <= 9 && rd8(entry::upgrade_kind_flag_table.get() + code) != 0 ? 1u : 0u;
}

// ---- The base's operations ------------------------------------------------------------------------
// a0 upgrade: only the base's table word goes back; nothing is released.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_upgrade_dtor) { set(ctx.a0(), tupg::vtable, u32{entry::team_upgrade_vtable}); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_upgrade_delete) {
    const u32 u = ctx.a0();
    team_upgrade_dtor(ctx, entry);
    gcall<entry::cxx_operator_delete>(ctx, u);
}
// a0 upgrade, a1 stream: the module word (dropped on read).
GUEST_FUNCTION_ENTRY_UNKNOWN(team_upgrade_read) { base_read(ctx, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_upgrade_write) { base_write(ctx, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_upgrade_zero) { ctx.v0() = 0; }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_upgrade_two) { ctx.v0() = 2; }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_upgrade_three) { ctx.v0() = 3; }

// ---- The modifier classes ---------------------------------------------------------------------------
// a0 upgrade, a1 stream: version, module word, and an older version's words, dropped.
GUEST_FUNCTION_ENTRY_UNKNOWN(modifier_upgrade_read) {
    const u32 u = ctx.a0(), s = ctx.a1();
    const ModifierClass& m = modifier_of(u);
    const u32 version = read_version(ctx, s);
    base_read(ctx, s);
    if (version > m.version) return note_newer(m.kind, version, m.version);
    if (version < m.version) skip_words(ctx, s, m.old_words[version]);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(modifier_upgrade_write) {
    const u32 u = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, modifier_of(u).version);
    base_write(ctx, s);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(modifier_upgrade_kind) { ctx.v0() = static_cast<u32>(modifier_of(ctx.a0()).kind); }
// a0 upgrade of a class with a value; v0 the integer, or the rounded product of the float.
GUEST_FUNCTION_ENTRY_UNKNOWN(modifier_upgrade_value) {
    const u32 u = ctx.a0();
    ctx.v0() = static_cast<u32>(modifier_value(modifier_of(u), u));
}

// ---- The tier class -----------------------------------------------------------------------------
// a0 upgrade, a1 stream: version, module word and, at version 0, the kind.
GUEST_FUNCTION_ENTRY_UNKNOWN(tier_upgrade_read) {
    const u32 u = ctx.a0(), s = ctx.a1();
    const u32 version = read_version(ctx, s);
    base_read(ctx, s);
    if (version == TIER_VERSION) gcall<entry::stream_read_u32>(ctx, s, tierupg::kind.at(u));
    else note_newer(get(u, tierupg::kind), version, TIER_VERSION);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(tier_upgrade_write) {
    const u32 u = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, TIER_VERSION);
    base_write(ctx, s);
    gcall<entry::stream_write_u32>(ctx, s, static_cast<u32>(get(u, tierupg::kind)));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(tier_upgrade_kind) { ctx.v0() = static_cast<u32>(get(ctx.a0(), tierupg::kind)); }

GUEST_STATIC_INIT(team_upgrades_statics) {
    if (construct) store_scaled_colours(entry::team_upgrades_colours, entry::team_upgrades_colour_scale);
}

// ---- Class tables ---------------------------------------------------------------------------------
GUEST_TABLE_SLOT(team_upgrade_vtable, 0x00, team_upgrade_dtor)
GUEST_TABLE_SLOT(team_upgrade_vtable, 0x04, team_upgrade_delete)
GUEST_TABLE_SLOT(team_upgrade_vtable, 0x08, team_upgrade_read)
GUEST_TABLE_SLOT(team_upgrade_vtable, 0x0C, team_upgrade_write)
GUEST_TABLE_SLOT_UNKNOWN(team_upgrade_vtable, 0x10)
GUEST_TABLE_SLOT_UNKNOWN(team_upgrade_vtable, 0x14)
GUEST_TABLE_SLOT(team_upgrade_vtable, 0x18, team_upgrade_zero)
GUEST_TABLE_SLOT(team_upgrade_vtable, 0x1C, team_upgrade_zero)
GUEST_TABLE_SLOT(team_upgrade_vtable, 0x20, team_upgrade_zero)
GUEST_TABLE_SLOT(team_upgrade_vtable, 0x24, team_upgrade_two)
GUEST_TABLE_SLOT(team_upgrade_vtable, 0x28, team_upgrade_three)
GUEST_TABLE_SLOT(tier_upgrade_vtable, 0x00, team_upgrade_dtor)
GUEST_TABLE_SLOT(tier_upgrade_vtable, 0x04, team_upgrade_delete)
GUEST_TABLE_SLOT(tier_upgrade_vtable, 0x08, tier_upgrade_read)
GUEST_TABLE_SLOT(tier_upgrade_vtable, 0x0C, tier_upgrade_write)
GUEST_TABLE_SLOT(tier_upgrade_vtable, 0x10, tier_upgrade_kind)
GUEST_TABLE_SLOT(tier_upgrade_vtable, 0x14, tier_upgrade_value)
GUEST_TABLE_SLOT(tier_upgrade_vtable, 0x18, team_upgrade_zero)
GUEST_TABLE_SLOT(tier_upgrade_vtable, 0x1C, team_upgrade_zero)
GUEST_TABLE_SLOT(tier_upgrade_vtable, 0x20, team_upgrade_zero)
GUEST_TABLE_SLOT(tier_upgrade_vtable, 0x24, team_upgrade_two)
GUEST_TABLE_SLOT(tier_upgrade_vtable, 0x28, team_upgrade_three)
GUEST_TABLE_SLOT(modifier_201_vtable, 0x00, team_upgrade_dtor)
GUEST_TABLE_SLOT(modifier_201_vtable, 0x04, team_upgrade_delete)
GUEST_TABLE_SLOT(modifier_201_vtable, 0x08, modifier_upgrade_read)
GUEST_TABLE_SLOT(modifier_201_vtable, 0x0C, modifier_upgrade_write)
GUEST_TABLE_SLOT(modifier_201_vtable, 0x10, modifier_upgrade_kind)
GUEST_TABLE_SLOT(modifier_201_vtable, 0x14, modifier_upgrade_value)
GUEST_TABLE_SLOT(modifier_201_vtable, 0x18, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_201_vtable, 0x1C, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_201_vtable, 0x20, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_201_vtable, 0x24, team_upgrade_two)
GUEST_TABLE_SLOT(modifier_201_vtable, 0x28, team_upgrade_three)
GUEST_TABLE_SLOT(modifier_202_vtable, 0x00, team_upgrade_dtor)
GUEST_TABLE_SLOT(modifier_202_vtable, 0x04, team_upgrade_delete)
GUEST_TABLE_SLOT(modifier_202_vtable, 0x08, modifier_upgrade_read)
GUEST_TABLE_SLOT(modifier_202_vtable, 0x0C, modifier_upgrade_write)
GUEST_TABLE_SLOT(modifier_202_vtable, 0x10, modifier_upgrade_kind)
GUEST_TABLE_SLOT(modifier_202_vtable, 0x14, modifier_upgrade_value)
GUEST_TABLE_SLOT(modifier_202_vtable, 0x18, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_202_vtable, 0x1C, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_202_vtable, 0x20, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_202_vtable, 0x24, team_upgrade_two)
GUEST_TABLE_SLOT(modifier_202_vtable, 0x28, team_upgrade_three)
GUEST_TABLE_SLOT(modifier_203_vtable, 0x00, team_upgrade_dtor)
GUEST_TABLE_SLOT(modifier_203_vtable, 0x04, team_upgrade_delete)
GUEST_TABLE_SLOT(modifier_203_vtable, 0x08, modifier_upgrade_read)
GUEST_TABLE_SLOT(modifier_203_vtable, 0x0C, modifier_upgrade_write)
GUEST_TABLE_SLOT(modifier_203_vtable, 0x10, modifier_upgrade_kind)
GUEST_TABLE_SLOT(modifier_203_vtable, 0x14, modifier_upgrade_value)
GUEST_TABLE_SLOT(modifier_203_vtable, 0x18, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_203_vtable, 0x1C, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_203_vtable, 0x20, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_203_vtable, 0x24, team_upgrade_two)
GUEST_TABLE_SLOT(modifier_203_vtable, 0x28, team_upgrade_three)
GUEST_TABLE_SLOT(modifier_204_vtable, 0x00, team_upgrade_dtor)
GUEST_TABLE_SLOT(modifier_204_vtable, 0x04, team_upgrade_delete)
GUEST_TABLE_SLOT(modifier_204_vtable, 0x08, modifier_upgrade_read)
GUEST_TABLE_SLOT(modifier_204_vtable, 0x0C, modifier_upgrade_write)
GUEST_TABLE_SLOT(modifier_204_vtable, 0x10, modifier_upgrade_kind)
GUEST_TABLE_SLOT(modifier_204_vtable, 0x14, modifier_upgrade_value)
GUEST_TABLE_SLOT(modifier_204_vtable, 0x18, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_204_vtable, 0x1C, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_204_vtable, 0x20, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_204_vtable, 0x24, team_upgrade_two)
GUEST_TABLE_SLOT(modifier_204_vtable, 0x28, team_upgrade_three)
GUEST_TABLE_SLOT(modifier_205_vtable, 0x00, team_upgrade_dtor)
GUEST_TABLE_SLOT(modifier_205_vtable, 0x04, team_upgrade_delete)
GUEST_TABLE_SLOT(modifier_205_vtable, 0x08, modifier_upgrade_read)
GUEST_TABLE_SLOT(modifier_205_vtable, 0x0C, modifier_upgrade_write)
GUEST_TABLE_SLOT(modifier_205_vtable, 0x10, modifier_upgrade_kind)
GUEST_TABLE_SLOT(modifier_205_vtable, 0x14, modifier_upgrade_value)
GUEST_TABLE_SLOT(modifier_205_vtable, 0x18, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_205_vtable, 0x1C, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_205_vtable, 0x20, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_205_vtable, 0x24, team_upgrade_two)
GUEST_TABLE_SLOT(modifier_205_vtable, 0x28, team_upgrade_three)
GUEST_TABLE_SLOT(modifier_206_vtable, 0x00, team_upgrade_dtor)
GUEST_TABLE_SLOT(modifier_206_vtable, 0x04, team_upgrade_delete)
GUEST_TABLE_SLOT(modifier_206_vtable, 0x08, modifier_upgrade_read)
GUEST_TABLE_SLOT(modifier_206_vtable, 0x0C, modifier_upgrade_write)
GUEST_TABLE_SLOT(modifier_206_vtable, 0x10, modifier_upgrade_kind)
GUEST_TABLE_SLOT_UNKNOWN(modifier_206_vtable, 0x14)
GUEST_TABLE_SLOT(modifier_206_vtable, 0x18, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_206_vtable, 0x1C, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_206_vtable, 0x20, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_206_vtable, 0x24, team_upgrade_two)
GUEST_TABLE_SLOT(modifier_206_vtable, 0x28, team_upgrade_three)
GUEST_TABLE_SLOT(modifier_207_vtable, 0x00, team_upgrade_dtor)
GUEST_TABLE_SLOT(modifier_207_vtable, 0x04, team_upgrade_delete)
GUEST_TABLE_SLOT(modifier_207_vtable, 0x08, modifier_upgrade_read)
GUEST_TABLE_SLOT(modifier_207_vtable, 0x0C, modifier_upgrade_write)
GUEST_TABLE_SLOT(modifier_207_vtable, 0x10, modifier_upgrade_kind)
GUEST_TABLE_SLOT_UNKNOWN(modifier_207_vtable, 0x14)
GUEST_TABLE_SLOT(modifier_207_vtable, 0x18, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_207_vtable, 0x1C, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_207_vtable, 0x20, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_207_vtable, 0x24, team_upgrade_two)
GUEST_TABLE_SLOT(modifier_207_vtable, 0x28, team_upgrade_three)
GUEST_TABLE_SLOT(modifier_208_vtable, 0x00, team_upgrade_dtor)
GUEST_TABLE_SLOT(modifier_208_vtable, 0x04, team_upgrade_delete)
GUEST_TABLE_SLOT(modifier_208_vtable, 0x08, modifier_upgrade_read)
GUEST_TABLE_SLOT(modifier_208_vtable, 0x0C, modifier_upgrade_write)
GUEST_TABLE_SLOT(modifier_208_vtable, 0x10, modifier_upgrade_kind)
GUEST_TABLE_SLOT(modifier_208_vtable, 0x14, modifier_upgrade_value)
GUEST_TABLE_SLOT(modifier_208_vtable, 0x18, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_208_vtable, 0x1C, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_208_vtable, 0x20, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_208_vtable, 0x24, team_upgrade_two)
GUEST_TABLE_SLOT(modifier_208_vtable, 0x28, team_upgrade_three)
GUEST_TABLE_SLOT(modifier_209_vtable, 0x00, team_upgrade_dtor)
GUEST_TABLE_SLOT(modifier_209_vtable, 0x04, team_upgrade_delete)
GUEST_TABLE_SLOT(modifier_209_vtable, 0x08, modifier_upgrade_read)
GUEST_TABLE_SLOT(modifier_209_vtable, 0x0C, modifier_upgrade_write)
GUEST_TABLE_SLOT(modifier_209_vtable, 0x10, modifier_upgrade_kind)
GUEST_TABLE_SLOT(modifier_209_vtable, 0x14, modifier_upgrade_value)
GUEST_TABLE_SLOT(modifier_209_vtable, 0x18, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_209_vtable, 0x1C, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_209_vtable, 0x20, team_upgrade_zero)
GUEST_TABLE_SLOT(modifier_209_vtable, 0x24, team_upgrade_two)
GUEST_TABLE_SLOT(modifier_209_vtable, 0x28, team_upgrade_three)

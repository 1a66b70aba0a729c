// Test support for the input mappings: the classes' name operations (not built yet), an options
// block, the session's state word, and a small stand-in name registry (its lookups are doubles)
// whose layout definitions carry real property tables: the game's own property getters read the
// bindings, flags and settings from them. The class tables are the ones the start-up step fills.
#pragma once
#include <map>
#include <vector>
#include "game/flow/save/entries.h"
#include "game/console/input/input_mapping.h"
#include "game/engine/input_state.h"
#include "game/engine/property_tables.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/platform/entries.h"
#include "tests/console/console_fixture.h"

namespace mapping_test {
constexpr u32 OPTIONS = entry::save_record;  // the session settings, which hold the options
constexpr u32 DEFS = 0x09350000u;      // layout definitions, 0x400 bytes each
constexpr u32 TEXTS = 0x093F0000u;
inline const u32 PLAYER_VT = entry::player_input_mapping_vtable;
inline const u32 VEHICLE_VT = entry::vehicle_input_mapping_vtable;
constexpr u32 BINDING_CLASS = 0x9c706d0bu;
constexpr u32 ENABLED_HASH = 0x9d51ec56u;
constexpr u32 DEAD_ZONE_HASH = 0x1e0b4e10u;
constexpr u32 SCALE_HASH = 0xaf2b7f6eu;

struct Def {
    u32 key2 = 0;
    int parent = -1;  // index into the list, -1 = none
    bool enabled = true;
    bool flag = false;
    std::vector<std::pair<u32, u32>> bindings{};  // property hash, binding word
    std::map<u32, float> floats{};
    u32 addr = 0;
};
inline std::vector<Def> g_defs;
inline u32 g_family = 0;

inline Def* def_at(u32 addr) {
    for (Def& d : g_defs)
        if (d.addr == addr && addr != 0) return &d;
    return nullptr;
}
inline void find_typed(CpuContext& ctx, u32) {
    u32 found = 0;
    for (const Def& d : g_defs)
        if (ctx.a0() == LAYOUT_TYPE_HASH && d.key2 == ctx.a1() && ctx.a1() != 0) found = d.addr;
    wr32(ctx.a2(), found);
    ctx.v0() = found != 0;
}
// Definitions after the first whose key differs from the family are its derived ones.
inline void derived_count(CpuContext& ctx, u32) {
    ctx.v0() = ctx.a1() == g_family && !g_defs.empty() ? (u32)g_defs.size() - 1 : 0u;
}
inline void nth_derived(CpuContext& ctx, u32) {
    ctx.v0() = ctx.a1() == g_family && ctx.a3() + 1 < g_defs.size() ? g_defs[ctx.a3() + 1].addr : 0u;
}
// The session's state word: running (2) or not started (0).
inline void set_session(bool running) { entry::session_state.set(running ? 2 : 0); }
inline void class_name(CpuContext& ctx, u32) { ctx.v0() = TEXTS; }
class MappingFixture : public ConsoleFixture {
public:
    void SetUp() override {
        ConsoleFixture::SetUp();
        g_defs.clear();
        values_ready_ = false;
        set_session(true);
        // Every class's name operation (not built yet) answers with the one test text.
        for (const char* name :
             {"input_mapping_name", "pad_input_mapping_name", "flyer_input_mapping_name",
              "small_controllable_input_mapping_name", "soldier_input_mapping_name", "player_input_mapping_name",
              "vehicle_input_mapping_name", "walker_input_mapping_name"})
            stand_in_placeholder(name, class_name);
        put_string(TEXTS, "Soldier");
        put_string(entry::input_layout_family_format, "%s%s");
        put_string(entry::input_layout_family_text, "Layout");
        register_double(entry::registry_find_typed.addr, find_typed);
        register_double(entry::registry_get_entry_short.addr, derived_count);
        register_double(entry::registry_nth_derived.addr, nth_derived);
        for (u32 off = 0; off < dlist::size; off += 4) wr32(entry::input_mapping_list + off, 0);
        for (u32 off = 0; off < 4 * control_settings::size; off += 4) wr32(OPTIONS + off, 0);
        // The layout builder's constants of the image (values not known): plausible stand-ins.
        entry::pad_dead_zone_factor.set(2.0f);
        entry::binding_composite_weight.set(1.0f);
        entry::binding_hold_default.set(0.5f);
        entry::binding_axis_exponent.set(1.0f);
        entry::layout_dead_zone_default.set(0.25f);
        entry::layout_scale_default.set(1.0f);
        entry::small_layout_a.set(1.0f);
        entry::small_layout_b.set(-1.0f);
        entry::player_layout_p.set(0.0f);
        entry::player_layout_q.set(1.0f);
        // Field 0 (weight): 8 bits from bit 10, 0..1; the others: zero width.
        for (u32 d = 0; d < 8; ++d) {
            wr32(entry::binding_field_descriptors + 12 * d, d == 0 ? 8u : 0u);
            wrf(entry::binding_field_descriptors + 12 * d + 4, 0.0f);
            wrf(entry::binding_field_descriptors + 12 * d + 8, 1.0f);
            wr32(entry::binding_field_shifts + 4 * d, 10);
        }
    }
    void TearDown() override {
        g_defs.clear();
        ConsoleFixture::TearDown();
    }

    // Places the definitions in guest memory; the first is the family's base definition.
    void place_defs(CpuContext& ctx, u32 vtable) {
        const u32 m = gcall<entry::cxx_operator_new>(ctx, imap::subclass_size);
        gcall<entry::input_mapping_construct>(ctx, m, 0u);
        set(m, imap::vtable, vtable);
        g_family = gcall<entry::input_layout_family_hash>(ctx, m);
        gcall<entry::input_mapping_destroy_delete>(ctx, m);
        for (size_t i = 0; i < g_defs.size(); ++i) {
            Def& d = g_defs[i];
            d.addr = DEFS + 0x400 * (u32)i;
            if (i == 0) d.key2 = g_family;
            if (d.key2 == 0) d.key2 = 0x1000 + (u32)i;
        }
        // The value pool, as its file's start-up makes it (the properties' values come from it).
        if (!values_ready_) gcall<entry::value_pool_static>(ctx, 1u, 0xFFFFu);
        values_ready_ = true;
        for (Def& d : g_defs) {
            for (u32 off = 0; off < 0x400; off += 4) wr32(d.addr + off, 0);
            set(d.addr, registry_entry::key2, d.key2);
            set(d.addr, registry_entry::parent, d.parent >= 0 ? g_defs[(size_t)d.parent].addr : 0u);
            // The definition's properties, put in its table by the registry loader's own record
            // steps: the bindings (integer words of the binding class), the enabled and layout
            // flags, and the float settings.
            struct Prop {
                u32 hash, extra, kind, word;
            };
            std::vector<Prop> props;
            for (const auto& [hash, w] : d.bindings) props.push_back({hash, BINDING_CLASS, typed_value::INT, w});
            props.push_back({ENABLED_HASH, 0u, typed_value::BOOL, d.enabled ? 1u : 0u});
            props.push_back({LAYOUT_FLAG_HASH, 0u, typed_value::BOOL, d.flag ? 1u : 0u});
            for (const auto& [hash, v] : d.floats) props.push_back({hash, 0u, typed_value::FLOAT, f2u(v)});
            const u32 records = d.addr + 0x100, n = (u32)props.size(), src = records + property_record::size * n;
            for (u32 i = 0; i <= n; ++i) property_record_construct(ctx, records + property_record::size * i);
            eight_bucket_table(d.addr + registry_entry::table).set_array(records);
            for (const Prop& pr : props) {
                set(src, property_record::key, pr.hash);
                set(src, property_record::extra, pr.extra);
                const u32 value = get(src, property_record::first);
                set(value, typed_value::type, pr.kind);
                set(value, typed_value::word, pr.word);
                property_table_insert(ctx, d.addr, src);
            }
        }
    }
    static u32 mapping(CpuContext& ctx, u32 vtable, u32 owner = 0) {
        const u32 m = gcall<entry::cxx_operator_new>(ctx, imap::subclass_size);
        if (vtable == entry::soldier_input_mapping_vtable) {
            gcall<entry::input_mapping_soldier_init>(ctx, m, owner);
        } else {
            gcall<entry::input_mapping_construct>(ctx, m, owner);
            set(m, imap::vtable, vtable);
        }
        return m;
    }
    bool values_ready_ = false;
    static u32 layout(u32 m, u32 k) { return get(m, imap::layouts) + bset::size * k; }
    static u32 chain(u32 m, u32 k, u32 channel) { return rd32(get(layout(m, k), bset::sources) + 4 * channel); }
    static u32 chain_length(u32 m, u32 k, u32 channel) {
        u32 n = 0;
        for (u32 s = chain(m, k, channel); s != 0; s = get(s, isrc::next)) ++n;
        return n;
    }
    template <u32 Off>
    static void set_owner(u32 owner, Field<u8, Off> f, u8 v) {
        set(OPTIONS + control_settings::size * owner, f, v);
    }
    static void set_layout_index(u32 owner, i32 i) {
        set(OPTIONS + control_settings::size * owner, control_settings::layout_index, i);
    }
};

// A binding word: kind, target channel and optional flags.
constexpr u32 word(u32 kind, u32 channel, u32 flags = 0) { return kind | channel << 5 | flags; }
constexpr u32 COMBINE = 1u << 18, ALTERNATE = 1u << 19;
}  // namespace mapping_test

// Test support for the input mappings: the classes' name operations (not built yet), an options
// block, the session's state word, and the layout definitions as a registry file loaded by the real
// registry loader: the game's own registry lookups and property getters read the definitions,
// their bases, bindings, flags and settings. The class tables are the image's as the image holds
// them (the base class's at a place of the test's) and the small controllable mapping's, which the
// start-up step fills.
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
#include "tests/flow/registry_file.h"
#include "tests/console/input/mapping_image_tables.h"
#include "tests/support/image_table.h"

namespace mapping_test {
constexpr u32 OPTIONS = entry::save_record;  // the session settings, which hold the options
constexpr u32 TEXTS = 0x093F0000u;
constexpr u32 NAME_OP = 0x093F0100u;     // the name operation of the image's tables
constexpr u32 BASE_TABLE = 0x093F0200u;  // where the test's image keeps the base class's table
inline const u32 PLAYER_VT = entry::input_mapping_vtable_a;
inline const u32 VEHICLE_VT = entry::input_mapping_vtable_b;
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

// The session's state word: running (2) or not started (0).
inline void set_session(bool running) { entry::session_state.set(running ? 2 : 0); }
inline void class_name(CpuContext& ctx, u32) { ctx.v0() = TEXTS; }
class MappingFixture : public ConsoleFixture {
public:
    void SetUp() override {
        ConsoleFixture::SetUp();
        g_defs.clear();
        set_session(true);
        // Every class's name operation (not built yet) answers with the one test text. A real run:
        // where the start-up finds input_layout_family_hash and lets it give way to the image's code,
        // small_controllable_input_mapping_name is not reached from it; else it logs once and answers
        // 0, an empty text address.
        stand_in_placeholder("small_controllable_input_mapping_name", class_name);
        register_double(NAME_OP, class_name);
        mapping_image_tables::put(BASE_TABLE, NAME_OP);
        put_string(TEXTS, "Soldier");
        put_string(image_data_stand_in(entry::input_layout_family_format), "%s%s");
        put_string(image_data_stand_in(entry::input_layout_family_text), "Layout");
        for (u32 off = 0; off < dlist::size; off += 4) wr32(entry::input_mapping_list + off, 0);
        for (u32 off = 0; off < 4 * control_opts::size; off += 4) wr32(control_opts::of_player(OPTIONS, 0) + off, 0);
        // The layout builder's constants are ours, written by the start-up.
        // Field 0 (weight): 8 bits from bit 10, 0..1; the others: zero width.
        for (u32 d = 0; d < 8; ++d) {
            wr32(image_data_stand_in(entry::binding_field_descriptors) + 12 * d, d == 0 ? 8u : 0u);
            wrf(image_data_stand_in(entry::binding_field_descriptors) + 12 * d + 4, 0.0f);
            wrf(image_data_stand_in(entry::binding_field_descriptors) + 12 * d + 8, 1.0f);
            wr32(image_data_stand_in(entry::binding_field_shifts) + 4 * d, 10);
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
            if (i == 0) d.key2 = g_family;
            if (d.key2 == 0) d.key2 = 0x1000 + (u32)i;
        }
        // The definitions as a registry file of the layout type, loaded by the real loader: each
        // names its parent as its base, and carries its bindings (integer words of the binding
        // class), its enabled and layout flags and its float settings.
        flow_registry::RegistryFile f;
        f.start(1).type(LAYOUT_TYPE_HASH, (u32)g_defs.size());
        for (const Def& d : g_defs) {
            const u32 base = d.parent >= 0 ? g_defs[(size_t)d.parent].key2 : 0u;
            f.entry(d.key2, (u32)(d.bindings.size() + 2 + d.floats.size()), base);
            for (const auto& [hash, w] : d.bindings) f.int_prop(hash, w, BINDING_CLASS);
            f.bool_prop(ENABLED_HASH, d.enabled).bool_prop(LAYOUT_FLAG_HASH, d.flag);
            for (const auto& [hash, v] : d.floats) f.float_prop(hash, v);
        }
        flow_registry::load(ctx, f);
        for (Def& d : g_defs) {
            d.addr = flow_registry::find(ctx, LAYOUT_TYPE_HASH, d.key2);
            EXPECT_NE(d.addr, 0u) << "definition " << d.key2 << " loaded";
        }
    }
    static u32 mapping(CpuContext& ctx, u32 vtable, u32 owner = 0) {
        const u32 m = gcall<entry::cxx_operator_new>(ctx, imap::subclass_size);
        if (vtable == entry::soldier_input_mapping_image_table) {
            gcall<entry::input_mapping_soldier_init>(ctx, m, owner);
        } else {
            gcall<entry::input_mapping_construct>(ctx, m, owner);
            set(m, imap::vtable, vtable);
        }
        return m;
    }
    static u32 layout(u32 m, u32 k) { return get(m, imap::layouts) + bset::size * k; }
    static u32 chain(u32 m, u32 k, u32 channel) { return rd32(get(layout(m, k), bset::sources) + 4 * channel); }
    static u32 chain_length(u32 m, u32 k, u32 channel) {
        u32 n = 0;
        for (u32 s = chain(m, k, channel); s != 0; s = get(s, isrc::next)) ++n;
        return n;
    }
    template <u32 Off>
    static void set_owner(u32 owner, Field<u8, Off> f, u8 v) {
        set(control_opts::of_player(OPTIONS, owner), f, v);
    }
    static void set_layout_index(u32 owner, i32 i) {
        set(control_opts::of_player(OPTIONS, owner), control_opts::layout_index, i);
    }
};

// A binding word: kind, target channel and optional flags.
constexpr u32 word(u32 kind, u32 channel, u32 flags = 0) { return kind | channel << 5 | flags; }
constexpr u32 COMBINE = 1u << 18, ALTERNATE = 1u << 19;
}  // namespace mapping_test

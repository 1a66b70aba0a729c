// The campaign board on its real classes: the location class's and the group class's tables as
// the image lays them out, the board classes' statics started, the modifier definitions of the
// name registry, and makers for accounts, locations, assets, links and groups through the
// registry's creators, and the common object record each board class's save leads with.
#pragma once
#include <initializer_list>
#include "tests/support/image_table.h"
#include <vector>

#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/teamed_base.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_upgrades.h"
#include "game/teams/control/voice.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/entries.h"
#include "game/teams/planner/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace board_test {
constexpr u32 S = 0x09D00000u;
// The location class's tables (own, simulation part, game object), the group class's, and the
// methods their slots hold.
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400;
constexpr u32 GRP_VT = S + 0x1600, GRP_SVT = S + 0x1800, GRP_GVT = S + 0x1A00;
constexpr u32 FN = S + 0x2000, M_NOOP = FN, M_POSITION = FN + 0x10, M_ROTATION = FN + 0x20, M_ONE = FN + 0x30;
constexpr u32 POS = S + 0x2800, ROT = S + 0x2840, MS = S + 0x3000, BUF = S + 0x4000;
constexpr u32 HUB = S + 0x6000;
// The group class's parts: its own words end at 64, the simulation part follows, then the game
// object.
constexpr u32 GROUP_SIM_AT = lgroup::own_end, GROUP_OBJECT_AT = GROUP_SIM_AT + simo::size;
// Modifier definitions: kind 201 adds 5, 203 gives 3 per member, 202 sets the factor.
constexpr u32 NAME_GROUP = 0x4f008c3au, DEF_201 = 0xfdfba4d0u, DEF_202 = 0x71b2857au, DEF_203 = 0x9cba2eefu;
constexpr i32 BONUS = 5, PER_MEMBER = 3;
constexpr float FACTOR = 0.25f;

// The announcement tables, as the image would hold them: each line's id tells its table and
// place, and the group tables' three variants of one entry share an id, so the variant the
// generator picks does not show.
constexpr u32 LINES = S + 0x9000, ASSET_LINES = LINES, GROUP_LINES = LINES + 0x100, GROUP_LINES_B = LINES + 0x200;
constexpr u32 ASSET_LINE = 0x5000, GROUP_LINE = 0x6000, GROUP_LINE_B = 0x6100;

// A queued announcement: 'a' an asset's line (row, column), 'g' a group's (listener, whether the
// listener is not the acting team, which of the two tables).
struct Cue {
    char kind;
    u32 a, b, c;
    bool operator==(const Cue&) const = default;
};

class BoardFixture : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        stream_test::install_stream_tables();
        for (u32 i = 0; i < 60; ++i) put_word(ASSET_LINES + 4 * i, ASSET_LINE + i);
        for (u32 i = 0; i < 24; ++i) {
            const u32 listener = i / 6, not_own = i % 2;
            put_word(GROUP_LINES + 4 * i, GROUP_LINE + 2 * listener + not_own);
            put_word(GROUP_LINES_B + 4 * i, GROUP_LINE_B + 2 * listener + not_own);
        }
        entry::voice_asset_lines.set(ASSET_LINES);
        entry::voice_group_lines.set(GROUP_LINES);
        entry::voice_group_lines_b.set(GROUP_LINES_B);
        entry::voice_asset_wait.set(1.0f);
        entry::voice_group_wait.set(1.0f);
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::link_node_logic_descriptor);
        gcall<entry::link_node_logic_statics_ctor>(ctx);
        entry::stream_pad_byte.set(0);
        entry::pose_health_max_limit.set(1000.0f);
        entry::pose_health_max_threshold.set(1.0f);
        entry::active_link_node_id.set(OBJECT_ID_NONE);
        entry::highlighted_link_id.set(OBJECT_ID_NONE);  // the image's start value: no link highlighted
        image_word_put(entry::phase_resume_flag, 0);  // the image's resume byte: no saved turn continued
        image_data_stand_in(entry::planner_random_spread);  // the image's planner setting, which each planner's start sets
        entry::tier_upgrade_ctor_default.set(0.0f);
        entry::tier_upgrade_float_default.set(0.0f);
        entry::upgrade_cost_factor.set(1.0f);
        entry::upgrade_cost_round.set(0.5f);
        entry::upgrade_module_word.set(0x55u);
        entry::upgrade_202_default.set(1.0f);
        entry::team_asset_income_base.set(1.0f);
        flow_registry::RegistryFile f;
        f.start(1).type(NAME_GROUP, 3 + extra_definitions());
        f.entry(DEF_201, 1).int_prop(UPGRADE_INT_VALUE_NAME, static_cast<u32>(BONUS));
        f.entry(DEF_202, 1).float_prop(UPGRADE_FLOAT_VALUE_NAME, FACTOR);
        f.entry(DEF_203, 1).int_prop(UPGRADE_INT_VALUE_NAME, static_cast<u32>(PER_MEMBER));
        add_definitions(f);
        flow_registry::load(ctx, f);
        stream_test::install_stream_tables();
        // The location and group classes' tables as the image lays them out.
        put_word(VT - 12, lnlogic::SIM_AT);
        put_word(VT - 16, lnlogic::OBJECT_AT);
        put_word(SVT - 12, lnlogic::OBJECT_AT - lnlogic::SIM_AT);
        put_word(GRP_VT - 12, GROUP_SIM_AT);
        put_word(GRP_VT - 16, GROUP_OBJECT_AT);
        put_word(GRP_SVT - 12, GROUP_OBJECT_AT - GROUP_SIM_AT);
        for (const u32 t : {VT, GRP_VT}) put_word(t + 0x68, M_NOOP);
        for (const u32 t : {SVT, GRP_SVT}) {
            for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) put_word(t + slot, M_NOOP);
            put_word(t + 0x14, M_POSITION);
            put_word(t + 0x18, M_ROTATION);
        }
        for (const u32 t : {GVT, GRP_GVT}) put_word(t + 0x3C, M_ONE);  // the game object's activity query
        put_words(image_data_stand_in(entry::link_node_logic_ctable), {VT, SVT, GVT});
        put_words(image_data_stand_in(entry::link_node_logic_sim_ctable), {SVT, GVT});
        put_words(image_data_stand_in(entry::location_group_ctable), {GRP_VT, GRP_SVT, GRP_GVT});
        put_words(image_data_stand_in(entry::location_group_sim_ctable), {GRP_SVT, GRP_GVT});
        register_double(M_NOOP, [](CpuContext&, u32) {});
        register_double(M_ONE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, rot[i]);
        // The image's class descriptors these statics hand over, at their stand-in places.
        image_data_stand_in(entry::team_account_descriptor);
        image_data_stand_in(entry::team_asset_descriptor);
        image_data_stand_in(entry::location_link_descriptor);
        image_data_stand_in(entry::location_group_descriptor);
        for (const GuestEntry e : {entry::team_class_static_init_ctor, entry::team_asset_class_static_init_ctor,
                                   entry::location_link_class_static_init_ctor, entry::location_group_class_static_init_ctor})
            gcall_addr(ctx, guest_entry_address(e));
    }
    // The lines waiting in the board's voice queue, oldest first, read back into what they say.
    std::vector<Cue> cues() {
        std::vector<Cue> v;
        const u32 q = entry::voice_queue;
        for (u32 k = 0, i = get(q, vqueue::head); k < get(q, vqueue::count); ++k, i = (i + 1) % vqueue::CAPACITY) {
            const u32 id = get(vqueue::entry_at(q, i), vline::id);
            if (id >= GROUP_LINE_B) v.push_back({'g', (id - GROUP_LINE_B) / 2, (id - GROUP_LINE_B) % 2, 1});
            else if (id >= GROUP_LINE) v.push_back({'g', (id - GROUP_LINE) / 2, (id - GROUP_LINE) % 2, 0});
            else v.push_back({'a', (id - ASSET_LINE) / 5, (id - ASSET_LINE) % 5, 0});
        }
        return v;
    }
    void clear_cues() { gcall<entry::voice_queue_flush>(ctx, 1u); }
    // Further definitions of the upgrades' group a test adds after the three modifiers.
    virtual u32 extra_definitions() const { return 0; }
    virtual void add_definitions(flow_registry::RegistryFile&) {}

    void TearDown() override {
        drop_places();
        for (const u32 l : links_) gcall<entry::location_link_delete>(ctx, l);
        for (const u32 a : assets_) gcall<entry::team_asset_delete>(ctx, a);
        for (const u32 a : accounts_) gcall<entry::team_account_delete>(ctx, a);
        for (const GuestEntry e : {entry::team_class_static_init_dtor, entry::team_asset_class_static_init_dtor,
                                   entry::location_link_class_static_init_dtor, entry::location_group_class_static_init_dtor})
            gcall_addr(ctx, guest_entry_address(e));
        gcall<entry::link_node_logic_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }

    u32 account(u32 id, u32 team) {
        const u32 a = gcall<entry::team_account_create>(ctx, id);
        set(a, account::team, team);
        accounts_.push_back(a);
        return a;
    }
    // A location; `owner` is bound through the location's own owner step.
    u32 location(u32 id, u32 owner = OBJECT_ID_NONE) {
        const u32 n = gcall<entry::link_node_logic_create>(ctx, id) - lnlogic::OBJECT_AT;
        if (owner != OBJECT_ID_NONE) gcall<entry::link_node_logic_set_owner>(ctx, n, owner);
        nodes_.push_back(n);
        return n;
    }
    u32 asset(u32 id, u32 team) {
        const u32 a = gcall<entry::team_asset_create>(ctx, id);
        set(a, asset::team, team);
        assets_.push_back(a);
        return a;
    }
    // A stream over `words` (read only).
    u32 stream(const std::vector<u32>& words, u32 at = BUF) {
        for (u32 i = 0; i < words.size(); ++i) put_word(at + 4 * i, words[i]);
        stream_test::make_memstream(MS, at, 4 * static_cast<u32>(words.size()), true);
        return MS;
    }
    u32 write_stream() {
        stream_test::make_memstream(MS, BUF, 0x1000);
        return MS;
    }
    std::vector<u8> written() { return stream_test::bytes_at(BUF, get(MS, memstream::position)); }
    // The common record an object's save starts with, in words, taken from the object's own
    // fields: the record's version word (bit 24: a teamed block follows), the teamed block (its
    // version 1, the team word, the gate's marker 0 and type mask), the two definition keys, the
    // state-on and gate bits as bytes with two zero bytes, the link count and each link's
    // 16-bit key and value. Loading it puts back what the object holds.
    std::vector<u32> base_record(u32 obj) {
        const u32 f = get(obj, oroot::flags);
        std::vector<u32> w = {0x01000003u, 1u, get(obj, tbase::team), 0u, get(obj + GAME_OBJECT_GATE_AT, tgate::type_mask),
                              get(obj, oroot::ref_name), get(obj, oroot::ref_category),
                              (f >> 17 & 1u) | (f >> 18 & 1u) << 8, static_cast<u32>(get(obj, gobj::link_count))};
        for (i32 i = 0; i < get(obj, gobj::link_count); ++i) w.push_back(rd32(get(obj, gobj::links) + 4 * i));
        return w;
    }
    // A record of the board class's version `version`, the object's common record, then `body`.
    std::vector<u32> record_of(u32 obj, u32 version, std::initializer_list<u32> body = {}) {
        std::vector<u32> w = {version};
        const std::vector<u32> base = base_record(obj);
        w.insert(w.end(), base.begin(), base.end());
        w.insert(w.end(), body.begin(), body.end());
        return w;
    }
    static std::vector<u8> bytes_of(const std::vector<u32>& words) {
        std::vector<u8> b;
        for (const u32 v : words)
            for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
        return b;
    }
    // A link loaded from a version-2 record.
    u32 link(u32 id, u32 a, u32 b) {
        const u32 l = gcall<entry::location_link_create>(ctx, id);
        links_.push_back(l);
        const std::vector<u32> w = record_of(l, 2, {a, b});
        gcall<entry::location_link_load>(ctx, l, stream(w));
        return l;
    }
    // A group loaded from a version-3 record of the given members and side assets.
    u32 group(u32 id, std::initializer_list<u32> members, u32 asset0 = OBJECT_ID_NONE, u32 asset1 = OBJECT_ID_NONE) {
        const u32 g = gcall<entry::location_group_create>(ctx, id) - GROUP_OBJECT_AT;
        groups_.push_back(g);
        std::vector<u32> w = group_state(g);
        w[0] = 3;
        w.push_back(0);  // income
        w.push_back(OBJECT_ID_NONE);
        w.push_back(static_cast<u32>(members.size()));
        for (const u32 m : members) w.push_back(m);
        w.push_back(asset0);
        w.push_back(asset1);
        gcall<entry::location_group_load>(ctx, g, stream(w, BUF + 0x800));
        return g;
    }
    // The words a group's save starts with: its version and its replicated state.
    std::vector<u32> group_state(u32 g) {
        stream_test::make_memstream(MS, BUF, 0x800);
        gcall<entry::location_group_save>(ctx, g, u32{MS});
        const u32 n = get(MS, memstream::position) / 4;
        std::vector<u32> w;
        for (u32 i = 0; i < n; ++i) w.push_back(rd32(BUF + 4 * i));
        // The class's own words: income, view, count, members, two asset ids.
        const u32 own = 3 + get(g, lgroup::count) + 2;
        w.resize(w.size() - own);
        return w;
    }
    u32 group_id(u32 g) { return get(g + GROUP_OBJECT_AT, oroot::id); }

    // What the test made, deleted at its end.
    std::vector<u32> accounts_, assets_, links_, nodes_, groups_;
    void drop_places() {
        for (const u32 g : groups_) gcall<entry::location_group_delete>(ctx, g);
        for (const u32 n : nodes_) gcall<entry::link_node_logic_delete>(ctx, n);
        groups_.clear();
        nodes_.clear();
    }
};
}  // namespace board_test

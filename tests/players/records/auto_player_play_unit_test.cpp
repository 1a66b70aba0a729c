// The automatic player record at play: its countdown to the next spawn, the respawn check, the
// placement at its own transform, the release of its entity, the requests it passes on to that
// entity, the loadout answer and the team change with its per-team lists.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/auto_player.h"
#include "game/players/records/entries.h"
#include "game/weapons/entries.h"
#include "tests/players/records/record_startup.h"
#include "tests/support/guest_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/image_table.h"

namespace players_records_auto_player_play_unit_test {
namespace {
using namespace aplayer;
constexpr u32 NO_ID = 999;
constexpr u32 FN = 0x09003000u;
constexpr u32 TARGET = 0x09004000u, TARGET_VT = 0x09004100u, TARGET_FN = 0x09004200u;
constexpr u32 COMPANION = 0x09005000u, COMPANION_VT = 0x09005400u, COMPANION_FN = 0x09005600u;
std::vector<std::string> g_log;
u32 g_may_spawn = 1, g_query_a = 0;
std::vector<u32> g_loadout;

class AutoPlayerPlay : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_loadout.clear();
        g_may_spawn = 1, g_query_a = 0;
        entry::auto_player_delay_low.set(8.0f);
        entry::auto_player_delay_high.set(8.0f);
        entry::auto_player_delay_scale.set(0.0f);
        entry::auto_player_delay_floor.set(8.0f);
        entry::auto_player_value120_start.set(0.75f);
        entry::auto_player_colour_scale.set(1.0f);
        entry::auto_player_missing_hold.set(30.0f);
        entry::auto_player_retry_hold.set(20.0f);
        entry::game_delta.set(0.5f);
        entry::mode_flags.set(1);
        for (u32 off : {0x1Cu, 0x20u, 0x24u, 0x28u}) slot(off, [](CpuContext&, u32) {});
        slot(0x3C, [](CpuContext& c, u32) { c.v0() = g_may_spawn; });
        slot(0x90, [](CpuContext& c, u32) { c.v0() = g_query_a; });
        slot(0x74, [](CpuContext&, u32) { g_log.push_back("let go"); });
        slot(0xA4, [](CpuContext& c, u32) { g_log.push_back("name " + std::to_string(c.a1()) + " " + std::to_string(c.a2())); });
        slot(0xB0, [](CpuContext& c, u32) {
            g_log.push_back("spawn");
            c.v0() = 0;
        });
        // The image's team mask (here one that keeps every team bit); a record's team change asks
        // the network layer to send its record again.
        image_table_put(entry::team_mask.addr, {0xFu});
        gcall<entry::slot_claims_reset>(ctx);  // the level's start: every per-team list empty
        id_table_init(ctx, entry::entity_id_table, 2);
        id_table_init(ctx, entry::vehicle_table, 2);
        gcall<entry::session_player_statics_ctor>(ctx);  // the session players' table
        record_startup::auto_players(ctx);
    }
    void slot(u32 off, GuestFn fn) {
        register_double(FN + off, fn);
        put_word(entry::auto_player_vtable + off, FN + off);
    }
    u32 make() {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, size);
        gcall<entry::auto_player_ctor>(ctx, r, 999u);
        return r;
    }
    std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
        g_log.clear();
        return s;
    }
    // An object with id `id` that the network layer delivers to: it notes each message it gets.
    void target(u32 id) {
        guest_fill(TARGET, 0, 0x40);
        put_word(TARGET, TARGET_VT);
        set(TARGET, oroot::id, id);
        put_word(TARGET_VT + 0x0C, TARGET_FN);
        register_double(TARGET_FN, [](CpuContext& c, u32) {
            const u32 m = c.a1();
            char text[64];
            std::snprintf(text, sizeof text, "got %X id %u bit %u", get(m, netmsg::kind), get(m, netmsg::id), get(m, netmsg::bits) & 1u);
            g_log.push_back(text);
            if (get(m, netmsg::kind) == 0x804E)
                for (u32 k = 0; k < get(m, netmsg::size); k += 4) g_loadout.push_back(rd32(get(m, netmsg::payload) + k));
        });
        id_table_insert(ctx, entry::game_objects_by_id, TARGET, Flavour::game);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
    }
};

TEST_F(AutoPlayerPlay, TheCountdownRunsHoldsAndSpawns) {
    const u32 r = make();
    entry::session_state.set(2);
    struct Case {
        const char* what;
        u32 team, controlled, reserved, query_a;
        i32 game_type;
        float countdown, after;
        u32 spawned_players;
        std::string calls;
    };
    const Case cases[] = {
        {"a record outside the current modes does nothing", 2, NO_ID, NO_ID, 0, 0, 3.0f, 3.0f, 0, ""},
        {"it counts down by the frame time", 1, NO_ID, NO_ID, 0, 0, 3.0f, 2.5f, 0, ""},
        {"a reserved record holds", 1, NO_ID, 77, 0, 0, 3.0f, 3.0f, 0, ""},
        {"game type 5 pauses while slot +144 says no", 1, NO_ID, NO_ID, 0, 5, 3.0f, 3.0f, 0, ""},
        {"a lingering entity id sets the countdown to the image's value, then it runs", 1, 60, NO_ID, 0, 0, 3.0f, 29.5f, 0, ""},
        {"run out with nobody spawned: a new delay", 1, NO_ID, NO_ID, 0, 0, 0.25f, 8.0f, 0, ""},
        {"run out with a player spawned: the spawn", 1, NO_ID, NO_ID, 0, 0, 0.25f, -0.25f, 1, "spawn"},
        {"slot +144 spawns at once, and a refusal waits the retry time", 1, NO_ID, NO_ID, 1, 0, 3.0f, 20.0f, 0, "spawn"},
    };
    u32 spawned = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        gcall<entry::object_team_set>(ctx, r, k.team);
        g_query_a = k.query_a;
        entry::session_game_type.set(k.game_type);
        set(r, prb::controlled, k.controlled);
        set(r, reserved_by, k.reserved);
        set(r, countdown, k.countdown);
        if (k.spawned_players != 0 && spawned == 0) {
            // A session player record that has spawned once.
            const u32 s = gcall<entry::cxx_operator_new>(ctx, 0x100);
            guest_fill(s, 0, 0x100);
            put_word(s, 0x09006000u);
            put_word(0x09006000u - 12, 0);
            set(s, oroot::id, 5000u);
            set(s, prb::flag_bits, prb::FLAG_SPAWNED);
            id_table_insert(ctx, entry::player_table_e, s, Flavour::shared);
            spawned = s;
        }
        gcall<entry::auto_player_update>(ctx, r);
        EXPECT_EQ(get(r, countdown), k.after);
        EXPECT_EQ(log(), k.calls);
    }
    // Outside session states 2 and 3 a countdown that ran out stays where it is.
    entry::session_state.set(1);
    g_query_a = 0;
    set(r, countdown, 0.25f);
    gcall<entry::auto_player_update>(ctx, r);
    gcall<entry::auto_player_update>(ctx, r);
    EXPECT_EQ(get(r, countdown), -0.25f);
    EXPECT_EQ(log(), "");
}

TEST_F(AutoPlayerPlay, PlacementReleaseAndTheRespawnCheck) {
    const u32 r = make();
    // A companion without a shape record is turned to the identity and set at the record's own
    // transform (the record's transform is not the default one).
    guest_fill(COMPANION, 0, 0x400);
    put_word(COMPANION, COMPANION_VT);
    put_word(COMPANION_VT - 12, 0x100);
    put_word(COMPANION_VT - 16, 0x100);
    register_double(COMPANION_FN, [](CpuContext& c, u32) { g_log.push_back("turn " + std::to_string(c.a1() == entry::mat3_identity)); });
    register_double(COMPANION_FN + 4, [](CpuContext& c, u32) {
        g_log.push_back("place " + std::to_string(rdf(c.a1())) + " " + std::to_string(c.a3()));
    });
    put_word(COMPANION_VT + 0x2C, COMPANION_FN);
    put_word(COMPANION_VT + 0x10, COMPANION_FN + 4);
    wrf(r + position, 12.0f);
    EXPECT_EQ(gcall<entry::auto_player_place_entity>(ctx, r, COMPANION), 1u);
    EXPECT_EQ(log(), "turn 1, place 12.000000 0");

    // The release: the entity instance is marked, the hook hears of it, the record holds none.
    const u32 e = gcall<entry::cxx_operator_new>(ctx, 0x100);
    guest_fill(e, 0, 0x100);
    put_word(e, 0x09006100u);
    put_word(0x09006100u - 16, 0);
    put_word(0x09006100u - 12, 0);
    set(e, oroot::id, 60u);
    id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
    set(r, prb::controlled, 60u);
    gcall<entry::auto_player_release_entity>(ctx, r);
    EXPECT_EQ(rd32(e + 192) & 0x40u, 0x40u);
    EXPECT_EQ(get(r, prb::controlled), NO_ID);
    EXPECT_EQ(log(), "let go");
    gcall<entry::auto_player_release_entity>(ctx, r);
    EXPECT_EQ(log(), "") << "nothing held, nothing to let go";

    // Message 0x8007: a spawn once the entity is missing or its life has run out.
    const u32 m = gcall<entry::cxx_operator_new>(ctx, netmsg::record_size);
    guest_fill(m, 0, netmsg::record_size);
    set(m, netmsg::kind, u16{0x8007});
    // A life that is no number has not run out.
    for (const auto& [life, spawns] : {std::pair{5.0f, false}, {0.0f, true}, {-1.0f, true}, {std::nanf(""), false}}) {
        wrf(e + 40, life);
        set(r, prb::controlled, 60u);
        EXPECT_EQ(gcall<entry::auto_player_handle_message>(ctx, r, m), 1u);
        EXPECT_EQ(log(), spawns ? "spawn" : "") << life;
    }
    set(r, prb::controlled, 61u);
    gcall<entry::auto_player_handle_message>(ctx, r, m);
    EXPECT_EQ(log(), "spawn") << "no such entity";
    g_may_spawn = 0;
    gcall<entry::auto_player_handle_message>(ctx, r, m);
    EXPECT_EQ(log(), "") << "the record may not spawn";
}

TEST_F(AutoPlayerPlay, RequestsGoOnToTheEntityAndTheLoadoutIsAnswered) {
    net_message_pool_open(8);
    target(50);
    const u32 r = make();
    const u32 m = gcall<entry::cxx_operator_new>(ctx, netmsg::record_size + 16);
    guest_fill(m, 0, netmsg::record_size + 16);
    set(m, netmsg::id, 77u);
    set(m, netmsg::bits, 1u);
    for (const auto& [held, kind, want] : {std::tuple{50u, 27u, "got 1B id 77 bit 1"}, {50u, 0x803Au, "got 803A id 77 bit 1"},
                                          {NO_ID, 27u, ""}}) {
        set(r, prb::controlled, held);
        set(m, netmsg::kind, (u16)kind);
        EXPECT_EQ(gcall<entry::auto_player_handle_message>(ctx, r, m), 1u);
        EXPECT_EQ(log(), want) << kind;
    }
    // The loadout: the six words kit 0x1234 gives, one for each of the image's slot properties
    // (stand-in hashes here), the answer zeroed first. The kit lacks the third slot's property:
    // that word is left as it was.
    {
        constexpr u32 KIT_TYPE = 0x1410F8A8u;
        image_table_put(entry::kit_item_slot_properties, {0x511u, 0x512u, 0x513u, 0x514u, 0x515u, 0x516u, 0u});
        flow_registry::RegistryFile f;
        f.start(1).type(KIT_TYPE, 1).entry(0x1234u, 5);
        for (u32 k = 0; k < 6; ++k)
            if (k != 2) f.ref_prop(0x511u + k, 0xA0 + k, 0);
        flow_registry::load(ctx, f);
    }
    const u32 payload = m + netmsg::record_size;
    wr32(payload + 4, 0x1234u);
    set(m, netmsg::payload, payload);
    set(m, netmsg::kind, u16{0x8031});
    set(r, prb::controlled, 50u);
    for (const auto& [size, answered] : {std::pair{8u, true}, {4u, false}}) {
        set(m, netmsg::size, size);
        g_loadout.clear();
        EXPECT_EQ(gcall<entry::auto_player_handle_message>(ctx, r, m), 1u);
        if (answered) {
            EXPECT_EQ(log(), "got 804E id " + std::to_string(get(r, oroot::id)) + " bit 1");
            EXPECT_EQ(g_loadout, (std::vector<u32>{0xA0, 0xA1, 0, 0xA3, 0xA4, 0xA5}));
        } else {
            EXPECT_EQ(log(), "") << "a payload too short for its word is not read";
        }
    }
    EXPECT_EQ(net_messages_out(), 0u);
}

TEST_F(AutoPlayerPlay, ATeamChangeKeepsThePerTeamListsRight) {
    const u32 r = make();
    set(r, oroot::id, 4321u);
    set(r, prb::team, 1u);
    set(r, prb::team_listed, u8{1});
    ASSERT_EQ(gcall<entry::slot_claim_try>(ctx, 4321u, 5u, 1u), 1u);
    gcall<entry::auto_player_set_team>(ctx, r, 1u);
    EXPECT_EQ(log(), "") << "the same team neither leaves nor joins";
    EXPECT_EQ(gcall<entry::slot_claim_is_free>(ctx, 5u, 1u), 0u);
    gcall<entry::auto_player_set_team>(ctx, r, 0u);
    EXPECT_EQ(gcall<entry::slot_claim_is_free>(ctx, 5u, 1u), 1u) << "the old team's list let the record go";
    EXPECT_EQ(get(r, prb::team), 0u);
    EXPECT_EQ(log(), "name 0 1") << "the new team's list names it (this pairing has no names)";
    set(r, name_key, 0x55u);
    gcall<entry::auto_player_set_team>(ctx, r, 1u);
    EXPECT_EQ(log(), "") << "a named record keeps its name";
    // The text to show: the label when the record says so, else the name.
    set(r, prb::flag_bits, get(r, prb::flag_bits) | prb::FLAG_LABEL);
    EXPECT_EQ(gcall<entry::auto_player_display_text>(ctx, r), r + label);
    set(r, prb::flag_bits, get(r, prb::flag_bits) & ~prb::FLAG_LABEL);
    EXPECT_EQ(gcall<entry::auto_player_display_text>(ctx, r), r + 84);
}
}  // namespace
}  // namespace players_records_auto_player_play_unit_test

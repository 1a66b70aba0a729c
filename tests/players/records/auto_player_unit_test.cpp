// The automatic player record: the file's statics (registry A's record of 0x800D, the table),
// construction with a random countdown drawn from the second generator, the floor and the
// network session's delay, the restart with and without its link event, the reset, and
// destruction out of both tables.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/auto_player.h"
#include "game/players/records/entries.h"
#include "tests/players/records/record_startup.h"
#include "tests/support/guest_fixture.h"

namespace players_records_auto_player_unit_test {
namespace {
// Base address of the fixture's test methods: the double for table offset off sits at FN + off, so
// the one for offset 0x80 is at 0x09003080.
constexpr u32 FN = 0x09003000u;
// K is 2^-31, which scales a drawn integer before the span HI - LO is applied: a draw of
// 0x40000000 gives 0.5, so a delay of 2 + 0.5 * 8 = 6. FLOOR lies above LO on purpose: draws that
// land between 2 and 3 are the ones the floor changes.
constexpr float LO = 2.0f, HI = 10.0f, K = 1.0f / 2147483648.0f, FLOOR = 3.0f;
std::vector<std::string> g_log;
// The slot lambdas capture nothing, so the answers they give live at namespace scope. SetUp puts
// them back to 0, and a test sets them just before the call that asks.
float g_network_delay = 0.0f;
u32 g_query_a = 0;

class AutoPlayerRecord : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        // The log outlives a test, so entries of an earlier one would otherwise show up in the
        // exact comparison of the shutdown.
        g_log.clear();
        g_network_delay = 0.0f, g_query_a = 0;
        // The image's floats of the delay and the record's table (methods of a test class).
        entry::auto_player_delay_low.set(LO);
        entry::auto_player_delay_high.set(HI);
        entry::auto_player_delay_scale.set(K);
        entry::auto_player_delay_floor.set(FLOOR);
        entry::auto_player_value120_start.set(0.75f);
        entry::auto_player_colour_scale.set(1.0f);
        slot(0x80, [](CpuContext& c, u32) { c.setf(0, g_network_delay); });
        slot(0x90, [](CpuContext& c, u32) { c.v0() = g_query_a; });
        for (u32 off : {0x1Cu, 0x20u, 0x24u, 0x28u}) slot(off, [](CpuContext&, u32) {});  // the object model's state hooks
        id_table_init(ctx, entry::member_table, 2);
        // Whether the record keeps the session in step: asked when its switch-off links fire.
        slot(0x44, [](CpuContext& c, u32) {
            g_log.push_back("sync asked");
            c.v0() = 0;
        });
        slot(0x74, [](CpuContext& c, u32) { g_log.push_back("release"); });  // the record's let-go hook
        record_startup::auto_players(ctx);
    }
    // Registers fn at its own address and writes that address into the record's table, so a
    // virtual call through off lands in fn. The table is shared: the change holds for every
    // automatic record, not for one.
    void slot(u32 off, GuestFn fn) {
        register_double(FN + off, fn);
        put_word(entry::auto_player_vtable + off, FN + off);
    }
    // Builds a record directly on guest heap memory, with no lookup by id first. The constructor
    // itself files the record in the tables and draws the countdown, so a test must seed the
    // generator before calling this.
    u32 make(u32 id) {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, aplayer::size);
        gcall<entry::auto_player_ctor>(ctx, r, id);
        return r;
    }
    // The delay the second generator's next step gives, as the record draws it.
    static float expected_draw() {
        // Drawing advances the generator, so both state words are kept and put back below. The
        // code under test then starts from the same state and must arrive at the same value.
        const u32 saved_a = rd32(entry::rng_second), saved_b = rd32(entry::rng_second + 4);
        const float v = LO + u32_to_f32(game_rng_draw(entry::rng_second)) * K * (HI - LO);
        wr32(entry::rng_second, saved_a);
        wr32(entry::rng_second + 4, saved_b);
        return v >= FLOOR ? v : FLOOR;
    }
};

TEST_F(AutoPlayerRecord, TheStaticsFileType800DAndBuildTheTable) {
    // No static constructor is run here beforehand: the start-up in SetUp has already filed the
    // type, and the test looks at the result.
    const u32 reg = gcall<entry::type_registry_a>(ctx);
    const u32 rec = gcall<entry::type_registry_find>(ctx, reg, 0x800Du);
    ASSERT_EQ(rec, u32{entry::type800d_type_record});
    EXPECT_EQ(rd16(rec), 0x800Du);
    EXPECT_EQ(rd32(rec + 4), u32{entry::type800d_descriptor});
    EXPECT_EQ(rd32(rec + 8), guest_entry_address(entry::type800d_find_or_create));
    EXPECT_EQ(rd32(rec + 12), guest_entry_address(entry::player_state_schema_create));
    EXPECT_EQ(get(entry::spawner_table, idtab::size), 4u);
    // A record in the table makes the count of 0 below meaningful, since an empty table would pass
    // without the destructor doing anything.
    make(30);
    gcall<entry::auto_player_statics_dtor>(ctx);
    EXPECT_EQ(get(entry::spawner_table, idtab::count), 0u);
    // Builds the table again, so that the test ends with the statics constructed as SetUp left
    // them.
    gcall<entry::auto_player_statics_ctor>(ctx);
}

TEST_F(AutoPlayerRecord, ARecordStartsItsCountdownFromTheSecondGenerator) {
    put_words(entry::rng_second, {0x12345678u, 0x9ABCDEF0u});
    put_words(entry::rng_main, {1u, 2u});
    // Must be worked out before make, whose constructor steps the same generator.
    const float want = expected_draw();
    const u32 r = make(31);
    EXPECT_EQ(get(r, aplayer::countdown), want);
    EXPECT_EQ(rd32(entry::rng_main), 1u) << "the main generator is not stepped";
    EXPECT_NE(rd32(entry::rng_second), 0x12345678u);
    EXPECT_EQ(get(r, oroot::vtable), u32{entry::auto_player_vtable});
    EXPECT_EQ(get(r, oroot::flags) & oroot::TYPE_MASK, 0x800Du);
    EXPECT_EQ(get(r, prb::flag_bits) & prb::FLAG_AUTO, prb::FLAG_AUTO);
    EXPECT_EQ(get(r, aplayer::options), aplayer::OPT_STATE);
    EXPECT_EQ(get(r, aplayer::reserved_by), 999u);
    EXPECT_EQ(get(r, aplayer::entity_value120), 0.75f);
    // Offset 16 is the fifth of nine floats, the middle of the diagonal, so a zeroed matrix would
    // not pass for the identity.
    EXPECT_EQ(rdf(r + aplayer::orientation + 16), rdf(entry::mat3_identity + 16));
    EXPECT_EQ(id_table_find(entry::spawner_table, 31, true, Flavour::game), r);
    EXPECT_EQ(id_table_find(entry::all_objects_table, 31, true, Flavour::game), r);
    // From here on r is only a stale address; the checks below search by id and do not read
    // through it.
    gcall<entry::auto_player_delete>(ctx, r);
    EXPECT_EQ(id_table_find(entry::spawner_table, 31, true, Flavour::game), 0u);
    EXPECT_EQ(id_table_find(entry::all_objects_table, 31, true, Flavour::game), 0u);
}

TEST_F(AutoPlayerRecord, TheDelayHasAFloorAndInANetworkSessionComesFromTheRecord) {
    const u32 r = make(32);
    // a and b seed the generator, own is what the record's slot 0x80 answers, and a negative want
    // means the value is taken from expected_draw. The network rows work out with LO 2 and FLOOR
    // 3: 5 stands as it is; 1 is below LO, so 1 + 7 = 8; 0.5 + 1 = 1.5 is still under the floor
    // and becomes 3.
    struct Case {
        const char* what;
        bool networked;
        u32 a, b;
        float own, period, want;
    } cases[] = {
        {"a small draw is raised to the floor", false, 1u, 0u, 0.0f, 0.0f, FLOOR},
        {"a large draw", false, 0x00007FFFu, 0x7FF00000u, 0.0f, 0.0f, -1.0f},
        {"network: the record's delay", true, 0u, 0u, 5.0f, 7.0f, 5.0f},
        {"network: below lo, the wave period added", true, 0u, 0u, 1.0f, 7.0f, 8.0f},
        {"network: still below the floor", true, 0u, 0u, 0.5f, 1.0f, FLOOR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::net_session_networked.set(c.networked ? 1 : 0);
        put_words(entry::rng_second, {c.a, c.b});
        g_network_delay = c.own;
        entry::wave_period.set(c.period);
        // Evaluated after the seeding and before the call, because the draw depends on the state
        // words just written.
        const float want = c.want >= 0.0f ? c.want : expected_draw();
        // A value no case expects, so a delay that never reached the float result register would
        // be noticed.
        ctx.setf(0, -1.0f);
        gcall<entry::auto_player_random_delay>(ctx, r);
        EXPECT_EQ(ctx.getf(0), want);
        // Compares two truths: the first state word must still equal its seed in a network session
        // and must differ from it outside one.
        EXPECT_EQ(rd32(entry::rng_second) == c.a, c.networked) << "the generator steps only outside a network session";
    }
    entry::net_session_networked.set(0);
}

TEST_F(AutoPlayerRecord, FindOrCreateByKeyAndAlwaysMakeFor999) {
    const u32 r = gcall<entry::type800d_find_or_create>(ctx, 40u);
    EXPECT_EQ(get(r, oroot::id), 40u);
    EXPECT_EQ(gcall<entry::type800d_find_or_create>(ctx, 40u), r);
    set(r, oroot::flags, get(r, oroot::flags) | oroot::REMOVING);
    const u32 again = gcall<entry::type800d_find_or_create>(ctx, 40u);
    EXPECT_NE(again, r) << "a record being removed is not found";
    // 999 stands for no id, so it can't serve as a key: each call makes a separate record, which
    // gets an id of its own and is filed under that.
    const u32 a = gcall<entry::type800d_find_or_create>(ctx, 999u), b = gcall<entry::type800d_find_or_create>(ctx, 999u);
    EXPECT_NE(a, b);
    EXPECT_NE(get(a, oroot::id), 999u);
    EXPECT_NE(get(a, oroot::id), get(b, oroot::id));
    EXPECT_EQ(id_table_find(entry::spawner_table, get(b, oroot::id), true, Flavour::game), b);
}

TEST_F(AutoPlayerRecord, RestartRedrawsAndResetsWhenAsked) {
    const u32 r = make(33);
    struct Case {
        const char* what;
        u32 fire, options, query_a;
        bool reset;
    } cases[] = {
        {"plain", 0, aplayer::OPT_STATE, 0, false},
        {"fired", 1, aplayer::OPT_STATE, 0, false},
        {"reset pending", 0, aplayer::OPT_RESET | aplayer::OPT_SOLDIER, 1, true},
    };
    // The cases share one record, so each pass writes again every field that a reset would clear.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_words(entry::rng_second, {0x1000u, 0x2000u});
        const float want = expected_draw();
        set(r, aplayer::options, c.options);
        set(r, oroot::ref_name, 0x55u);
        set(r, aplayer::notify_node, 4u);
        set(r, prb::controlled, 40u);
        set(r, prb::flag_bits, get(r, prb::flag_bits) | prb::FLAG_PLACED);
        wrf(r + aplayer::position, 9.0f);
        g_query_a = c.query_a;
        gcall<entry::auto_player_restart>(ctx, r, c.fire);
        EXPECT_EQ(get(r, aplayer::countdown), want);
        EXPECT_EQ(get(r, oroot::ref_name), c.reset ? 0u : 0x55u);
        EXPECT_EQ(get(r, aplayer::notify_node), c.reset ? 999u : 4u);
        EXPECT_EQ(rdf(r + aplayer::position), c.reset ? 0.0f : 9.0f);
        // A reset leaves just OPT_STATE, dropping the request bit along with OPT_SOLDIER, so the
        // next restart doesn't reset again. Without a reset the options stay as they were.
        EXPECT_EQ(get(r, aplayer::options), c.reset ? aplayer::OPT_STATE : c.options);
        EXPECT_EQ((get(r, prb::flag_bits) & prb::FLAG_PLACED) != 0, !c.reset);
        EXPECT_EQ(get(r, prb::controlled), c.query_a ? 999u : 40u);
    }
    // The shutdown fires the record's switch-off links (asking whether to tell the session), then
    // lets the entity go: the record's hook hears of it and the record holds none.
    set(r, prb::controlled, 40u);
    gcall<entry::auto_player_shutdown>(ctx, r);
    // The log was not cleared since SetUp, so this also shows that none of the restarts called
    // either hook, not even the one that took the controlled id from 40 to 999.
    EXPECT_EQ(g_log, (std::vector<std::string>{"sync asked", "release"}));
    EXPECT_EQ(get(r, prb::controlled), 999u);
}
}  // namespace
}  // namespace players_records_auto_player_unit_test

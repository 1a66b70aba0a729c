// The spawn point of a session player: the set-up record copied in (definition by the registry's
// category list, else the team's default), the selection (the hint, the game-type-5 walk, the
// definition's keys and spawn style) and the choice (keep, free, handed over, eviction of an
// occupant, the random draw of the second generator). Spawn points are path sets of the table the
// path-set file's start-up builds, and the path-set searches run over them as they stand.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/libcxx/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/players/records/record_startup.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace players_spawn_points_unit_test {
namespace {
constexpr u32 SOLDIER = 0x203E217Du, STARFIGHTER = 0x05D04860u, WALKER = 0xD09A5036u;
constexpr u32 STYLE = 0xA25F3BB9u, STYLE_A = 0x3EC2F729u, STYLE_B = 0x0030CFFAu;
constexpr u32 FIGHTER_A = 0x70, FIGHTER_B = 0x78, FIGHTER_PLAIN = 0x80;  // starfighters of spawn styles A, B and none
constexpr u32 REC_VT = 0x09030000u, FN = 0x09031000u;
constexpr u32 OBJECTS = 0x09040000u;  // 0x400 bytes each; vbase objects keep their id base at +0x100
constexpr u32 OBJ_VT = 0x09050000u;   // the objects' class: slot +60 answers from the object's word +0x300
constexpr u32 USABLE_FN = 0x09051000u, RELEASE_FN = 0x09051010u;
constexpr u32 CTL = 0x09070000u, CTL_VT = 0x09070100u, CTL_ID = 5005;  // the occupants' controller
constexpr u32 Q = 0x09060000u;        // a set-up record
constexpr u32 ID_AT = 0x100;
constexpr u32 NO = 999;

std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }
std::string log() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
    g_log.clear();
    return s;
}
bool g_trace = false;  // the objects' usable slot notes each object it is asked about
constexpr u32 LINK_HASH = 0x3EC2F729u;  // the class hash at +256 of an object that holds a point

class SpawnPointChoice : public GuestFixture {
protected:
    u32 next = 0;
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_trace = false;
        record_startup::auto_players(ctx);
        gcall<entry::controller_file_statics_ctor>(ctx);
        entry::path_set_colour_scale.set(1.0f);  // stands in for the image's value
        gcall<entry::path_set_static_init_ctor>(ctx);
        for (u32 t : {u32{entry::flyer_companions_by_id}, u32{entry::active_set_host},
                      u32{entry::entity_id_table}, u32{entry::vehicle_table}})
            id_table_init(ctx, t, 2);
        // The image's team mask (here one that keeps every team bit); a team change asks the
        // network layer to send the object's record again.
        image_table_put(entry::team_mask.addr, {0xFu});
        // An occupant that carries a companion gives it back to its controller: the seat's
        // release notes the occupant's id.
        register_double(RELEASE_FN, [](CpuContext& c, u32) { g_log.push_back("resolve " + str(rd32(c.a0() + ID_AT + 4))); });
        put_word(OBJ_VT + 240, RELEASE_FN);
        register_double(RELEASE_FN + 4, [](CpuContext&, u32) {});
        put_word(OBJ_VT + 252, RELEASE_FN + 4);
        register_double(RELEASE_FN + 8, [](CpuContext&, u32) {});
        put_word(CTL_VT + 132, RELEASE_FN + 8);
        register_double(USABLE_FN, [](CpuContext& c, u32) {
            if (g_trace) g_log.push_back("usable " + str(rd32(c.a0() + 4)));
            c.v0() = rd32(c.a0() + 0x300);
        });
        put_word(OBJ_VT + 0x3C, USABLE_FN);
        put_words(OBJ_VT - 16, {ID_AT, 0x200});
        // Starfighter definitions of each spawn style.
        flow_registry::RegistryFile f;
        f.start(1).type(STARFIGHTER, 3).entry(FIGHTER_A, 1).ref_prop(STYLE, STYLE_A, 0).entry(FIGHTER_B, 1).ref_prop(STYLE, STYLE_B, 0);
        f.entry(FIGHTER_PLAIN, 0);
        flow_registry::load(ctx, f);
        guest_fill(flow_registry::FILE_BUF, 0, (u32)f.b.size());
    }
    u32 record(u32 team, u32 category, u32 name) {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, splayer::size);
        gcall<entry::player_record_base_ctor>(ctx, r, 999u);
        set(r, oroot::vtable, REC_VT);
        gcall<entry::player_record_base_set_team_fields>(ctx, r, team);
        set(r, oroot::ref_category, category);
        set(r, oroot::ref_name, name);
        return r;
    }
    // A usable object with `id` at +4 (or at its id base's +4 for a vbase object).
    u32 object(u32 id, bool vbase = false, u32 usable = 1) {
        const u32 o = OBJECTS + 0x400 * next++;
        guest_fill(o, 0, 0x400);
        put_word(o, OBJ_VT);
        put_word(o + 4, id);
        if (vbase) put_word(o + ID_AT + 4, id);
        put_word(o + 0x300, usable);
        put_word(o + 308, NO);  // the ring head a vehicle companion keeps: none
        gcall<entry::object_team_set>(ctx, o, 0xFu);  // every team bit: it shares one with any record
        return o;
    }
    // A spawn point of kind 3 of `team` in the path-set table (its occupant the object it links).
    u32 point(u32 id, u32 occupancy = 0, u32 occupant = NO, u32 team = 2) {
        const u32 p = object(id);
        put_word(p + 60, team);
        put_word(p + 64, 3);
        put_word(p + 132, occupancy);
        put_word(p + 136, occupant);
        id_table_insert(ctx, entry::type803c_objects_by_id, p, Flavour::game);
        return p;
    }
    u32 occupant(u32 id) {
        const u32 o = object(id, true);
        put_word(o + 692, 321);
        id_table_insert(ctx, entry::flyer_companions_by_id, o, Flavour::id_vbase);
        return o;
    }
    u32 choose(u32 r, u32 team, u32 mask, u32 a, u32 keep, u32 b) {
        return gcall<entry::spawn_point_choose>(ctx, r, team, mask, a, keep, b);
    }
};

TEST_F(SpawnPointChoice, TheSetUpRecordGoesIntoTheRecord) {
    using L = controller_team_default_hash_label;
    image_table_put(entry::team_hash_jump_table, {(u32)L::at_089F91AC, (u32)L::at_089F91B8, (u32)L::at_089F91C4, (u32)L::at_089F91D0,
                                            (u32)L::at_089F91DC});
    put_words(entry::registry_category_keys, {WALKER, STARFIGHTER, 0});  // the image's list
    struct Case {
        const char* what;
        u32 name;
        u32 want_name, want_category, want152;
    };
    const Case cases[] = {
        {"a registered definition", FIGHTER_B, FIGHTER_B, STARFIGHTER, 0x110},
        {"an unknown one: the team's default", 0x999, 0xE3279FD0u, STARFIGHTER, 0x110},
        {"none: the soldier named by +16", 0, 0x110, SOLDIER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 r = record(1, 0, 0);
        for (u32 off = 0; off < 88; off += 4) put_word(Q + off, 0x100 + off);
        put_word(Q + 8, 0);  // no hint: no spawn point
        put_word(Q + 24, c.name);
        wr8(Q + 56, 0);
        gcall<entry::spawn_setup_apply>(ctx, r, Q);
        EXPECT_EQ(get(r, oroot::ref_name), c.want_name);
        EXPECT_EQ(get(r, oroot::ref_category), c.want_category);
        EXPECT_EQ(rd32(r + 152), c.want152);
        const struct {
            u32 at, from;
        } copies[] = {{168, 28}, {172, 32}, {176, 36}, {136, 36}, {164, 20}, {188, 44}, {192, 40}, {196, 48}, {200, 52}};
        for (const auto& k : copies) EXPECT_EQ(rd32(r + k.at), 0x100 + k.from) << k.at;
        for (u32 k = 0; k < 6; ++k) EXPECT_EQ(rd32(r + 204 + 4 * k), 0x100 + 64 + 4 * k);
        EXPECT_EQ(rd32(r + 160), 0u);
    }
    const u32 r = record(1, SOLDIER, 0x55);
    gcall<entry::spawn_setup_apply>(ctx, r, 0u);
    EXPECT_EQ(get(r, oroot::ref_name), 0x55u) << "no set-up record, nothing done";
}

TEST_F(SpawnPointChoice, TheHintAndTheDefinitionDecide) {
    for (u32 type : {0x0029u, 0x8002u, 0x8008u, 0x8032u, 0x803Cu, 0x8001u}) {
        const u32 o = object(5000 + type);
        wr16(o + 8, (u16)type);
        id_table_insert(ctx, entry::game_objects_by_id, o, Flavour::game);
    }
    const u32 p600 = point(600);
    struct Case {
        const char* what;
        u32 category, name, hint, keep;
        u32 want;
        bool searched;  // the spawn points were looked at
    };
    const Case cases[] = {
        {"hint 0", STARFIGHTER, FIGHTER_PLAIN, 0, 0, 0, false},
        {"a hint of type 0x8032", SOLDIER, 0, 5000 + 0x8032, 0, 5000 + 0x8032, false},
        {"a hint of type 0x0029", SOLDIER, 0, 5000 + 0x0029, 0, 5000 + 0x0029, false},
        {"a hint of type 0x8001 goes on", SOLDIER, 0, 5000 + 0x8001, 0, NO, false},
        {"a soldier needs no point", SOLDIER, 0, NO, 0, NO, false},
        {"an unknown category neither", 0x1234, 0, NO, 0, NO, false},
        {"a starfighter takes the free point", STARFIGHTER, FIGHTER_PLAIN, NO, 0, 600, true},
    };
    g_trace = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 r = record(2, c.category, c.name);
        set(r, splayer::path_placement, u8{1});
        put_word(p600 + 132, 0);
        EXPECT_EQ(gcall<entry::spawn_point_select>(ctx, r, c.hint, 0xFu, 2u, c.keep), c.want);
        EXPECT_EQ(get(r, splayer::path_placement), 0u);
        EXPECT_EQ(!log().empty(), c.searched);
        EXPECT_EQ(rd32(p600 + 132), c.want == 600 ? 1u : 0u) << "chosen points are marked";
    }
    // With the keep flag the point is not marked, and the entity's own keys count: a soldier
    // record driving a starfighter (the vehicle its word +308 names) gets a point.
    const u32 fighter = object(77, true);
    set(fighter + ID_AT, oroot::ref_category, STARFIGHTER);
    set(fighter + ID_AT, oroot::ref_name, FIGHTER_PLAIN);
    id_table_insert(ctx, entry::vehicle_table, fighter, Flavour::id_vbase);
    const u32 body = object(76, true);
    id_table_insert(ctx, entry::entity_id_table, body, Flavour::id_vbase);
    const u32 r = record(2, SOLDIER, 0);
    put_word(p600 + 132, 0);
    set(r, prb::controlled, 76u);
    put_word(body + 308, 77u);
    EXPECT_EQ(gcall<entry::spawn_point_select>(ctx, r, NO, 0xFu, 2u, 1u), 600u);
    EXPECT_EQ(rd32(p600 + 132), 0u);
    put_word(body + 308, 76u);  // it carries itself: its own (soldier) keys
    EXPECT_EQ(gcall<entry::spawn_point_select>(ctx, r, NO, 0xFu, 2u, 1u), NO);
}

// Game type 5 without the keep flag: the first usable object of the host's active set sharing a
// team bit answers; when the choice finds nothing, the first usable one whatever its team.
TEST_F(SpawnPointChoice, TheActiveSetAnswersInGameType5AndAsTheLastResort) {
    const u32 unusable = object(801, false, 0), usable = object(802);
    id_table_insert(ctx, entry::active_set_host, unusable, Flavour::game);
    id_table_insert(ctx, entry::active_set_host, usable, Flavour::game);
    entry::session_game_type.set(5);
    EXPECT_EQ(gcall<entry::spawn_point_select>(ctx, record(2, SOLDIER, 0), NO, 0xFu, 2u, 0u), 802u);
    gcall<entry::object_team_set>(ctx, usable, 0u);  // no team bit shared: the walk gives nothing, a soldier needs no point
    EXPECT_EQ(gcall<entry::spawn_point_select>(ctx, record(2, SOLDIER, 0), NO, 0xFu, 2u, 0u), NO);
    EXPECT_EQ(gcall<entry::spawn_point_select>(ctx, record(2, STARFIGHTER, FIGHTER_PLAIN), NO, 0xFu, 2u, 0u), 802u);
    EXPECT_EQ(get(u32{entry::active_set_host}, idtab::walks), 0u);
}

TEST_F(SpawnPointChoice, TheChoiceKeepsTakesOrEvicts) {
    // Team 2's points: free, handed over (occupant 90), chosen (occupant 91), chosen with nobody
    // linked, and one whose linked object (95) is a holder of the other side.
    const u32 p500 = point(500), p502 = point(502, 2, 90), p503 = point(503, 1, 91), p504 = point(504, 1);
    const u32 p505 = point(505, 5, 95);
    const u32 o90 = occupant(90), o91 = occupant(91), holder = occupant(95);
    put_word(holder + 256, LINK_HASH);
    put_word(holder + 4, 0);  // its team code: side 0
    const u32 carrier = object(92, true);
    id_table_init(ctx, entry::member_table, 2);
    id_table_insert(ctx, entry::member_table, carrier, Flavour::id_vbase);
    guest_fill(CTL, 0, 0x40);
    put_words(CTL, {CTL_VT, CTL_ID});
    id_table_insert(ctx, entry::all_objects_table, CTL, Flavour::game);
    for (u32 o : {o90, o91}) put_word(o + 312, 92), put_word(o + 32, CTL_ID);
    struct Case {
        const char* what;
        u32 a, keep, b;
        std::vector<u32> live;  // the points that take part
        u32 no_local, side;
        u32 want, placement;
        const char* effects;
    };
    const Case cases[] = {
        {"a free point", 0, 0, 0, {500, 502, 503}, 0, 0, 500, 0, ""},
        {"style B: free, then path placement", 0, 0, 1, {500, 502}, 0, 0, 500, 1, ""},
        {"style B: handed over", 0, 0, 1, {502, 503}, 0, 0, 502, 1, ""},
        {"style A and a held point: as B", 1, 0, 0, {502, 505}, 0, 0, 502, 1, ""},
        {"style A on the team's own side: as B", 1, 0, 0, {500}, 0, 2, 500, 1, ""},
        {"handed over without B: its occupant is evicted", 0, 0, 0, {502, 503}, 0, 0, 502, 0, "resolve 90"},
        {"style A on the server: a chosen one is taken over", 1, 0, 0, {503}, 1, 0, 503, 0, "resolve 91"},
        {"otherwise the first handed over or chosen", 0, 0, 0, {504}, 0, 0, 504, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (u32 p : {p500, p502, p503, p504, p505})
            put_word(p + 0x300, std::find(c.live.begin(), c.live.end(), rd32(p + 4)) != c.live.end() ? 1u : 0u);
        put_word(p500 + 132, 0);
        put_word(p504 + 132, 1);
        put_word(carrier + 32, 1000);  // a player's unit
        entry::net_no_local_player.set((u8)c.no_local);
        put_word(p502 + 132, 2);
        put_word(p502 + 136, 90);
        put_word(p503 + 132, 1);
        put_word(p503 + 136, 91);
        put_word(o90 + 692, 321);
        put_word(o90 + 192, 1);
        put_word(o91 + 692, 321);
        put_word(carrier + 0x200 + 68, 3);
        const u32 r = record(c.side == 2 ? 2 : 1, STARFIGHTER, FIGHTER_PLAIN);
        set(r, prb::side, (i32)c.side);
        set(r, splayer::path_placement, u8{0});
        EXPECT_EQ(choose(r, 2, 0xFu, c.a, c.keep, c.b), c.want);
        EXPECT_EQ(get(r, splayer::path_placement), c.placement);
        std::string effects;
        for (const std::string& l : g_log)
            if (l.rfind("resolve", 0) == 0) effects += (effects.empty() ? "" : ", ") + l;
        g_log.clear();
        EXPECT_EQ(effects, c.effects);
        if (c.want == 502 && c.placement == 0) {
            EXPECT_EQ(rd32(p502 + 132), 0u);
            EXPECT_EQ(rd32(p502 + 136), NO);
            EXPECT_EQ(rd32(o90 + 692), NO);
            EXPECT_EQ(rd32(o90 + 192), 0x41u);
        }
        if (c.want == 503) {
            EXPECT_EQ(rd32(p503 + 132), 0u);
            EXPECT_EQ(rd32(o91 + 692), NO);
            EXPECT_EQ(rd32(carrier + 0x200 + 68), 2u) << "the carrier's bit 0 cleared";
        }
    }
}

// The point in use stays with the keep flag in mode 1 while this record's entity holds it or it
// is free; mask bit 3 clear leaves only that and the random choice.
TEST_F(SpawnPointChoice, KeepingAndTheRandomChoice) {
    const u32 kept = point(510, 1, 40, 0);  // of no team: only the keep flag finds it
    entry::mode_flags.set(1);
    const u32 r = record(2, STARFIGHTER, FIGHTER_PLAIN);
    set(r, prb::second_id, 510u);
    set(r, prb::controlled, 40u);
    EXPECT_EQ(choose(r, 2, 0x7u, 0, 1, 0), 510u);
    set(r, prb::controlled, 41u);  // another's entity holds it: drawn at random from none
    EXPECT_EQ(choose(r, 2, 0x7u, 0, 1, 0), NO);
    put_word(kept + 132, 0);  // free again
    EXPECT_EQ(choose(r, 2, 0x7u, 0, 1, 0), 510u);
    EXPECT_EQ(choose(r, 2, 0x7u, 0, 0, 0), NO) << "not without the keep flag";
    EXPECT_EQ(log(), "");

    // The draw: (step >> 1) mod count among the team's points, else among those of team value 2,
    // counted in the table's order (by id & 3: 520, 521, 530).
    const u32 t2a = point(520, 0, NO, 1), t2b = point(521, 0, NO, 1), either = point(530);
    struct Case {
        std::vector<u32> team, side;
        u32 seed;
    };
    const Case cases[] = {{{t2a, t2b}, {either}, 1}, {{t2a, t2b}, {either}, 0x12345678u}, {{t2a, t2b}, {}, 0xFFFFFFFFu}, {{}, {either}, 5}, {{}, {}, 9}};
    std::vector<u32> seen;
    for (const Case& c : cases) {
        for (u32 p : {t2a, t2b, either}) {  // the record's team 1 and the team value either side may take
            const bool live = std::find(c.team.begin(), c.team.end(), p) != c.team.end() ||
                              std::find(c.side.begin(), c.side.end(), p) != c.side.end();
            put_word(p + 0x300, live ? 1u : 0u);
        }
        const std::vector<u32>& pool = c.team.empty() ? c.side : c.team;
        put_words(entry::rng_second, {c.seed, 0});
        put_words(0x09070000u, {c.seed, 0});
        u32 want = NO, index = 0;
        if (!pool.empty()) {
            index = game_rng_below(0x09070000u, (u32)pool.size());
            want = rd32(pool[index] + 4);
        }
        for (u32 p : {t2a, t2b, either}) put_word(p + 132, 0);
        EXPECT_EQ(choose(r, 1, 0x7u, 0, 0, 0), want) << c.seed;
        if (want != NO) {
            EXPECT_EQ(rd32(pool[index] + 132), 1u) << "marked chosen";
            for (u32 p : {t2a, t2b, either})
                if (p != pool[index]) { EXPECT_EQ(rd32(p + 132), 0u) << "only the drawn point is marked"; }
        }
        EXPECT_EQ(rd32(entry::rng_second), rd32(0x09070000u)) << "one draw, or none";
        seen.push_back(want);
        log();
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), 520u), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 521u), seen.end());
}
}  // namespace
}  // namespace players_spawn_points_unit_test

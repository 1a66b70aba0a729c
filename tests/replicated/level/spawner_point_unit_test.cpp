// The spawner's point: its reader's versions (fields, flag, range, old gate block), the writer
// read back through the loader's registry, the table it stands in while alive, and where it puts a
// unit: its own position, or a sector point of its team drawn by the weights its team's
// controllers give, with one step of the game's generator.
#include <cstring>
#include <vector>
#include "game/flow/level/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/registry.h"
#include "game/objects/teamed_base.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/sector_point.h"
#include "game/replicated/level/spawner_point.h"
#include "game/resources/anim/entries.h"
#include "game/sides/entries.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"

namespace replicated_level_spawner_point_unit_test {
namespace {
using namespace path_test;

constexpr u32 Q = SCRATCH + 0x100;
constexpr u32 UNIT_VT = S + 0x7400;   // the controlled units' class (not built here)
constexpr u32 UNITS = S + 0x8000;     // units, 0x400 apart
constexpr u32 CONTROLLERS = S + 0xA000;  // controller records, 0x100 apart
constexpr u32 UNIT_POSITION = 0x200, UNIT_MATRIX = 0x220;
constexpr u32 ACTIVE = 0x300;         // a test word of each sector point the active slot answers
constexpr u32 FN = S + 0x9000;
constexpr u32 GATE_MASK = 0x15;       // the game types an old gate block names
constexpr float A = 1.5f, B = 4.0f;

u32 bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

class SpawnerPointTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        gcall<entry::cone_path_node_file_statics_ctor>(ctx);
        gcall<entry::sector_point_statics_ctor>(ctx);
        gcall<entry::spawner_point_statics_ctor>(ctx);
        entry::quat_pack_bias.set(0.75f);
        entry::quat_pack_scale.set(682.0f);
        entry::quat_pack_half.set(0.5f);
        image_table_put(entry::quat_identity, {0, 0, 0, bits(1.0f)});
        image_table_put(entry::vec3_zero, {0, 0, 0});
        image_table_put(entry::mat3_identity, {bits(1), 0, 0, 0, bits(1), 0, 0, 0, bits(1)});
        // The image's constants these classes read.
        entry::sector_unpack_scale.set(1.0f / 682.0f);
        entry::sector_unpack_offset.set(0.75f);
        entry::sector_unpack_unit.set(1.0f);
        entry::sector_point_outer_default.set(30.0f);
        entry::sector_point_inner_default.set(1.0f);
        entry::spawner_point_range_default.set(400.0f);
        entry::spawner_point_quat_w_default.set(1.0f);
        entry::spawner_view_threshold.set(0.5f);
        entry::spawner_draw_scale.set(1.0f / 2147483648.0f);
        entry::planner_site_bonus_a.set(A);
        entry::planner_site_bonus_view.set(B);
        image_table_put(entry::spawner_point_vtable + 0x2C, {guest_entry_address(entry::spawner_point_load)});
        image_table_put(entry::sector_point_vtable + 0x84, {guest_entry_address(entry::sector_point_contains)});
        // Which routine sits in the sector point's active slot is not known here: the test's
        // method answers a word of the point.
        register_double(FN, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + ACTIVE); });
        image_table_put(entry::sector_point_vtable + 0x3C, {FN});
        // The image's team mask lets all four team bits through; a team change asks the network
        // layer to resend the object.
        image_table_put(entry::team_mask.addr, {tbase::TEAM_BITS});
        // The controllers' table comes from its file's start-up; the units' table belongs to
        // classes whose start-up is not built.
        gcall<entry::session_player_statics_ctor>(ctx);
        id_table_init(ctx, entry::entity_id_table, 3);
        put_words(UNIT_VT - 16, {0, 0});
        register_double(FN + 0x10, [](CpuContext& c, u32) { c.v0() = c.a0() + UNIT_POSITION; });
        register_double(FN + 0x20, [](CpuContext& c, u32) { c.v0() = c.a0() + UNIT_MATRIX; });
        put_word(UNIT_VT + 0x14, FN + 0x10);
        put_word(UNIT_VT + 0x18, FN + 0x20);
    }
    u32 spawner(Vec3 at, bool dynamic, u32 team = 1) {
        const u32 p = gcall<entry::spawner_point_create>(ctx, 999u);
        vec3_put(p + spawner_point::position, at);
        set(p, spawner_point::dynamic, u8{dynamic ? u8{1} : u8{0}});
        gcall<entry::object_team_set>(ctx, p, team);
        return p;
    }
    // A sector point looking along +Z (half angle 60 degrees), in use, filed in the table.
    u32 sector_point(u32 id, Vec3 at, u32 team = 1) {
        const u32 p = gcall<entry::sector_point_create>(ctx, id);
        vec3_put(p + sector::position, at);
        gcall<entry::quat_pack_10bit>(ctx, sector::rotation.at(p), entry::quat_identity);
        set(p, sector::cosine, 0.5f);
        gcall<entry::object_team_set>(ctx, p, team);
        put_word(p + ACTIVE, 1);
        id_table_insert(ctx, entry::spot_table, p, Flavour::game);
        return p;
    }
    // Controller i of `team` controlling unit i (standing at `at`, looking along `forward`), or a
    // unit that is not found.
    void controller(u32 i, u32 team, Vec3 at, Vec3 forward, bool unit_found = true) {
        const u32 k = CONTROLLERS + 0x100 * i, u = UNITS + 0x400 * i, id = 4100 + i;
        guest_fill(k, 0, 0x100);
        put_word(k + 4, 4000 + i);
        gcall<entry::object_team_set>(ctx, k, team);
        put_word(k + 60, id);
        id_table_insert(ctx, entry::player_table_e, k, Flavour::game);
        if (!unit_found) return;
        guest_fill(u, 0, 0x400);
        put_word(u, UNIT_VT);
        put_word(u + 4, id);
        vec3_put(u + UNIT_POSITION, at);
        // Only the third column (the forward direction) matters here.
        put_words(u + UNIT_MATRIX, {bits(1), 0, bits(forward.x), 0, bits(1), bits(forward.y), 0, 0, bits(forward.z)});
        id_table_insert(ctx, entry::entity_id_table, u, Flavour::id_vbase);
    }
    u32 position(u32 sp) { return gcall<entry::spawner_point_position>(ctx, sp); }
    void rng(u32 a, u32 b) {
        set(entry::rng_main, game_rng::a, a);
        set(entry::rng_main, game_rng::b, b);
    }
    // The memory stream over `bytes`.
    void stream_bytes(const std::vector<u8>& bytes) {
        for (u32 i = 0; i < bytes.size(); ++i) wr8(BUF + i, bytes[i]);
        stream_over((u32)bytes.size());
    }
    static void word(std::vector<u8>& out, u32 w) {
        for (u32 i = 0; i < 4; ++i) out.push_back((u8)(w >> (8 * i)));
    }
};

TEST_F(SpawnerPointTest, ReaderVersions) {
    struct Case {
        const char* what;
        bool has_version;
        u32 version;
        bool fields;
        int flag_byte;  // -1: none in the block
        bool range;
        u8 flag;
        float range_value;
        bool gate;
    } cases[] = {
        {"v0 carries the gate block", true, 0, true, -1, false, 0, 400.0f, true},
        {"v1 carries the gate block", true, 1, true, -1, false, 0, 400.0f, true},
        {"v2: no flag, constructed range", true, 2, true, -1, false, 0, 400.0f, false},
        {"v3 adds the flag", true, 3, true, 1, false, 1, 400.0f, false},
        {"v3 flag byte 7 reads as 1", true, 3, true, 7, false, 1, 400.0f, false},
        {"v4 adds the range", true, 4, true, 1, true, 1, 9.5f, false},
        {"v5: the object block only", true, 5, false, -1, false, 0, 400.0f, false},
        {"top bit set compares unsigned", true, 0x80000001u, false, -1, false, 0, 400.0f, false},
        {"no version word", false, 0, false, -1, false, 0, 400.0f, false},
    };
    for (const Case& c : cases) {
        std::vector<u8> s;
        if (c.has_version) {
            word(s, c.version);
            word(s, 0);  // the game object's block: its oldest form, which holds nothing more
        }
        if (c.fields) {
            for (const float f : {1.0f, 2.0f, 3.0f, 0.0f, 0.6f, 0.0f, 0.8f}) word(s, bits(f));
            word(s, 71);
            word(s, 72);
        }
        if (c.flag_byte >= 0) s.push_back((u8)c.flag_byte);
        if (c.range) word(s, bits(9.5f));
        if (c.gate) {
            word(s, 0);  // the gate block's version: 0 carries the mask
            word(s, GATE_MASK);
        }
        const u32 size = (u32)s.size();
        if (c.has_version) word(s, 0xC0FFEE);  // the next record (an empty stream has none)
        stream_bytes(s);
        const u32 p = spawner({0, 0, 0}, false);
        const u32 mask_before = get(p + tbase::GATE_AT, presence::mask);
        gcall<entry::spawner_point_load>(ctx, p, STREAM);
        EXPECT_EQ(stream_position(), c.has_version ? size : 0u) << c.what;
        EXPECT_EQ(rdf(p + spawner_point::position), c.fields ? 1.0f : 0.0f) << c.what;
        EXPECT_EQ(get(p, spawner_point::quat_w), c.fields ? 0.8f : 1.0f) << c.what;
        EXPECT_EQ(get(p, spawner_point::first_id), c.fields ? 71u : 999u) << c.what;
        EXPECT_EQ(get(p, spawner_point::second_id), c.fields ? 72u : 999u) << c.what;
        EXPECT_EQ(get(p, spawner_point::dynamic), c.flag) << c.what;
        EXPECT_EQ(get(p, spawner_point::range), c.range_value) << c.what;
        EXPECT_EQ(get(p + tbase::GATE_AT, presence::mask), c.gate ? GATE_MASK : mask_before) << c.what;
    }
}

// Version 4 written, then read back by a point the loader's registry makes.
TEST_F(SpawnerPointTest, WrittenBlockReadsBackThroughTheRegistry) {
    const u32 p = spawner({4, 5, 6}, true);
    set(p, spawner_point::range, 12.5f);
    set(p, spawner_point::first_id, 81u);
    set(p, spawner_point::second_id, 82u);
    stream_over(0x200);
    gcall<entry::spawner_point_save>(ctx, p, STREAM);
    const u32 written = stream_position();
    EXPECT_EQ(rd32(BUF), 4u);
    stream_over(written);
    EXPECT_EQ(gcall<entry::type_id_create_a>(ctx, 0x8039u, 5555u, STREAM), 1u);
    const u32 q = gcall<entry::spawner_point_table_find>(ctx, u32{entry::spawner_point_table}, 5555u, 1u);
    ASSERT_NE(q, 0u);
    EXPECT_EQ(stream_position(), written);
    EXPECT_EQ(get(q, oroot::type_id), spawner_point::TYPE_ID);
    EXPECT_EQ(rdf(q + spawner_point::position + 8), 6.0f);
    EXPECT_EQ(get(q, spawner_point::first_id), 81u);
    EXPECT_EQ(get(q, spawner_point::second_id), 82u);
    EXPECT_EQ(get(q, spawner_point::dynamic), 1u);
    EXPECT_EQ(get(q, spawner_point::range), 12.5f);
}

TEST_F(SpawnerPointTest, RemovalDuringAWalkOnlyMarks) {
    const u32 t = entry::spawner_point_table;
    const u32 p = gcall<entry::spawner_point_create>(ctx, 6100u), other = gcall<entry::spawner_point_create>(ctx, 6101u);
    EXPECT_EQ(get(t, idtab::count), 2u);
    set(t, idtab::walks, 1u);  // a walk of the table is under way
    gcall<entry::spawner_point_delete>(ctx, p);
    EXPECT_EQ(get(t, idtab::count), 2u);
    EXPECT_EQ(gcall<entry::spawner_point_table_find>(ctx, t, 6100u, 0u), 0u);
    set(t, idtab::walks, 0u);
    gcall<entry::id_table_purge_deleted_x>(ctx, t);
    EXPECT_EQ(get(t, idtab::count), 1u);
    EXPECT_EQ(gcall<entry::spawner_point_table_find>(ctx, t, 6101u, 0u), other);
    EXPECT_EQ(gcall<entry::spawner_point_table_remove>(ctx, t, p), 0u);  // gone already
}

TEST_F(SpawnerPointTest, WithoutTheFlagItsOwnPositionAndNothingChanges) {
    const u32 sp = spawner({0, 0, 5}, false);
    const u32 s = sector_point(9001, {0, 0, 0});
    set(s, sector::score, 3.0f);
    controller(0, 1, {0, 0, 10}, {0, 0, -1});
    rng(0x1234u, 0x5678u);
    EXPECT_EQ(position(sp), sp + spawner_point::position);
    EXPECT_EQ(get(s, sector::score), 3.0f);
    EXPECT_EQ(rd32(entry::rng_main), 0x1234u);
    EXPECT_EQ(rd32(entry::rng_main + 4), 0x5678u);
}

// One sector point in range at the origin, the spawner's point at z = 5 of team 1, one
// controller per case.
TEST_F(SpawnerPointTest, ControllersWeighThePoint) {
    struct Case {
        const char* what;
        u32 team;
        Vec3 unit, forward;
        bool found, no_sector;
        float score;
    } cases[] = {
        {"looks at it from inside its sector", 1, {0, 0, 10}, {0, 0, -1}, true, false, B + A},
        {"looks away", 1, {0, 0, 10}, {0, 0, 1}, true, false, A},
        {"looks at it from outside its sector", 1, {0, 0, -10}, {0, 0, 1}, true, false, 0.0f},
        {"looks at it, the point refuses its sector", 1, {0, 0, 10}, {0, 0, -1}, true, true, 0.0f},
        {"another team", 2, {0, 0, 10}, {0, 0, 1}, true, false, 0.0f},
        {"unit not found: default place and facing", 1, {0, 0, 0}, {0, 0, 0}, false, false, A},
    };
    u32 i = 0;
    for (const Case& c : cases) {
        id_table_clear(ctx, entry::player_table_e);
        id_table_clear(ctx, entry::spot_table);
        const u32 sp = spawner({0, 0, 5}, true);
        const u32 s = sector_point(9100 + i, {0, 0, 0});
        if (c.no_sector) set(s, sector::word, get(s, sector::word) | sector::WORD_NO_SECTOR);
        controller(i++, c.team, c.unit, c.forward, c.found);
        rng(0, 1);
        const u32 at = position(sp);
        EXPECT_EQ(get(s, sector::score), c.score) << c.what;
        EXPECT_EQ(at, c.score > 0.0f ? s + sector::position : sp + spawner_point::position) << c.what;
        EXPECT_EQ(rd32(entry::rng_main), c.score > 0.0f ? 1u : 0u) << c.what;  // stepped once, or not at all
        EXPECT_EQ(get(entry::spot_table, idtab::walks), 0u) << c.what;
        EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u) << c.what;
    }
}

TEST_F(SpawnerPointTest, NoPointInRangeKeepsItsOwnPlace) {
    const u32 sp = spawner({0, 0, 5}, true);
    sector_point(9201, {0, 0, 30});  // 625 away: outside the range of 400
    sector_point(9202, {0, 0, 0}, 2);  // another team
    controller(0, 3, {0, 0, 10}, {0, 0, 1});
    rng(0x1234u, 0x5678u);
    EXPECT_EQ(position(sp), sp + spawner_point::position);
    EXPECT_EQ(rd32(entry::rng_main), 0x1234u);
}

// Table order is bucket by bucket (id AND 3): 9004 first, then 9005, then 9006. 9004 stands out
// of range, so it earns nothing, yet a draw of 0 takes it.
TEST_F(SpawnerPointTest, TheDrawFollowsTheGeneratorAndTheTableOrder) {
    const u32 sp = spawner({0, 0, 5}, true);
    const u32 far = sector_point(9004, {0, 0, 60});
    const u32 s1 = sector_point(9005, {-1, 0, 0}), s2 = sector_point(9006, {1, 0, 0});
    controller(0, 1, {0, 0, 10}, {0, 0, 1});  // looks away from both: A each
    rng(0, 1);                                 // a' = 1: the draw is 0
    EXPECT_EQ(position(sp), far + sector::position);
    EXPECT_EQ(get(far, sector::score), 0.0f);
    EXPECT_EQ(get(s1, sector::score), A);
    // The generator's step as a Python model of it gives: a = 0x12345678, b = 0x9ABCDEF0 ->
    // a' = 0xF134F124, b' = 0x8BF1D014; (a' >> 1) / 2^31 = 0.94221..., times the total 3.0 is
    // 2.83 > A, so the second weighted point is drawn.
    rng(0x12345678u, 0x9ABCDEF0u);
    EXPECT_EQ(position(sp), s2 + sector::position);
    EXPECT_EQ(rd32(entry::rng_main), 0xF134F124u);
    EXPECT_EQ(rd32(entry::rng_main + 4), 0x8BF1D014u);
}
}  // namespace
}  // namespace replicated_level_spawner_point_unit_test

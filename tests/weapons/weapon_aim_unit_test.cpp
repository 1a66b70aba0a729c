// The muzzle pose, the aim ray of a held weapon and the hold kinds' oriented shot 0x809C, from a
// test carrier without a model (its attachment point is its position).
#include <gtest/gtest.h>
#include <cmath>
#include "game/models/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/flow/registry_file.h"
#include "tests/weapons/weapon_rays.h"

namespace weapons_weapon_aim_unit_test {
namespace {
using namespace weapon;
using namespace weapon_rays;
constexpr float PI = 3.14159265358979f;
constexpr u32 HOLD_KIND = 0x72AB24ACu, MUZZLE_KIND = 0x25C390EDu, UNDEFINED_KIND = 0x4B53E4CFu, NO_HIT_WORD = 0xABCDu;
constexpr u32 KIND_ORIENTED = 0x809C;

void image_word(u32 at, u32 v) { image_table_put(at, &v, 1); }
void frame_put(u32 o, const float f[9]) {
    for (u32 i = 0; i < 9; ++i) wrf(o + MATRIX_AT + 4 * i, f[i]);
}
// The carrier's frame turned by `deg` about y: its look direction is (sin, 0, cos).
void yaw_put(u32 o, float deg) {
    const float a = deg * PI / 180.0f, s = std::sin(a), c = std::cos(a);
    const float f[9] = {c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c};
    frame_put(o, f);
}
void expect_vec(Vec3 got, Vec3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

class WeaponAim : public ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        weapon_test::ready_weapon(W, CARRIER, HOLD_KIND);
        vec3_put(CARRIER + POSITION_AT, Vec3{0.0f, 0.0f, -10.0f});
        carrier_type(0x8004);
    }
};

TEST_F(WeaponAim, MuzzleWithoutAttachmentPoint) {
    const float m[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    u32 words[9];
    std::memcpy(words, m, sizeof words);
    image_table_put(entry::mat3_identity, words, 9);
    image_f(entry::weapon_muzzle_length, 2.0f);
    const u32 p = S + 0x20000, n = p + 16;
    gcall<entry::weapon_muzzle_pose>(ctx, W, p, n);
    expect_vec(vec3_at(p), Vec3{0.0f, 0.0f, -10.0f});
    expect_vec(vec3_at(n), Vec3{0.6f, 1.2f, 1.8f});
}

// The aim ray as the objects' cast sees it, and what the weapon keeps of the answer. The target
// (its aim point at the origin) lies straight ahead of the carrier's position along z.
TEST_F(WeaponAim, AimQuery) {
    catcher_put(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
    id_table_insert(ctx, entry::object_id_table, TARGET, Flavour::id_vbase);
    image_f(entry::weapon_aim_cone_cos, 0.9f);
    image_f(entry::weapon_aim_offset_z, 0.0f);
    image_f(entry::weapon_aim_length_default, 50.0f);
    image_word(entry::weapon_aim_no_hit.addr, NO_HIT_WORD);
    const float s60 = std::sin(PI / 3.0f), c60 = std::cos(PI / 3.0f), s10 = std::sin(PI / 18.0f), c10 = std::cos(PI / 18.0f);
    struct Case {
        const char* what;
        float yaw;
        u32 aims_anyway, target;
        Vec3 offset;
        u32 hit;
        Vec3 dir;
    } cases[] = {
        {"60 degrees off: own aim", 60.0f, 0, TARGET_ID, {0, 0, 1}, 123, {s60, 0, c60}},
        {"10 degrees off: the target", 10.0f, 0, TARGET_ID, {0, 0, 1}, 123, {0, 0, 1}},
        {"the carrier aims anyway", 60.0f, 0x20, TARGET_ID, {0, 0, 1}, 123, {0, 0, 1}},
        {"no target", 10.0f, 0, 999, {0, 0, 1}, 123, {s10, 0, c10}},
        {"a target not filed", 10.0f, 0, 78, {0, 0, 1}, 123, {s10, 0, c10}},
        {"no object hit", 10.0f, 0, 999, {0, 0, 1}, 0, {s10, 0, c10}},
        {"a zero offset stays zero", 0.0f, 0, 999, {0, 0, 0}, 123, {0, 0, 0}},
    };
    const u32 out = S + 0x20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_rays.clear();
        g_hit_id = c.hit;
        g_hit_distance = 7.0f;
        yaw_put(CARRIER, c.yaw);
        vec3_put(entry::weapon_aim_offset, c.offset);
        // A carrier that aims anyway looks its target up when its word +264 is not 999; that word
        // shares its place with the test frame's third float, which is never 999's bits.
        set(CARRIER, carrier_view::control_flags, c.aims_anyway);
        obj(CARRIER).current_target = c.target;
        set(W, flags_b, 0u);
        gcall<entry::weapon_aim_query>(ctx, W, out, out + 4);
        ASSERT_EQ(g_rays.size(), 1u);
        expect_vec(g_rays[0].origin, Vec3{0.0f, 0.0f, -10.0f});
        expect_vec(g_rays[0].direction, c.dir);
        EXPECT_EQ(g_rays[0].reach, 50.0f);
        EXPECT_EQ(g_rays[0].excluded, CARRIER_ID);
        const u32 word = c.hit != 0 ? c.hit : NO_HIT_WORD;
        const float dist = c.hit != 0 ? 7.0f : 50.0f;
        EXPECT_EQ(rd32(out), word);
        EXPECT_EQ(rdf(out + 4), dist);
        EXPECT_EQ(get(W, aim_hit), word);
        EXPECT_EQ(get(W, aim_distance), dist);
        EXPECT_EQ(get(W, flags_b), AIM_FRESH);
    }
    // Without a carrier nothing is cast or written.
    g_rays.clear();
    set(W, weapon::carrier, 0u);
    set(W, flags_b, 0u);
    set(W, aim_hit, 999u);
    wr32(out, 5);
    gcall<entry::weapon_aim_query>(ctx, W, out, out + 4);
    EXPECT_TRUE(g_rays.empty());
    EXPECT_EQ(rd32(out), 5u);
    EXPECT_EQ(get(W, aim_hit), 999u);
    EXPECT_EQ(get(W, flags_b), 0u);
}

class OrientedShot : public WeaponAim {
protected:
    void SetUp() override {
        WeaponAim::SetUp();
        messages_open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        flow_registry::RegistryFile f;
        f.start(1).type(0xD0CDC21Cu, 2);
        f.entry(HOLD_KIND, 5).float_prop(0xD2F097CCu, 1.0f).float_prop(0xD2F097CDu, 2.0f).float_prop(0xD2F097CEu, 3.0f)
            .ref_prop(0xBFBAF153u, 0x5151u, 0).bool_prop(0x8B343A2Du, true);
        f.entry(MUZZLE_KIND, 1).bool_prop(0x944B3303u, true);
        flow_registry::load(ctx, f);
        image_f(entry::oriented_offset_y_default, 0.5f);
        image_f(entry::oriented_offset_z_default, 0.25f);
        image_f(entry::weapon_muzzle_length, 1.0f);
        const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        u32 words[9];
        std::memcpy(words, id, sizeof words);
        image_table_put(entry::mat3_identity, words, 9);
        set(W, list_byte, u8{4});
        set(W, counter, 2);
    }
    u32 fire(u32 kind = HOLD_KIND) {
        g_sent.clear();
        return gcall<entry::weapon_fire_oriented_shot>(ctx, W, kind);
    }
};

TEST_F(OrientedShot, TheAnnouncement) {
    yaw_put(CARRIER, 0.0f);
    id_table_insert(ctx, entry::lod_entity_table, CARRIER, LOD_ENTITY_FLAVOUR);
    wr32(CARRIER + 796, 0xFu);
    EXPECT_EQ(fire(), 1u);
    EXPECT_EQ(rd32(CARRIER + 796), 0x3u) << "the shooter's bits 0x4 and 0x8 are cleared";
    const auto sent = sent_of(KIND_ORIENTED);
    ASSERT_EQ(sent.size(), 1u);
    const Sent& s = sent[0];
    EXPECT_EQ(s.route, CARRIER_ID);
    EXPECT_EQ(s.id, CARRIER_ID);
    EXPECT_EQ(s.bits & netmsg::BIT_RELIABLE, netmsg::BIT_RELIABLE);
    EXPECT_EQ(s.payload[0], 4u);
    EXPECT_EQ(s.word(8), HOLD_KIND);
    EXPECT_EQ(s.word(12), 5u) << "the carrier's player id";
    EXPECT_EQ(s.word(16), CARRIER_ID);
    expect_vec(Vec3{s.f(24), s.f(28), s.f(32)}, Vec3{1.0f, 2.0f, -7.0f});
    expect_vec(Vec3{s.f(36), s.f(40), s.f(44)}, Vec3{0.0f, 0.0f, 0.0f});
    EXPECT_EQ(s.word(48), 0x5151u);
    EXPECT_EQ(s.word(52), HOLD_KIND);
    EXPECT_EQ(s.payload[56], 1u);
    EXPECT_EQ(get(W, counter), 1);
}

// The angles of the frame in memory order: asin(-f5), then two angles whose value for a negative
// x lies a full turn from the usual one.
TEST_F(OrientedShot, AnglesOfTheFrame) {
    struct Case {
        const char* what;
        float f[9];
        Vec3 angles;
    } cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}},
        {"f5 = 1", {-1, 0, 0, 0, 0, 1, 0, 0, 0}, {-PI / 2, 0, PI}},
        {"f5 = -1", {0, 1, 0, 0, 0, -1, 0, 0, 0}, {PI / 2, 0, PI / 2}},
        {"at2(1, -1) and at2(-1, -1)", {0, 0, 1, -1, -1, 0, 0, 0, -1}, {0, -5 * PI / 4, 5 * PI / 4}},
        {"at2(0, -1)", {0, 0, 0, 0, -1, 0.5f, 0, 0, -1}, {std::asin(-0.5f), PI, PI}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame_put(CARRIER, c.f);
        ASSERT_EQ(fire(), 1u);
        const auto sent = sent_of(KIND_ORIENTED);
        ASSERT_EQ(sent.size(), 1u);
        expect_vec(Vec3{sent[0].f(36), sent[0].f(40), sent[0].f(44)}, c.angles);
    }
}

TEST_F(OrientedShot, FromTheMuzzleWithDefaultOffsets) {
    ASSERT_EQ(fire(MUZZLE_KIND), 1u);
    const auto sent = sent_of(KIND_ORIENTED);
    ASSERT_EQ(sent.size(), 1u);
    // The muzzle points along z, so the frame built from it is the identity.
    expect_vec(Vec3{sent[0].f(24), sent[0].f(28), sent[0].f(32)}, Vec3{0.0f, 0.5f, -9.75f});
    expect_vec(Vec3{sent[0].f(36), sent[0].f(40), sent[0].f(44)}, Vec3{0.0f, 0.0f, 0.0f});
    EXPECT_EQ(sent[0].word(48), 0u);
    EXPECT_EQ(sent[0].payload[56], 0u);
}

TEST_F(OrientedShot, RefusalsAndTheRemoteSide) {
    EXPECT_EQ(fire(UNDEFINED_KIND), 0u);
    EXPECT_EQ(get(W, counter), 2) << "no definition: nothing happens";
    set(W, flags, get(W, flags) & ~LOCAL);
    EXPECT_EQ(fire(), 0u);
    EXPECT_TRUE(sent_of(KIND_ORIENTED).empty());
    EXPECT_EQ(get(W, counter), 1) << "the counter steps on every machine";
    // Without a carrier there is no pose or frame to shoot from.
    set(W, weapon::carrier, 0u);
    EXPECT_EQ(fire(), 0u);
    EXPECT_EQ(get(W, counter), 1);
}

// A soldier's shot is refused when its level ray to the start point hits something.
TEST_F(WeaponAim, SoldierWallRay) {
    catcher_put(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
    flow_registry::RegistryFile f;
    f.start(1).type(0xD0CDC21Cu, 1).entry(HOLD_KIND, 2).float_prop(0xD2F097CEu, 3.0f).float_prop(0xD2F097CDu, 1.0f);
    flow_registry::load(ctx, f);
    image_f(entry::oriented_wall_margin, 0.5f);
    yaw_put(CARRIER, 0.0f);
    carrier_type(0x8005);
    set(W, flags, get(W, flags) & ~LOCAL);
    set(W, counter, 2);
    g_hit_id = CATCHER_ID;
    EXPECT_EQ(gcall<entry::weapon_fire_oriented_shot>(ctx, W, HOLD_KIND), 0u);
    ASSERT_EQ(g_rays.size(), 1u);
    expect_vec(g_rays[0].origin, Vec3{0.0f, 1.0f, -10.0f});
    expect_vec(g_rays[0].direction, Vec3{0.0f, 0.0f, 1.0f});
    EXPECT_EQ(g_rays[0].reach, 3.5f);
    EXPECT_EQ(get(W, counter), 2) << "refused before the counter step";
    g_hit_id = 0;
    gcall<entry::weapon_fire_oriented_shot>(ctx, W, HOLD_KIND);
    EXPECT_EQ(get(W, counter), 1);
}
}  // namespace
}  // namespace weapons_weapon_aim_unit_test

// The push volume on the saved objects' fixture: the angle function of old records, its stream
// of each version (a count the stream cannot hold included), the listeners it builds from its
// boxes through the simulation's real listener construction, and their switching with the
// volume's running state.
#include <cmath>
#include <vector>
#include "game/gameobjects/common/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_mover.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace sequence_objects_push_volume_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 170000;
constexpr u32 POSITION = 60, PUSH = 108, ANGLES = 120, COUNT = 132, BOXES = 136, LISTENERS = 140;
constexpr float PI = 3.14159265f;

class PushVolume : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        gcall<entry::saved_xform_file_statics_ctor>(ctx);
        gcall<entry::push_volume_statics_ctor>(ctx);
        gcall<entry::sim_listener_registry_static>(ctx, 1u, 0xFFFFu);
        image_table_put(entry::sim_mover_volume_vtable, {entry::sim_listener_dtor, entry::sim_listener_delete});
        entry::push_volume_half_factor.set(0.5f);  // the image's half factor
        const u32 v = fresh();
        stream_over(0x200);
        gcall<entry::saved_xform_save>(ctx, v, path_test::STREAM);
        prefix_ = written();
        gcall<entry::push_volume_dtor_delete>(ctx, v);
    }
    void TearDown() override {
        for (const u32 v : made_) gcall<entry::push_volume_dtor_delete>(ctx, v);
        gcall<entry::push_volume_statics_dtor>(ctx);
        SavedFixture::TearDown();
    }
    u32 fresh() {
        const u32 v = gcall<entry::cxx_operator_new>(ctx, 148u);
        gcall<entry::push_volume_ctor>(ctx, v, ID + 1000);
        return v;
    }
    // A record of `version`: the saved transform (at the position given), the push vector,
    // angles, and the boxes.
    void record(u32 version, std::vector<float> push, std::vector<float> angles, std::vector<std::vector<float>> boxes,
                u32 count = ~0u) {
        std::vector<u32> w{version};
        w.insert(w.end(), prefix_.begin(), prefix_.end());
        for (const float f : push) w.push_back(f2u(f));
        for (const float f : angles) w.push_back(f2u(f));
        w.push_back(count != ~0u ? count : (u32)boxes.size());
        for (const auto& b : boxes)
            for (const float f : b) w.push_back(f2u(f));
        stream_words_list(w);
    }
    void stream_words_list(const std::vector<u32>& w) {
        u32 at = path_test::BUF;
        for (const u32 x : w) wr32(at, x), at += 4;
        stream_over(at - path_test::BUF);
    }
    u32 create() {
        const u32 v = gcall<entry::push_volume_create>(ctx, ID + (u32)made_.size(), path_test::STREAM);
        made_.push_back(v);
        return v;
    }
    static u32 listener(u32 v, u32 i) { return rd32(rd32(v + LISTENERS) + 4 * i); }
    static bool active(u32 l) { return (get(l, listener::flags) & listener::ACTIVE) != 0; }
    static std::vector<float> floats(u32 at, u32 n) {
        std::vector<float> f;
        for (u32 i = 0; i < n; ++i) f.push_back(rdf(at + 4 * i));
        return f;
    }
    std::vector<u32> prefix_;
    std::vector<u32> made_;
};

TEST_F(PushVolume, TurnAngle) {
    struct Case {
        float x, y, want;
    };
    const Case cases[] = {
        {0, 1, 0},          {1, 0, PI / 2},         {-1, 0, -PI / 2},        {0, -1, PI},
        {1, -1, -5 * PI / 4}, {-1, -1, 5 * PI / 4}, {1, 1, PI / 4},          {-2, 1, std::atan2(-2.0f, 1.0f)},
        {0, 0, 0},          {3, -1, std::atan2(3.0f, -1.0f) - 2 * PI},
    };
    for (const Case& c : cases) EXPECT_NEAR(gcall_f<entry::push_volume_turn_angle>(ctx, c.x, c.y), c.want, 1e-5f) << c.x << ", " << c.y;
}

// Boxes become listeners at their middle moved by the volume's position, with half their extents
// and the rotation rows of their quaternion; they are active while the volume runs, and the
// volume's disable and enable switch them all.
TEST_F(PushVolume, BuildsOneListenerPerBox) {
    record(1, {0, 0, 4}, {0, 0, 0}, {{-1, 1, -2, 2, -3, 3, 0, 0, 0, 1}, {0, 2, 0, 2, 0, 2, 0, 0, 1, 0}});
    const u32 v = create();
    ASSERT_EQ(rd32(v + COUNT), 2u);
    const u32 a = listener(v, 0), b = listener(v, 1);
    EXPECT_EQ(floats(a + mover_volume::box, 20),
              (std::vector<float>{1, 2, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(floats(b + mover_volume::box + 16, 3), (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(floats(b + mover_volume::box + 32, 3), (std::vector<float>{-1, 0, 0})) << "half a turn about z";
    EXPECT_EQ(floats(a + mover_volume::velocity, 3), (std::vector<float>{0, 0, 4}));
    EXPECT_TRUE(active(a) && active(b));
    // The disable sets the running bit (the volume in the manager's set) with every listener on;
    // the enable clears it (out of the set) with every listener off.
    for (const bool disable : {true, false, true, false}) {
        SCOPED_TRACE(disable ? "disable" : "enable");
        if (disable) gcall<entry::push_volume_disable>(ctx, v);
        else gcall<entry::push_volume_enable>(ctx, v);
        EXPECT_EQ((get(v, saved::flags) & saved::ENABLED) != 0, disable);
        EXPECT_EQ(in_enabled_set(v), disable);
        EXPECT_EQ(active(a), disable);
        EXPECT_EQ(active(b), disable);
    }
    // At a position of its own the centres move with it.
    put_float(v + POSITION, 10.0f);
    gcall<entry::push_volume_build>(ctx, v);
    EXPECT_FLOAT_EQ(rdf(listener(v, 0) + mover_volume::box + 16), 10.0f);
}

// Version 2 reads nothing past its word; version 0 derives the angles, equal to a version 1 that
// carries them; the same count keeps the box list, another replaces it; a count the stream cannot
// hold gives no boxes. A reload that changes the count leaves the built listeners as they are.
TEST_F(PushVolume, RecordsOfEachVersion) {
    record(2, {1, 2, 3}, {0, 0, 0}, {{0, 1, 0, 1, 0, 1, 0, 0, 0, 1}});
    u32 v = create();
    EXPECT_EQ(stream_position(), 4u);
    EXPECT_EQ(rd32(v + COUNT), 0u);
    EXPECT_EQ(floats(v + PUSH, 3), (std::vector<float>{0, 0, 0}));
    EXPECT_NE(rd32(v + LISTENERS), 0u);

    record(0, {1, 2, 3}, {9, 9, 9}, {});
    v = create();
    const std::vector<float> derived = floats(v + ANGLES, 3);
    EXPECT_NE(derived, (std::vector<float>{9, 9, 9}));
    record(1, {1, 2, 3}, derived, {});
    EXPECT_EQ(floats(create() + ANGLES, 3), derived);

    record(1, {0, 0, 1}, {0, 0, 0}, {{0, 1, 0, 1, 0, 1, 0, 0, 0, 1}});
    v = create();
    const u32 list = rd32(v + BOXES);
    record(1, {0, 0, 1}, {0, 0, 0}, {{0, 3, 0, 3, 0, 3, 0, 0, 0, 1}});
    gcall<entry::push_volume_load>(ctx, v, path_test::STREAM);
    EXPECT_EQ(rd32(v + BOXES), list);
    EXPECT_FLOAT_EQ(rdf(list + 4), 3.0f);
    record(1, {0, 0, 1}, {0, 0, 0}, {{0, 3, 0, 3, 0, 3, 0, 0, 0, 1}, {0, 3, 0, 3, 0, 3, 0, 0, 0, 1}});
    gcall<entry::push_volume_load>(ctx, v, path_test::STREAM);
    EXPECT_EQ(rd32(v + COUNT), 2u);
    gcall<entry::push_volume_set_active>(ctx, v, 0u);  // walks the one listener built, not two
    EXPECT_FALSE(active(listener(v, 0)));

    record(1, {0, 0, 1}, {0, 0, 0}, {}, 0x10000000u);
    v = create();
    EXPECT_EQ(rd32(v + COUNT), 0u);
    EXPECT_EQ(id_table_find(entry::push_volume_instances, get(v, oroot::id), true, Flavour::game), v);
}

TEST_F(PushVolume, SavedStreamRoundTrip) {
    record(1, {1, 2, 3}, {0.5f, 0.25f, 0.125f}, {{-1, 1, -2, 2, -3, 3, 0, 0, 0, 1}});
    const u32 v = create();
    const u32 end = stream_position();
    const std::vector<u32> in = written();
    stream_over(0x400);
    gcall<entry::push_volume_save>(ctx, v, path_test::STREAM);
    EXPECT_EQ(stream_position(), end);
    EXPECT_EQ(written(), in);
}
}  // namespace
}  // namespace sequence_objects_push_volume_unit_test

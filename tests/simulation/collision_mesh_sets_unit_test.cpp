// Named collision mesh sets: interning by hashed name, the parent registry, the frozen registry,
// the current set, and emptying the registry with everything its sets own.
#include <gtest/gtest.h>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/simulation/entries.h"
#include "tests/platform/services_fixture.h"

namespace simulation_collision_mesh_sets_unit_test {

namespace {
constexpr u32 NAMES = 0x09080000u, PARENT = 0x09081000u;
constexpr u32 REG = entry::mesh_set_registry;

class MeshSets : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        call(mesh_sets_static_init, 0, {1u, 0xFFFFu});
        put_string(NAMES, "Levels\\Dock\\Hull");
        put_string(NAMES + 0x40, "levels/dock/hull");
        put_string(NAMES + 0x80, "levels/dock/crane");
        put_string(NAMES + 0xC0, "levels/dock/pier");
    }
    u32 intern(u32 name) { return gcall<entry::mesh_set_intern>(ctx, name); }
    i32 count() const { return (i32)rd32(REG + 4); }
};

TEST_F(MeshSets, NamesThatHashAlikeShareOneSet) {
    const u32 hull = intern(NAMES);
    ASSERT_NE(hull, 0u);
    EXPECT_EQ(intern(NAMES + 0x40), hull);
    EXPECT_EQ(count(), 1);
    const u32 crane = intern(NAMES + 0x80);
    EXPECT_NE(crane, hull);
    EXPECT_EQ(count(), 2);
    // The set keeps its own copy of the first spelling, and the first set becomes current.
    EXPECT_EQ(rd32(hull + 4), 16u);
    EXPECT_EQ(rd32(hull + 8), 17u);
    EXPECT_EQ(rd8(rd32(hull) + 16), 0u);
    EXPECT_EQ(rd8(rd32(hull)), 'L');
    EXPECT_EQ(entry::mesh_set_current.get(), hull);
    const u32 key = gcall<entry::hash_path>(ctx, NAMES + 0x80);
    EXPECT_EQ(gcall<entry::mesh_registry_find>(ctx, REG, key, 0u), crane);
}

TEST_F(MeshSets, ParentAndFrozenRegistries) {
    // A parent registry holding one node keyed like "pier".
    const u32 node = gcall<entry::cxx_operator_new>(ctx, 52u);
    for (u32 off = 0; off < 52; off += 4) wr32(node + off, 0);
    wr32(node, gcall<entry::hash_path>(ctx, NAMES + 0xC0));
    for (u32 off = 0; off < 36; off += 4) wr32(PARENT + off, 0);
    wr32(PARENT, node);
    wr32(REG + 24, PARENT);
    EXPECT_EQ(intern(NAMES + 0xC0), node + 4);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(gcall<entry::mesh_registry_find>(ctx, REG, rd32(node), 0u), 0u);

    struct Case {
        u32 frozen_offset;  // the frozen byte or the locked-view word
        u32 value;
    };
    for (const Case c : {Case{8, 1}, Case{12, 0x1234}}) {
        wr32(REG + 8, 0), wr32(REG + 12, 0);
        wr32(REG + c.frozen_offset, c.value);
        EXPECT_EQ(intern(NAMES + 0x80), 0u) << c.frozen_offset;
        EXPECT_EQ(count(), 0);
    }
}

TEST_F(MeshSets, ClearingFreesTheSetsAndForgetsTheCurrentOne) {
    const size_t before = live_blocks();
    const u32 hull = intern(NAMES);
    intern(NAMES + 0x80);
    intern(NAMES + 0xC0);
    // A loaded set: a count-prefixed entries array and an extra array.
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, 4u + 12u * 2u);
    wr32(block, 2);
    wr32(hull + 16, block + 4);
    wr32(hull + 24, gcall<entry::cxx_operator_new_array>(ctx, 8u));
    wr32(REG + 16, gcall<entry::cxx_operator_new_array>(ctx, 8u));
    put_words(hull + 32, {5, 6});
    gcall<entry::mesh_set_current_reset>(ctx);
    EXPECT_EQ(rd32(hull + 32), 0u);
    EXPECT_EQ(rd32(hull + 36), 0u);

    for (GuestFn hook : {stream_module_level_end, stream_module_shutdown}) {
        hook(ctx, 0);
        EXPECT_EQ(live_blocks(), before);
        EXPECT_EQ(entry::mesh_set_current.get(), 0u);
        EXPECT_EQ(rd32(REG), 0u);
        EXPECT_EQ(count(), 0);
        EXPECT_NE(intern(NAMES), 0u);
        EXPECT_EQ(count(), 1);
    }
    call(mesh_sets_static_init, 0, {0u, 0xFFFFu});
    EXPECT_EQ(live_blocks(), before);
}
}  // namespace

}  // namespace simulation_collision_mesh_sets_unit_test

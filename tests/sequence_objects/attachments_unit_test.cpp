// The attachment base: construction, the switch rule (a change of state only, a switch-on refused
// while an owner that is obeyed is locked, the owner's instance asked every time), the base start
// and stop, and the place it hangs at without a point name. The owner is a model actor, whose
// class is not built: its instance getter is a double at a test address in a test table.
#include <string>
#include "game/libcxx/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/kernel_harness.h"

namespace sequence_objects_attachments_unit_test {
namespace {
constexpr u32 OWNER = 0x09100000u, OWNER_TABLE = 0x09101000u, AT = 0x09102000u, POS = 0x09103000u, ROT = 0x09103100u;
constexpr u32 INSTANCE_GETTER = test_entry(1);
constexpr u32 INSTANCE = 0x09104000u;
int g_asked = 0;

class Attachments : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // A routine not built yet that these paths reach: stood in at its entry, answering 0.
        stand_in_placeholder("attachment_create_hook", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        g_asked = 0;
        guest_fill(OWNER, 0, mactor::size);
        guest_fill(OWNER_TABLE, 0, 0x80);
        wr32(OWNER_TABLE + 0x64, INSTANCE_GETTER);
        set(OWNER, cut_actor::vtable, OWNER_TABLE);
        register_double(INSTANCE_GETTER, [](CpuContext& c, u32) {
            ++g_asked;
            c.v0() = INSTANCE;
        });
        gcall<entry::attachment_base_ctor>(ctx, AT, OWNER);
    }
    u32 switch_to(u32 on) { return gcall<entry::attachment_set_active>(ctx, AT, on); }
};

TEST_F(Attachments, BaseStartsEmptyAndSwitchesOnlyWhenAllowed) {
    EXPECT_EQ(get(AT, attach::vtable), u32{entry::attachment_base_vtable});
    EXPECT_EQ(get(AT, attach::owner), OWNER);
    EXPECT_EQ(get(AT, attach::flags), 1u);
    EXPECT_EQ(get(AT + attach::point_name, heap_string::data), 0u);
    struct Case {
        const char* what;
        u32 flags, owner_flags;
        u8 active_before;
        u32 on;
        u8 active_after;
        u32 result;
    };
    const Case cases[] = {
        {"on", 0, 0, 0, 1, 1, INSTANCE},
        {"already on: the owner is still asked", 0, 0, 1, 1, 1, INSTANCE},
        {"locked owner, lock obeyed: refused", 2, mactor::FLAG_LOCK, 0, 1, 0, 1},
        {"locked owner, lock not obeyed", 0, mactor::FLAG_LOCK, 0, 1, 1, INSTANCE},
        {"switching off is never refused", 2, mactor::FLAG_LOCK, 1, 0, 0, INSTANCE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_asked = 0;
        set(AT, attach::flags, c.flags);
        set(OWNER, mactor::actor_flags, c.owner_flags);
        set(AT, attach::active, c.active_before);
        EXPECT_EQ(switch_to(c.on), c.result);
        EXPECT_EQ(get(AT, attach::active), c.active_after);
        EXPECT_EQ(g_asked, c.result == INSTANCE ? 1 : 0);
    }
}

TEST_F(Attachments, StartFollowsTheFlagsAndTheLock) {
    struct Case {
        u32 flags, owner_flags;
        u8 active;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {3, mactor::FLAG_LOCK, 0}, {3, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + "/" + std::to_string(c.owner_flags));
        set(AT, attach::active, u8{0});
        set(AT, attach::flags, c.flags);
        set(OWNER, mactor::actor_flags, c.owner_flags);
        gcall_virtual(ctx, AT, attach::start);
        EXPECT_EQ(get(AT, attach::active), c.active);
        gcall_virtual(ctx, AT, attach::stop);
        EXPECT_EQ(get(AT, attach::active), 0u);
    }
}

TEST_F(Attachments, WithoutAPointNameTheOwnersPoseIsTheAttachments) {
    for (u32 i = 0; i < 3; ++i) wrf(OWNER + sactor::position + 4 * i, (float)(i + 1));
    for (u32 i = 0; i < 9; ++i) wrf(OWNER + sactor::rotation + 4 * i, (float)(10 + i));
    EXPECT_EQ(gcall<entry::attachment_point_transform>(ctx, AT, POS, ROT), 1u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(POS + 4 * i), (float)(i + 1));
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(ROT + 4 * i), (float)(10 + i));
    EXPECT_EQ(g_asked, 0) << "the model is not asked";
    EXPECT_EQ(gcall<entry::attachment_scene_mode>(ctx, AT), 0u) << "no node";
}
// The factory: the small game classes' factory first, then one class per kind code 0 to 5, each
// with its own table and the owner, nothing for other codes.
TEST_F(Attachments, FactoryByKindCode) {
    use_real_heap();
    entry::fx_node_attachment_vector_default.set(2.0f);
    entry::fx_node_attachment_value_default.set(3.0f);
    const u32 tables[] = {entry::anim_model_attachment_vtable, entry::model_attachment_vtable, entry::actor_link_attachment_vtable,
                          entry::target_attachment_vtable,     entry::fx_node_attachment_vtable, entry::effect_attachment_vtable};
    for (u32 kind = 0; kind < 6; ++kind) {
        SCOPED_TRACE(kind);
        const u32 at = gcall<entry::cutscene_attachment_create>(ctx, OWNER, kind);
        ASSERT_NE(at, 0u);
        EXPECT_EQ(get(at, attach::vtable), tables[kind]);
        EXPECT_EQ(get(at, attach::owner), OWNER);
        gcall_virtual(ctx, at, attach::destroy_delete);
    }
    for (const u32 kind : {6u, 0xFFFFFFFFu}) EXPECT_EQ(gcall<entry::cutscene_attachment_create>(ctx, OWNER, kind), 0u);
    // The small game classes' factory wins. A real run: attachment_create_hook logs once and goes on
    // with 0, as in the cases above, where this file's kinds are made.
    stand_in_placeholder("attachment_create_hook", [](CpuContext& c, u32) { c.v0() = c.a1() == 0 ? AT : 0u; });
    EXPECT_EQ(gcall<entry::cutscene_attachment_create>(ctx, OWNER, 0u), AT);
}
}  // namespace
}  // namespace sequence_objects_attachments_unit_test

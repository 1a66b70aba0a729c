// The look target with real view owners in the network layer's table and render views in place:
// the request for a configuration (at construction and each period), message 109 with a full, a
// short and no payload, the count over the views in angle mode and for one owner, its reports in
// message 136, the modes that never count, a view whose sight is blocked, and the view left
// current.
#include <vector>

#include "game/gameobjects/saved/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/replicated/base/replicated.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/simulation/plane_world.h"

namespace gameobjects_saved_look_target_unit_test {
namespace {
using namespace saved_test;

constexpr u32 ROOT_AT = 72, VIEW_BYTES = 284;
constexpr u32 MAXD = 8, MODE = 28, SLOT = 32, POS = 36, BITS = 60, COUNT = 64, TIMER = 68;
constexpr u32 OWNER_VTT = S + 0x5000, OWNER_ROOT_VT = S + 0x5100, CONFIG = S + 0x5200;

class LookTargetTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        // The image's words: where the virtual base lies, the sub-VTT's tables, the virtual
        // base's update question (a method not built: a double that answers 1).
        put_word(entry::look_target_vtable - 12, ROOT_AT);
        put_words(entry::look_target_vtt_sub, {entry::look_target_vtable, entry::look_target_vbase_vtable});
        slot(TVB, 0x38, "wants updates");
        g_answer[0x38 / 4] = 1;
        image_table_put(entry::look_target_vbase_vtable + 0x38, {rd32(TVB + 0x38)});
        for (const auto& [var, v] : {std::pair{&entry::look_target_k0, 1.0f}, std::pair{&entry::look_target_k1, 1.0f},
                                     std::pair{&entry::look_target_period, 0.5f}, std::pair{&entry::look_target_k2, 1.0f},
                                     std::pair{&entry::look_target_k3, 0.5f}, std::pair{&entry::look_target_rand_a, 1.0f},
                                     std::pair{&entry::look_target_rand_b, 0.0f}})
            var->set(v);
        entry::game_delta.set(0.25f);
        // Two view owners (network objects), two views at the origin looking down +z.
        gcall<entry::net_object_file_init>(ctx, 1u, 0xFFFFu);
        put_word(entry::net_object_vtable - 12, 4u);
        put_words(OWNER_VTT, {entry::net_object_vtable, OWNER_ROOT_VT});
        for (const u32 id : {1003u, 1004u}) {
            const u32 o = gcall<entry::cxx_operator_new>(ctx, 32u);
            guest_fill(o, 0, 32);
            gcall<entry::net_object_construct>(ctx, o, OWNER_VTT, id, 0u);
        }
        for (u32 k = 0; k < 2; ++k) {
            const u32 v = entry::view_records + VIEW_BYTES * k;
            guest_fill(v, 0, VIEW_BYTES);
            wrf(v + 44, 1.0f);  // the depth axis (0, 0, 1)
        }
        entry::view_count.set(2);
        entry::view_index.set(1);
        entry::view_current.set(entry::view_records + VIEW_BYTES);
        path_test::g_sent.clear();
    }
    void TearDown() override {
        gcall<entry::net_object_file_init>(ctx, 0u, 0xFFFFu);
        SavedFixture::TearDown();
    }
    u32 make(u32 id) { return gcall<entry::type35_create>(ctx, id); }
    // Message 109 with the configuration at CONFIG (`bytes` of it).
    u32 configure(u32 obj, u32 bytes, u32 mode, u32 bits, float z) {
        const u32 words[15] = {f2u(10.0f), f2u(1.0f), f2u(0.9f), f2u(1.0f), f2u(2.0f), mode, 3, 0, 0, f2u(z), 0, 0, 0, 1, bits};
        for (u32 i = 0; i < 15; ++i) wr32(CONFIG + 4 * i, words[i]);
        const u32 m = message(109);
        set(m, netmsg::size, bytes);
        set(m, netmsg::payload, bytes != 0 ? CONFIG : 0u);
        return gcall<entry::look_target_handle_message>(ctx, obj, m);
    }
    std::vector<std::vector<u32>> reports() {
        std::vector<std::vector<u32>> r;
        for (const auto& s : path_test::g_sent)
            if (s.kind == 136) r.push_back(s.words);
        path_test::g_sent.clear();
        return r;
    }
};

TEST_F(LookTargetTest, AsksForItsConfigurationUntilItHasOne) {
    const u32 obj = make(2000u);
    EXPECT_EQ(rd16(obj + ROOT_AT + 8), 35u);
    EXPECT_EQ(log_take(), std::vector<std::string>{"wants updates"}) << "asked before joining the update set";
    ASSERT_EQ(path_test::g_sent.size(), 1u);
    EXPECT_EQ(path_test::g_sent[0].kind, 112u);
    EXPECT_EQ(path_test::g_sent[0].to, 2000u);
    path_test::g_sent.clear();
    for (int i = 0; i < 4; ++i) gcall<entry::look_target_update>(ctx, obj);  // 1.0 - 4 x 0.25
    ASSERT_EQ(path_test::g_sent.size(), 1u);
    EXPECT_EQ(path_test::g_sent[0].kind, 112u);
    EXPECT_EQ(rdf(obj + TIMER), 1.0f) << "set, not added";
    // Another kind goes on to the root's gate: the open gate lets it through, the closed one
    // swallows it.
    EXPECT_EQ(gcall<entry::look_target_handle_message>(ctx, obj, message(60)), 0u);
    gcall<entry::object_gate_set_closed>(ctx, obj + ROOT_AT + robj::GATE_AT);
    EXPECT_EQ(gcall<entry::look_target_handle_message>(ctx, obj, message(60)), 1u);
    EXPECT_TRUE(log_take().empty());
    gcall<entry::look_target_dtor_delete>(ctx, obj);
}

TEST_F(LookTargetTest, ConfigurationWithFullShortAndNoPayload) {
    const u32 obj = make(2001u);
    EXPECT_EQ(configure(obj, 60, 1, 0xF2, 5.0f), 1u);
    EXPECT_EQ(rdf(obj + MAXD), 10.0f);
    EXPECT_EQ(rd32(obj + MODE), 1u);
    EXPECT_EQ(rd32(obj + SLOT), 3u);
    EXPECT_EQ(rdf(obj + POS + 8), 5.0f);
    EXPECT_EQ(rd32(obj + BITS), 0x12u) << "bits 0-3 from the message, then configured";
    EXPECT_EQ(rdf(obj + TIMER), 0.0f) << "the drawn delay, scaled by the image's words";
    // A payload shorter than the configuration counts as none: parameters kept, delay drawn.
    for (const u32 bytes : {20u, 0u}) {
        put_float(obj + TIMER, 9.0f);
        EXPECT_EQ(configure(obj, bytes, 4, 0x1, 7.0f), 1u) << bytes;
        EXPECT_EQ(rd32(obj + MODE), 1u) << bytes;
        EXPECT_EQ(rdf(obj + POS + 8), 5.0f) << bytes;
        EXPECT_EQ(rd32(obj + BITS), 0x12u) << bytes;
        EXPECT_EQ(rdf(obj + TIMER), 0.0f) << bytes;
    }
    gcall<entry::look_target_dtor_delete>(ctx, obj);
}

TEST_F(LookTargetTest, CountsTheViewsAndReportsChanges) {
    const u32 obj = make(2002u);
    configure(obj, 60, 1, 0, 5.0f);
    path_test::g_sent.clear();
    gcall<entry::look_target_update>(ctx, obj);
    EXPECT_EQ(rd32(obj + COUNT), 2u);
    EXPECT_EQ(reports(), (std::vector<std::vector<u32>>{{0, 2}}));
    EXPECT_EQ(entry::view_index.get(), 1u) << "the view current before is current again";
    EXPECT_EQ(rdf(obj + TIMER), 0.25f) << "the overshoot carries into the next period";
    gcall<entry::look_target_update>(ctx, obj);
    EXPECT_TRUE(reports().empty()) << "waiting for the period";
    gcall<entry::look_target_update>(ctx, obj);
    EXPECT_TRUE(reports().empty()) << "the same count is not reported";
    // Out of range: no view counts.
    put_float(obj + POS + 8, 50.0f);
    gcall<entry::look_target_update>(ctx, obj);
    gcall<entry::look_target_update>(ctx, obj);
    EXPECT_EQ(reports(), (std::vector<std::vector<u32>>{{2, 0}}));
    // One owner only (id = slot + 1000): the other still uses up its view.
    put_float(obj + POS + 8, 5.0f);
    wr32(obj + MODE, 4);
    wr32(obj + SLOT, 3);
    put_float(obj + TIMER, 0.0f);
    gcall<entry::look_target_update>(ctx, obj);
    EXPECT_EQ(reports(), (std::vector<std::vector<u32>>{{0, 1}}));
    // Modes that never count: the timer stands too.
    for (const u32 mode : {0u, 2u}) {
        wr32(obj + MODE, mode);
        put_float(obj + TIMER, 0.0f);
        gcall<entry::look_target_update>(ctx, obj);
        EXPECT_EQ(rdf(obj + TIMER), 0.0f) << mode;
        EXPECT_TRUE(reports().empty()) << mode;
    }
    gcall<entry::look_target_dtor_delete>(ctx, obj);
}

TEST_F(LookTargetTest, ScreenWindowSightAndScaledDistances) {
    const u32 obj = make(2003u);
    configure(obj, 60, 1, 0, 5.0f);
    // The projection's image constants; the views' other words stay 0, so the target projects
    // to the centre of the screen at depth 5.
    entry::project_centre.set(0.5f);
    entry::project_limit.set(1.0f);
    entry::screen_mirror.set(0);
    for (u32 k = 0; k < 2; ++k) wrf(entry::view_records + VIEW_BYTES * k + 236, 0.25f);
    struct Case {
        const char* what;
        u32 bits;
        float inner, z;
        u32 count;
    };
    const Case cases[] = {
        {"angle mode", 0x0, 1.0f, 5.0f, 2},
        {"screen: inside the inner square", 0x1, 1.0f, 5.0f, 0},
        {"screen: in the window", 0x1, 0.0f, 5.0f, 2},
        {"screen: behind the camera", 0x1, 0.0f, -5.0f, 0},
        {"clear sight", 0x2, 1.0f, 5.0f, 2},
        {"blocked sight asked for, none blocked", 0x6, 1.0f, 5.0f, 0},
        {"inverted without the sight test", 0x4, 1.0f, 5.0f, 0},
        {"scaled: 1 / (2 x 0.25) doubles the range", 0x8, 1.0f, 15.0f, 2},
        {"unscaled: beyond the range", 0x0, 1.0f, 15.0f, 0},
    };
    for (const Case& c : cases) {
        wr32(obj + BITS, 0x10u | c.bits);
        put_float(obj + 20, c.inner);
        put_float(obj + POS + 8, c.z);
        put_float(obj + TIMER, 0.0f);
        gcall<entry::look_target_update>(ctx, obj);
        EXPECT_EQ(rd32(obj + COUNT), c.count) << c.what;
    }
    gcall<entry::look_target_dtor_delete>(ctx, obj);
}

TEST_F(LookTargetTest, ABlockedViewIsUsedUpAndTheNextOwnerTakesTheNextView) {
    const u32 obj = make(2004u);
    configure(obj, 60, 1, 0x2, 5.0f);  // every owner, with the sight test
    path_test::g_sent.clear();
    // View 0 stands at x = -2; a wall at x = -1 lies between it and the target. View 1, at the
    // origin, sees the target clear.
    wrf(entry::view_records, -2.0f);
    plane_world::build(entry::sim_world_mesh, {{-1.0f, 1}}, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    gcall<entry::look_target_update>(ctx, obj);
    EXPECT_EQ(rd32(obj + COUNT), 1u) << "the blocked view counts nothing, the clear one counts";
    EXPECT_EQ(reports(), (std::vector<std::vector<u32>>{{0, 1}}));
    EXPECT_EQ(entry::view_index.get(), 1u);
    // Both views blocked: nothing counts, and the change is reported.
    wrf(entry::view_records + VIEW_BYTES, -2.0f);
    put_float(obj + TIMER, 0.0f);
    gcall<entry::look_target_update>(ctx, obj);
    EXPECT_EQ(reports(), (std::vector<std::vector<u32>>{{1, 0}}));
    gcall<entry::look_target_dtor_delete>(ctx, obj);
}

}  // namespace
}  // namespace gameobjects_saved_look_target_unit_test

// The front end's entry on the real UI, network layer, rotation and scene slots: which page it
// opens first for each network and local-player case, what it resets, and that a second entry in
// the same stay does nothing. The game-type limits load for real from a rules record in the
// registry; the screen's word setter is not built and stands in at its placeholder.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/frontend_state.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/text/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/frontend/scene_nodes.h"
#include "tests/frontend/stage_cases.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/j1_rules_record.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/ui/objects/ui_probe.h"

namespace frontend_entry_unit_test {
namespace {
constexpr u32 PAGE_ADHOC = 0x073C5B9Du, PAGE_ONLINE = 0x77E60BBFu, PAGE_NETWORK_LOST = 0x8132F0BEu, PAGE_ALTERNATIVE = 0x925CD929u,
              PAGE_START = 0x4A7161B4u, PAGE_LOCAL = 0x32D8A645u;
constexpr u32 SCENE_MAIN = 0x2673DD1Bu, SCENE_ALTERNATIVE = 0x964BA95Bu;
constexpr u32 MODE_IDLE = 0, MODE_READY = 2, MODE_LEAVING = 4, MODE_ONLINE_CHECK = 7;
constexpr u32 VIEW = 0x09300000u;

std::vector<std::string> g_log;
constexpr u32 TEXTS = 0x09F20000u;  // stand-in texts of the image
constexpr u16 PER_TYPE[6] = {10, 20, 30, 40, 50, 60}, SHARED = 70;
const std::vector<u32> LOADED = {10, 20, 30, 40, 50, 60, 70};

// The scene nodes' operations: the first one any entry reaches notes first whether the limits
// were loaded by then.
std::map<u32, GuestFn> g_scene_ops;
bool g_limits_noted = false;
void scene_op_noted(CpuContext& c, u32 at) {
    if (!g_limits_noted) {
        g_limits_noted = true;
        g_log.push_back(j1_rules::limits() == LOADED ? "limits loaded" : "limits not loaded");
    }
    g_scene_ops.at(at)(c, at);
}

class FrontendEntryTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // A routine not built yet that these paths reach: stood in at its entry, answering 0.
        stand_in_placeholder("net_close_connections", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        use_real_heap();
        g_log.clear();
        g_limits_noted = false;
        j1_rules::load(ctx, TEXTS, PER_TYPE, SHARED);
        j1_rules::limits_fill(0xFFFFu);
        stage_cases::put();
        scene_nodes::install([this](u32 a, GuestFn fn) {
            g_scene_ops[a] = fn;
            register_double(a, scene_op_noted);
        }, g_log);
        scene_nodes::add(ctx, 0, SCENE_MAIN);
        scene_nodes::add(ctx, 1, SCENE_ALTERNATIVE);
        ui_probe::start_queue(ctx);
        gcall<entry::ui_entries_create>(ctx);
        // The pages the entry may open, of a page class the real opening can open, closed.
        ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
        for (const u32 page : {PAGE_ADHOC, PAGE_ONLINE, PAGE_NETWORK_LOST, PAGE_ALTERNATIVE, PAGE_START, PAGE_LOCAL})
            pages_.push_back(ui_open_probe::page(ctx, page));
        // The display: a render context covering half its width and all its height.
        guest_fill(VIEW, 0, rctx::size);
        set(VIEW, rctx::rect_w, 0.5f);
        set(VIEW, rctx::rect_h, 1.0f);
        entry::view_current.set(VIEW);
        entry::screen_width.set(480);
        entry::screen_height.set(272);
        // Not networked, one local player, the network down, no search.
        entry::networked_switch.set(0);
        entry::local_player_count.set(1);
        entry::net_connection_state.set(MODE_IDLE);
        entry::browser_searching.set(0);
    }
    void TearDown() override {
        gcall<entry::ui_entries_destroy>(ctx);
        ui_probe::stop_queue(ctx);
        GuestFixture::TearDown();
    }
    void enter() { gcall<entry::frontend_enter>(ctx); }
    // The front end as a finished earlier stay leaves it: hidden, with a chosen match and scenes.
    void dirty() {
        entry::default_table_forced.set(0);
        entry::match_setup_mode.set(3);
        entry::match_setup_era.set(1);
        entry::match_setup_map.set(0x1234u);
        entry::match_setup_step.set(3);
        entry::match_setup_zone.set(8);
        entry::frontend_leave.set(1);
        entry::quit_chosen.set(1);
        entry::frontend_page_key.set(0);
        entry::fe_scene_main_pending.set(0xAAu);
        entry::fe_scene_main_queued.set(0xBBu);
    }
    std::vector<u32> pages_;
};

TEST_F(FrontendEntryTest, TheFirstPageFollowsTheNetworkAndThePlayers) {
    // The real take-down of an online network closes the online service and the platform's link.
    for (const char* f : {"sceKernelChangeThreadPriority", "sceNetApctlDelHandler", "sceNetApctlTerm", "sceNetResolverTerm",
                          "sceNetInetTerm", "sceNetTerm"})
        import_double(f, [](CpuContext& c) { c.v0() = 0; });
    struct Case {
        const char* name;
        u32 mode, link, profile;
        u8 networked, alt, start_flag;
        i32 players;
        u32 page, mode_after;
        i32 players_after;
        u32 scene;
    };
    const Case cases[] = {
        {"ad hoc", MODE_READY, 1, 0xFFFFFFFFu, 0, 0, 0, 1, PAGE_ADHOC, MODE_READY, 1, SCENE_MAIN},
        {"online with a profile", MODE_ONLINE_CHECK, 0, 7, 0, 0, 0, 1, PAGE_ONLINE, MODE_ONLINE_CHECK, 1, SCENE_MAIN},
        {"online without a profile", MODE_ONLINE_CHECK, 0, 0xFFFFFFFFu, 0, 0, 0, 1, PAGE_NETWORK_LOST, MODE_LEAVING, 1, SCENE_MAIN},
        {"the alternative page", MODE_IDLE, 0, 0, 0, 1, 0, 1, PAGE_ALTERNATIVE, MODE_IDLE, 1, SCENE_ALTERNATIVE},
        {"two local players", MODE_IDLE, 0, 0, 0, 0, 0, 2, PAGE_START, MODE_IDLE, 1, SCENE_MAIN},
        {"the start page asked for", MODE_IDLE, 0, 0, 1, 0, 1, 1, PAGE_START, MODE_IDLE, 1, SCENE_MAIN},
        {"one local player", MODE_IDLE, 0, 0, 0, 0, 0, 1, PAGE_LOCAL, MODE_IDLE, 1, SCENE_MAIN},
        {"networked", MODE_IDLE, 0, 0, 1, 0, 0, 2, PAGE_NETWORK_LOST, MODE_IDLE, 2, SCENE_MAIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dirty();
        gcall<entry::fe_ui_objects_close>(ctx, 0u);
        entry::net_connection_state.set(c.mode);
        entry::net_conn_word.set(c.link);
        entry::net_handle_word.set(c.profile);
        entry::networked_switch.set(c.networked);
        entry::fe_alt_scene_flag.set(c.alt);
        entry::fe_start_page_flag.set(c.start_flag);
        entry::local_player_count.set(c.players);
        enter();
        EXPECT_EQ(entry::frontend_page_key.get(), c.page);
        EXPECT_EQ(entry::net_connection_state.get(), c.mode_after);
        EXPECT_EQ(entry::local_player_count.get(), c.players_after);
        EXPECT_EQ(entry::fe_scene_main_key.get(), c.scene);
        EXPECT_EQ(entry::fe_alt_scene_flag.get(), 0);
        EXPECT_EQ(entry::fe_start_page_flag.get(), 0);
        // Every entry puts the match setup back to its start and clears the stay's bytes.
        EXPECT_EQ(entry::match_setup_mode.get(), 6);
        EXPECT_EQ(entry::match_setup_era.get(), 2);
        EXPECT_EQ(entry::match_setup_map.get(), 0u);
        EXPECT_EQ(entry::match_setup_step.get(), 0);
        EXPECT_EQ(entry::match_setup_zone.get(), 0u);
        EXPECT_EQ(entry::frontend_leave.get(), 0);
        EXPECT_EQ(entry::quit_chosen.get(), 0);
        EXPECT_TRUE(fe_state::active());
        EXPECT_EQ(entry::play_word.get(), 2u);
        // The old chain's keys went without stopping anything; the new main scene has no follower.
        EXPECT_EQ(entry::fe_scene_main_pending.get(), 0u);
        EXPECT_EQ(entry::fe_scene_main_queued.get(), 0u);
    }
}

TEST_F(FrontendEntryTest, PagesOfTheLastRowsLeaveTheStartPageAsTheirWayBack) {
    // Every page's way back as a stale stay left it.
    const auto stale = [this] {
        for (const u32 p : pages_) {
            set(p, ui_object::return_key, 0x1111);
            set(p, ui_object::return_focus_id, 7);
        }
    };
    for (const u8 networked : {u8{0}, u8{1}}) {
        SCOPED_TRACE(int(networked));
        dirty();
        stale();
        entry::networked_switch.set(networked);
        enter();
        const u32 shown = networked != 0 ? pages_[2] : pages_[5];
        EXPECT_EQ(gcall<entry::screen_current_get>(ctx), shown);
        EXPECT_EQ(get(shown, ui_object::return_key), (i32)0x4A7161B4) << "the start page";
        EXPECT_EQ(get(shown, ui_object::return_focus_id), 0);
    }
    // The alternative page is no such page.
    dirty();
    stale();
    entry::fe_alt_scene_flag.set(1);
    enter();
    for (const u32 p : pages_) EXPECT_NE(get(p, ui_object::return_key), (i32)0x4A7161B4);
}

TEST_F(FrontendEntryTest, TheEntryRunsOncePerStay) {
    entry::default_table_forced.set(0);
    enter();
    ASSERT_TRUE(fe_state::active());
    // What the stay changes afterwards stays as it is on a second entry.
    entry::fe_scene_main_key.set(0x77u);
    entry::match_setup_step.set(2);
    entry::frontend_page_key.set(0x99u);
    entry::browser_searching.set(1);
    g_log.clear();
    j1_rules::limits_fill(0xFFFFu);
    enter();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(j1_rules::limits(), std::vector<u32>(7, 0xFFFFu)) << "the limits are not loaded again";
    EXPECT_EQ(entry::fe_scene_main_key.get(), 0x77u);
    EXPECT_EQ(entry::match_setup_step.get(), 2);
    EXPECT_EQ(entry::frontend_page_key.get(), 0x99u);
    EXPECT_EQ(entry::browser_searching.get(), 1);
}

TEST_F(FrontendEntryTest, ARunningSearchEndsAndTheUiCoversTheDisplay) {
    entry::default_table_forced.set(0);
    entry::browser_searching.set(1);
    entry::browser_adhoc_mode.set(0);
    enter();
    EXPECT_EQ(entry::browser_searching.get(), 0);
    EXPECT_EQ(entry::rotation_count.get(), 0u);
    // The current UI entry is the first, its rectangle the context's share of the display.
    EXPECT_EQ(entry::ui_entry_index.get(), 0u);
    const u32 e = entry::ui_entries.get();
    EXPECT_EQ(rdf(e + ui_entry::rect), 0.0f);
    EXPECT_EQ(rdf(e + ui_entry::rect + 4), 0.0f);
    EXPECT_EQ(rdf(e + ui_entry::rect + 8), 240.0f);
    EXPECT_EQ(rdf(e + ui_entry::rect + 12), 272.0f);
    EXPECT_EQ(g_log.front(), "limits loaded") << "before the scenes start";
    EXPECT_EQ(j1_rules::limits(), LOADED);
}
}  // namespace
}  // namespace frontend_entry_unit_test

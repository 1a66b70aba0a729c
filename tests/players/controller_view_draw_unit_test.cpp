// Each slot draws its entity's HUD into its own render context: allowed and refused slots (a
// screen in entry 0 or in the slot's own entry, the ground vehicle that draws regardless), the
// context selection (already current, index past the contexts) and the console flag.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/engine/format_tables.h"
#include "tests/support/image_table.h"
#include "tests/support/t04_view_depth.h"
#include "tests/ui/objects/ui_probe.h"
#include "game/frontend/entries.h"
#include "game/hud/entries.h"

namespace players_controller_view_draw_unit_test {
namespace {
constexpr u32 C = 0x09000000u;
constexpr u32 ENTITY = 0x09001000u, ENTITY_VT = 0x09002020u, FN = 0x09003000u;
constexpr u32 SCREEN_KEY = 0x5C4EE401u, SCREEN_ID = 1;  // the page an entry may have focused
constexpr u32 ENTRIES = 4;
std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }
u32 g_under_screen = 0;

class ControllerViewDraw : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_under_screen = 0;
        id_table_init(ctx, entry::render_object_table, 2);
        // Four UI entries, one per local player's slot, built as the glue builds its one (an
        // array of records, each through the entry constructor); one page in the real object
        // table, which any of them may have focused. One local player: no entry shift.
        const u32 block = gcall<entry::cxx_operator_new_array>(ctx, ENTRIES * ui_entry::size + 4u);
        wr32(block, ENTRIES);
        for (u32 i = 0; i < ENTRIES; ++i) gcall<entry::ui_entry_construct>(ctx, block + 4u + i * ui_entry::size);
        entry::ui_entries.set(block + 4u);
        entry::ui_entry_count.set(ENTRIES);
        entry::ui_entry_index.set(0);
        entry::local_player_count.set(1);
        // Each entry registers its own form of the page's key (entries past the first fold the
        // key with their number), so each has its own page object.
        format_tables::put();
        for (u32 i = 0; i < ENTRIES; ++i) {
            gcall<entry::ui_current_entry_set>(ctx, i);
            ui_probe::object(ctx, gcall<entry::ui_entry_key>(ctx, SCREEN_KEY), SCREEN_ID);
        }
        entry::ui_entry_index.set(0);
        // The view set-up leaves a depth coefficient that names the view it applied (each view
        // has its own depth range); the HUD part's notes below say which view was applied since
        // the last note.
        t04::view_depths_put();
        entry::depth_coeff_a.set(0.0f);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = g_under_screen; });
        // The entity's HUD part asks the entity for its controller each time it updates and
        // draws: the answer (none) marks the moment, with the render context and UI entry then
        // current.
        register_double(FN + 4, [](CpuContext& c, u32) {
            if (const std::string applied = t04::applied_note(); applied != "applied none") g_log.push_back(applied);
            g_log.push_back("hud at ctx " + str(entry::view_index.get()) + " entry " + str(entry::ui_entry_index.get()));
            c.v0() = 999;
        });
        put_words(ENTITY_VT - 16, {0x100});
        put_word(ENTITY, ENTITY_VT);
        put_word(ENTITY_VT + 0x18, FN);
        put_word(ENTITY_VT + 56, FN + 4);
        const u32 hud = gcall<entry::cxx_operator_new>(ctx, 72u);
        gcall<entry::hud_view_construct>(ctx, hud, ENTITY);
        put_word(ENTITY + 80, hud);
        put_word(ENTITY + 0x104, 77);
        id_table_insert(ctx, entry::render_object_table, ENTITY, Flavour::id_vbase);
        for (u32 off = 0; off < lpc::size; off += 4) put_word(C + off, 0);
        set(C, lpc::entity, 77u);
        set(C, lpc::slot, 1u);
        set(C, lpc::id, 5001u);
        entry::view_count.set(2);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        entry::view_select_bit.set(1);
        entry::view_dirty.set(0);
    }
    // Entry `i` has the page focused, or none; the current entry is left as it was.
    void screen(u32 i, bool focused) {
        const u32 before = entry::ui_entry_index.get();
        gcall<entry::ui_current_entry_set>(ctx, i);
        gcall<entry::ui_entry_screen_set>(ctx, focused ? SCREEN_KEY : 0u);
        entry::ui_entry_index.set(before);
    }
    std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
        g_log.clear();
        return s;
    }
};

TEST_F(ControllerViewDraw, ASlotDrawsOnlyWhenNoScreenCoversItOrItsVehicleAsks) {
    struct Case {
        const char* what;
        bool screen0, screen1;
        u16 type;
        u32 under_screen;
        u32 want;
    };
    const Case cases[] = {
        {"no screen", false, false, 0x8005, 0, 1},
        {"a screen in entry 0 alone", true, false, 0x8005, 1, 0},
        {"a screen in the slot's entry", false, true, 0x8005, 0, 0},
        {"ground vehicle asking", true, true, 0x801E, 1, 1},
        {"ground vehicle not asking", true, false, 0x801E, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen(0, c.screen0);
        screen(1, c.screen1);
        wr16(ENTITY + 0x100 + 8, c.type);
        g_under_screen = c.under_screen;
        EXPECT_EQ(gcall<entry::controller_view_allowed>(ctx, C, ENTITY), c.want);
        EXPECT_EQ(entry::ui_entry_index.get(), 1u) << "the slot's entry stays current";
    }
    EXPECT_EQ(gcall<entry::controller_view_allowed>(ctx, C, 0u), 0u);
}

TEST_F(ControllerViewDraw, TheHudGoesIntoTheSlotsOwnRenderContext) {
    gcall<entry::object_marker_draw>(ctx, C);
    EXPECT_EQ(log(), "hud at ctx 1 entry 1, applied 1, hud at ctx 1 entry 1");
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(1));
    EXPECT_EQ(entry::view_select_bit.get(), 2u);
    EXPECT_EQ(entry::view_dirty.get(), 1u);
    // Already current: nothing of the selection is touched.
    entry::view_dirty.set(0);
    gcall<entry::object_marker_draw>(ctx, C);
    EXPECT_EQ(entry::view_dirty.get(), 0u);
    log();
    // A slot past the contexts leaves the current one and still draws.
    set(C, lpc::slot, 3u);
    gcall<entry::object_marker_draw>(ctx, C);
    EXPECT_EQ(log(), "hud at ctx 1 entry 3, applied 1, hud at ctx 1 entry 3");
    // No entity, the console flag, or a covering screen: nothing is drawn.
    set(C, lpc::slot, 1u);
    entry::slot_console_flag.set(1);
    gcall<entry::object_marker_draw>(ctx, C);
    entry::slot_console_flag.set(0);
    set(C, lpc::entity, 999u);
    gcall<entry::object_marker_draw>(ctx, C);
    set(C, lpc::entity, 77u);
    screen(0, true);
    gcall<entry::object_marker_draw>(ctx, C);
    EXPECT_EQ(log(), "");
}
TEST_F(ControllerViewDraw, TheTextOverlayRunsUnlessDrawingIsOverridden) {
    // The overlay is the platform's debug text of the controlled entity (its id is the word both
    // records keep at +28): with the overlay switch off it draws the last line only. Each line is
    // a boxed print of a byte format, which hands the plain draw the overlay's white and its
    // options with the in-box bit; the draw keeps both as the current text style. A registered
    // font turns text on.
    id_table_init(ctx, entry::spawn_entity_table, 2);
    id_table_insert(ctx, entry::spawn_entity_table, ENTITY, Flavour::id_vbase);
    entry::debug_overlay_on.set(0);
    const u32 font = gcall<entry::cxx_operator_new>(ctx, font::size);
    gcall<entry::font_record_init>(ctx, font);
    set(font, font::pages, 0u);
    ASSERT_EQ(gcall<entry::font_register>(ctx, font), 1u);
    for (const u8 override : {u8{0}, u8{1}}) {
        SCOPED_TRACE(override);
        entry::draw_override.set(override);
        entry::text_colour.set(0);
        entry::text_options.set(0);
        gcall<entry::controller_overlay_step>(ctx, C);
        EXPECT_EQ(log(), "");
        EXPECT_EQ(entry::text_colour.get(), override != 0 ? 0u : 0xFFFFFFFFu);
        EXPECT_EQ(entry::text_options.get(), override != 0 ? 0u : 3u | topt::in_box);
    }
    entry::draw_override.set(0);
}
}  // namespace
}  // namespace players_controller_view_draw_unit_test

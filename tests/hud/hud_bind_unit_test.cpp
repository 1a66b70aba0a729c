// The view's rectangle, the name hashes of the record's values and handlers, and the binding
// that makes one panel per child of the screen by the child's key and has each watch the names
// its widget lists.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/hud/hud_record.h"
#include "game/hud/hud_view.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/platform/entries.h"
#include "game/text/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/hud/notify_fixture.h"
#include "tests/hud/widget_names.h"
#include "tests/support/image_table.h"

namespace hud_bind_unit_test {
namespace {
using namespace notify_test;

constexpr u32 S = 0x09400000u;
constexpr u32 VIEW = S, SOURCES = S + 0x100, SCREEN = S + 0x200, SCREEN_VT = S + 0x240, CHILDREN = S + 0x400;
constexpr u32 CHILD_VT = S + 0x1000, ENTITY = S + 0x1100, ENTITY_VT = S + 0x1200, TEXTS = S + 0x2000, FN = S + 0x3000;
constexpr u32 FN_COUNT = FN, FN_CHILD = FN + 4, FN_NAMES = FN + 8, FN_NOTHING = FN + 12, FN_MASK = FN + 16;
constexpr u32 CHILD_SPAN = 0x100, SRC_BASE = 0x0A000000u;
inline std::vector<u32> g_keys;  // 0: no child at that index
inline std::vector<u32> g_listed;  // the names every child widget lists

u32 child(u32 i) { return CHILDREN + CHILD_SPAN * i; }
// Every source slot holds a recognisable (unused) address.
u32 source(u32 slot) { return SRC_BASE + 0x10 * slot; }
class HudBind : public NotifyFixture {
protected:
    void SetUp() override {
        NotifyFixture::SetUp();
        g_keys.clear(), g_listed.clear();
        // The screen lists its children by index; each child is a widget with a key.
        put_word(SCREEN, SCREEN_VT);
        put_word(SCREEN_VT + 120, FN_COUNT);
        put_word(SCREEN_VT + 124, FN_CHILD);
        register_double(FN_COUNT, [](CpuContext& c, u32) { c.v0() = (u32)g_keys.size(); });
        register_double(FN_CHILD, [](CpuContext& c, u32) {
            const u32 i = c.a1();
            c.v0() = g_keys[i] == 0 ? 0 : child(i);
        });
        put_words(CHILD_VT + 8, {FN_NOTHING, FN_NOTHING, FN_NOTHING});
        put_word(CHILD_VT + 112, FN_NAMES);
        register_double(FN_NOTHING, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_NAMES, [](CpuContext& c, u32) { hud_test::list_widget_names(c, c.a1(), g_listed); });
        // The base's small methods.
        register_double(FN_MASK, [](CpuContext& c, u32) { c.v0() = c.a0() + hudpanel::mask; });
        for (const u32 vt : {u32{entry::hud_panel_vtable}, u32{entry::hud_panel_plain_vtable}, u32{entry::hud_image_binding_vtable},
                              u32{entry::hud_icon_marker_vtable}}) {
            image_table_put(vt + 8, {entry::hud_panel_refresh.addr, FN_NOTHING});
            image_table_put(vt + 56, {FN_MASK, entry::hud_panel_watch.addr});
        }
        // The name formats, the prefix and the first name of each table, as the image holds them.
        format_tables::put();
        image_text_put(entry::hud_name_format, std::string("%s"));
        image_text_put(entry::hud_name_append_format, std::string("%d"));
        put_string(TEXTS + 8, "hud.");
        put_string(TEXTS + 16, "ammo");
        put_string(TEXTS + 24, "score");
        put_string(TEXTS + 32, "print");
        image_table_put(entry::hud_var_prefix_text.addr, {TEXTS + 8});
        image_table_put(entry::hud_weapon1_field_names, {TEXTS + 16});
        image_table_put(entry::hud_int_slot_names, {TEXTS + 24});
        image_table_put(entry::hud_handler_names, {TEXTS + 32});
        // The view: its sources and its screen, without a record for now.
        for (u32 i = 0; i < hudview::SOURCES; ++i) put_word(SOURCES + 4 * i, source(i));
        set(VIEW, hudview::source_data, SOURCES);
        set(VIEW, hudview::widget, SCREEN);
    }
    void children(std::vector<u32> keys) {
        g_keys = keys;
        for (u32 i = 0; i < keys.size(); ++i) {
            put_word(child(i), CHILD_VT);
            put_word(child(i) + 52, keys[i]);
        }
    }
    u32 panel(u32 j) const { return rd32(get(VIEW, hudview::panels) + 4 * j); }
};

TEST_F(HudBind, ViewRectangleFromTheRenderViewsFractions) {
    entry::screen_width.set(480);
    entry::screen_height.set(272);
    entry::view_current.set(entry::view_records);
    const struct {
        float w, h, x, y, want[4];
    } cases[] = {{1, 1, 0, 0, {0, 0, 480, 272}}, {1, 0.5f, 0, 0.5f, {0, 136, 480, 272}}, {0.5f, 1, 0.5f, 0, {240, 0, 480, 272}}};
    for (const auto& c : cases) {
        const float f[4] = {c.w, c.h, c.x, c.y};
        for (u32 i = 0; i < 4; ++i) wrf(entry::view_records + 60 + 4 * i, f[i]);
        gcall<entry::hud_view_rect>(ctx, VIEW);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(VIEW + hudview::rect + 4 * i), c.want[i]) << c.w << c.h << c.x << c.y << " " << i;
    }
}

TEST_F(HudBind, NameHashesArePrefixedAndRecordSpecific) {
    // The lower-cased text's 31-fold hash: "hud.ammo", "hud.ammo3", "hud.score", "hud.print".
    EXPECT_EQ(gcall<entry::hud_slot_name_hash>(ctx, 0u), 0x0E0DE565u);
    EXPECT_EQ(gcall<entry::hud_name_hash_append>(ctx, 0x0E0DE565u, 0u), 0x0E0DE565u);
    EXPECT_EQ(gcall<entry::hud_name_hash_append>(ctx, 0x0E0DE565u, 3u), 0xB3AEC76Eu);
    EXPECT_EQ(gcall<entry::hud_slot_name_hash>(ctx, 60u), 0xB4A7EADBu);
    EXPECT_EQ(gcall<entry::hud_handler_name_hash>(ctx, 0u), 0xB4845EF6u);
}

TEST_F(HudBind, ChildrenBindByKeyAndUnknownKeysGetAPlainPanel) {
    children({0x12345678, 0xB58C4C90, 0, 0xFBFD45A2, 0x34657863, 0x38F05846, 0xDAB6C763, 0x6E4DF97F});
    gcall<entry::hud_view_bind_panels>(ctx, VIEW);
    ASSERT_EQ(get(VIEW, hudview::panel_count), 7u) << "the missing child is skipped";
    const struct {
        u32 at, vtable, child, src;
    } plain[] = {{0, entry::hud_panel_vtable, 0, 0}, {5, entry::hud_panel_alt_vtable, 6, 0}, {6, entry::hud_panel_plain_vtable, 7, 0}};
    for (const auto& p : plain) {
        EXPECT_EQ(rd32(panel(p.at)), p.vtable) << p.at;
        EXPECT_EQ(get(panel(p.at), hudpanel::widget), child(p.child)) << p.at;
        EXPECT_EQ(get(panel(p.at), hudpanel::source), source(p.src)) << p.at;
    }
    // The two picture keys make image bindings on slot 3 that may draw.
    for (const u32 at : {1u, 2u}) {
        EXPECT_EQ(rd32(panel(at)), entry::hud_image_binding_vtable) << at;
        EXPECT_EQ(get(panel(at), hudpanel::source), source(3)) << at;
        EXPECT_EQ(rd8(panel(at) + 96), 1u) << at;
    }
    EXPECT_EQ(get(panel(1), hudpanel::widget), child(1));
    EXPECT_EQ(get(panel(2), hudpanel::widget), child(3));
    // The two icon keys make icon marker panels on slots 11 and 12.
    for (const u32 at : {3u, 4u}) {
        EXPECT_EQ(rd32(panel(at)), entry::hud_icon_marker_vtable) << at;
        EXPECT_EQ(get(panel(at), hudpanel::source), source(8 + at)) << at;
        EXPECT_EQ(get(panel(at), hudpanel::widget), child(at + 1)) << at;
    }
    // A second binding starts over (the old panels detached and deleted); a screen without
    // children gets an empty array.
    image_table_put(entry::hud_panel_vtable + 4, {entry::hud_panel_delete.addr, 0, FN_NOTHING});
    image_table_put(entry::hud_image_binding_vtable + 4, {entry::image_binding_delete.addr, 0, FN_NOTHING});
    image_table_put(entry::hud_icon_marker_vtable + 4, {entry::icon_marker_panel_delete.addr, 0, FN_NOTHING});
    for (const u32 vt : {u32{entry::hud_panel_plain_vtable}, u32{entry::hud_panel_alt_vtable}})
        image_table_put(vt + 4, {FN_NOTHING, 0, FN_NOTHING});
    children({});
    gcall<entry::hud_view_bind_panels>(ctx, VIEW);
    EXPECT_NE(get(VIEW, hudview::panels), 0u);
    EXPECT_EQ(get(VIEW, hudview::panel_count), 0u);
}

// However many children a screen lists, each gets its panel: the binding sizes its array from the
// count and cuts nothing off.
TEST_F(HudBind, EveryChildOfALargeScreenGetsItsPanel) {
    constexpr u32 FN_SAME_CHILD = FN + 20, MANY = 1100;
    register_double(FN_SAME_CHILD, [](CpuContext& c, u32) { c.v0() = child(0); });
    put_word(SCREEN_VT + 124, FN_SAME_CHILD);
    children({0x12345678});
    g_keys.assign(MANY, 0x12345678);
    gcall<entry::hud_view_bind_panels>(ctx, VIEW);
    ASSERT_EQ(get(VIEW, hudview::panel_count), MANY);
    for (const u32 j : {0u, 1023u, 1024u, MANY - 1}) {
        EXPECT_EQ(rd32(panel(j)), entry::hud_panel_vtable) << j;
        EXPECT_EQ(get(panel(j), hudpanel::widget), child(0)) << j;
    }
}

TEST_F(HudBind, BoundPanelsWatchTheNamesTheirWidgetsList) {
    // A record and an entity whose class answers 0, so the element pass runs for real.
    gcall<entry::hud_start>(ctx);
    const u32 rec = gcall<entry::hud_record_by_index>(ctx, 0u);
    ASSERT_NE(rec, 0u);
    put_word(ENTITY, ENTITY_VT);
    for (u32 s = 0; s < 0x240; s += 4) put_word(ENTITY_VT + s, FN_NOTHING);
    set(VIEW, hudview::entity, ENTITY);
    set(VIEW, hudview::record, rec);
    g_listed = {0xB4845EF6u, 0x0E0DE565u};  // a handler name and the first value name
    children({0x12345678, 0x0790453A});
    gcall<entry::hud_view_bind_panels>(ctx, VIEW);
    ASSERT_EQ(get(VIEW, hudview::panel_count), 2u);
    for (u32 j = 0; j < 2; ++j) {
        const u32 m = panel(j) + hudpanel::mask;
        EXPECT_EQ(rd32(m), 1u) << j;
        EXPECT_EQ(rd32(m + 4 * (122 / 32)), 1u << (122 % 32)) << j;
        EXPECT_EQ(get(panel(j), hudpanel::frames), 0u) << j;
    }
}
TEST_F(HudBind, FileStaticsFillTheirWordsAndReleaseTheLiveViews) {
    image_table_put(entry::hud_view_colour_scale.addr, {bits(0.5f), 7u, 11u, 12u, 13u});
    gcall<entry::hud_view_file_statics>(ctx, 0u, 0u);  // not its pair: nothing
    EXPECT_EQ(rdf(entry::hud_view_colours), 0.0f);
    gcall<entry::hud_view_file_statics_ctor>(ctx);
    EXPECT_EQ(rdf(entry::hud_view_colours), 40.0f);
    EXPECT_EQ(rdf(entry::hud_view_colours + 32), 127.5f);
    const u32 want[8] = {7, 7, 0, 7, 7, 0, 0, 0};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(rd32(entry::hud_view_consts + 4 * i), want[i]) << i;
    EXPECT_EQ(get(u32{entry::hud_view_list}, dlist::head), 0u);
    // A constructed view is on the list; the exit releases its node and empties the list.
    gcall<entry::hud_view_construct>(ctx, VIEW + 0x400, ENTITY);
    EXPECT_EQ(get(u32{entry::hud_view_list}, dlist::count), 1u);
    gcall<entry::hud_view_file_statics_dtor>(ctx);
    EXPECT_EQ(get(u32{entry::hud_view_list}, dlist::head), 0u);
    EXPECT_EQ(get(u32{entry::hud_view_list}, dlist::tail), 0u);
    EXPECT_EQ(get(u32{entry::hud_view_list}, dlist::count), 0u);
    // The values file copies its words only for its own pair.
    gcall<entry::hud_values_file_statics>(ctx, 1u, 0u);
    EXPECT_EQ(rd32(entry::hud_values_pairs), 0u);
    gcall<entry::hud_values_file_statics_ctor>(ctx);
    const u32 pairs[4] = {11, 12, 13, 13};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(entry::hud_values_pairs + 4 * i), pairs[i]) << i;
}
}  // namespace
}  // namespace hud_bind_unit_test

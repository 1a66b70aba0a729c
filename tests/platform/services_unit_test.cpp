// The platform layer's small services on guest memory: the render code's scratch block, the
// frame-rate cap, the initial view, the configuration parameter, the small game services, the
// colour constants of the service files, and the empty hooks. (Movies by base name and the
// object's movie trigger play a real movie: tests/platform/movie_by_name_test.cpp.)
#include <bit>
#include <cstring>
#include <gtest/gtest.h>
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/flow/gameflow.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/libc/libc.h"
#include "game/libc/libc_internal.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/render/entries.h"
#include "game/resources/entries.h"
#include "game/players/records/entries.h"
#include "game/text/entries.h"
#include <tuple>
#include "game/engine/property_tables.h"
#include "game/render/render_context.h"
#include "tests/engine/format_tables.h"
#include "game/campaign/entries.h"
#include "game/sound/ambience_deck.h"
#include "game/sound/manager/entries.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/resources/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/image_table.h"
#include "tests/text/drawn_text.h"

namespace platform_services_unit_test {

namespace {
using namespace services_test;

// The size the current record configures for the scratch block: during a game (the flow's top
// mode 1) a record without parameters answers the platform's default parameter, here the
// image's word stood in; outside a game or hub the answer is 0.
void configure_scratch_size(u32 n) {
    entry::flow_mode.set(n != 0 ? 1u : 0u);
    entry::top_mode_request.set(0);
    entry::cfg_param_default.set(n);
}

// A registry entry at `entry_addr` whose property table holds `props` (name hash, kind, word),
// filled by the registry loader's own insert over records it constructs.
void put_properties(CpuContext& ctx, u32 entry_addr, std::initializer_list<std::tuple<u32, u32, u32>> props) {
    guest_fill(entry_addr, 0, registry_entry::size);
    const u32 array = entry_addr + 0x40, n = (u32)props.size(), src = array + property_record::size * n;
    for (u32 i = 0; i <= n; ++i) property_record_construct(ctx, array + property_record::size * i);
    eight_bucket_table(entry_addr + registry_entry::table).set_array(array);
    for (const auto& [hash, kind, word] : props) {
        set(src, property_record::key, hash);
        const u32 value = get(src, property_record::first);
        set(value, typed_value::type, kind);
        set(value, typed_value::word, word);
        property_table_insert(ctx, entry_addr, src);
    }
}

class ServicesTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        configure_scratch_size(0);
        format_tables::put();
        // The value node pool, as its file's start-up makes it (property values come from it).
        gcall<entry::value_pool_static>(ctx, 1u, 0xFFFFu);
    }
};

// ---- Scratch block ----------------------------------------------------------------------------------
TEST_F(ServicesTest, ScratchBlockIsMadeKeptClearedAndReplaced) {
    entry::cfg_record_current.set(0x09100000u);
    // Nothing asked and nothing configured: no block.
    EXPECT_EQ(gcall<entry::scratch_buffer_acquire>(ctx, 0u), 0u);
    EXPECT_EQ(live_blocks(), 0u);

    const u32 first = gcall<entry::scratch_buffer_acquire>(ctx, 1000u);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(entry::scratch_capacity.get(), 1000u);
    EXPECT_EQ(rd8(first), HEAP_FRESH_MARK);  // a new block is not cleared

    // A smaller need keeps the block and clears all of it.
    EXPECT_EQ(gcall<entry::scratch_buffer_acquire>(ctx, 800u), first);
    for (u32 i = 0; i < 1000; ++i) ASSERT_EQ(rd8(first + i), 0u) << i;

    // A larger need frees it and makes a new one; so does a larger configured size.
    const u32 second = gcall<entry::scratch_buffer_acquire>(ctx, 1200u);
    EXPECT_TRUE(heap_block_made_for(second, 1200u));
    EXPECT_EQ(live_blocks(), 1u) << "the old block went back";
    EXPECT_EQ(entry::scratch_capacity.get(), 1200u);
    configure_scratch_size(1500);
    const u32 third = gcall<entry::scratch_buffer_acquire>(ctx, 10u);
    EXPECT_TRUE(heap_block_made_for(third, 1500u));
    EXPECT_EQ(entry::scratch_capacity.get(), 1500u);
    EXPECT_EQ(live_blocks(), 1u);
    EXPECT_EQ(entry::scratch_block.get(), third);

    gcall<entry::scratch_buffer_release>(ctx);
    EXPECT_EQ(live_blocks(), 0u);
    EXPECT_EQ(entry::scratch_block.get(), 0u);
    EXPECT_EQ(entry::scratch_capacity.get(), 0u);
}

TEST_F(ServicesTest, ScratchTrimFollowsTheFlowStateAndTheConfiguredSize) {
    struct Case {
        u32 state, configured;
        bool released;
    };
    const Case cases[] = {{0, 400, true}, {3, 400, true}, {1, 400, false}, {2, 400, false}, {1, 500, true}};
    for (const Case& c : cases) {
        configure_scratch_size(0);
        gcall<entry::scratch_buffer_release>(ctx);
        gcall<entry::scratch_buffer_acquire>(ctx, 400u);
        entry::flow_scratch_state.set(c.state);
        configure_scratch_size(c.configured);
        gcall<entry::scratch_buffer_trim>(ctx);
        EXPECT_EQ(entry::scratch_block.get() == 0, c.released) << c.state << " " << c.configured;
    }
}

// ---- Frame-rate cap and the initial view ------------------------------------------------------------------
TEST_F(ServicesTest, FrameCapFollowsItsEnableByte) {
    entry::frame_cap_fps.set(45.0f);
    for (u8 on : {1, 0, 7}) {
        entry::frame_rate_cap.set(-1.0f);
        entry::frame_cap_enabled.set(on);
        gcall<entry::frame_cap_update>(ctx);
        EXPECT_EQ(entry::frame_rate_cap.get(), on ? 45.0f : 0.0f);
    }
}

TEST_F(ServicesTest, InitialViewSetsScaleWordsAndView) {
    entry::view_init_corner.set(2.5f);
    entry::view_init_scale.set(0.75f);
    entry::view_init_build.set(9.0f);
    // The view set-up's own factors; the build works on the current view's record.
    entry::view_unit_h.set(1.0f);
    entry::view_angle_scale_h.set(0.01f);
    entry::aspect_scale_unit.set(1.0f);
    entry::aspect_rect_denominator.set(2.0f);  // what an earlier scale left
    const u32 view = entry::view_records;
    guest_fill(view, 0, rctx::size);
    // A rectangle of another shape (3:1), so a view built before the rectangle words would show.
    put_words(view + rctx::VIEW_RECT, {f2u(3.0f), f2u(1.0f), f2u(-1.0f), f2u(-1.0f)});
    entry::view_current.set(view);
    entry::view_dirty.set(0);

    const u32 sp = ctx.sp();
    gcall<entry::view_defaults_init>(ctx);
    EXPECT_EQ(ctx.sp(), sp);
    // The scale: the rectangle's denominator, not the unit one.
    EXPECT_EQ(entry::aspect_rect_denominator.get(), 0.75f);
    EXPECT_EQ(entry::render_aspect_is_unit.get(), 0u);
    // The rectangle words: width and height the corner value, the offsets 0.
    const float rect[4] = {2.5f, 2.5f, 0.0f, 0.0f};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(view + rctx::VIEW_RECT + 4 * i), rect[i]) << i;
    // The view was built from the build angle and the corner value as the ratio, after the
    // scale and the rectangle were in place: the aspect is ratio × scale × (width / height).
    EXPECT_FLOAT_EQ(get(view, rctx::half_angle_h), 9.0f * 0.01f);
    EXPECT_FLOAT_EQ(get(view, rctx::aspect), 2.5f * 0.75f);
    EXPECT_NEAR(get(view, rctx::tan_h), std::tan(0.09f), 1e-3f);
    EXPECT_EQ(entry::view_dirty.get(), 1u);
}

// ---- Configuration parameter ---------------------------------------------------------------------------
TEST_F(ServicesTest, ConfigParameterPicksItsNameAndDefault) {
    // The record's parameter table holds each of the three names with its own value; a second
    // table holds none of them, so what comes back from it is the default the call passed.
    constexpr u32 RECORD = SCRATCH, TABLE = SCRATCH + 0x100, EMPTY = SCRATCH + 0x400;
    put_properties(ctx, TABLE, {{0xFF0822A6u, typed_value::INT, 77}, {0x44E2904Au, typed_value::INT, 78},
                                {0x25D2A058u, typed_value::INT, 79}, {0x11111111u, typed_value::INT, 5}});
    put_properties(ctx, EMPTY, {{0x11111111u, typed_value::INT, 5}});
    entry::cfg_param_default.set(12);
    struct Case {
        u32 record, table, flow_mode, mode, flag, result, fallback;
    };
    // `result` with the full table, `fallback` with the empty one (the default handed over).
    const Case cases[] = {
        {0, 0, 1, 0, 0, 12, 12},
        {RECORD, 0, 1, 0, 0, 12, 12},
        {RECORD, 0, 2, 0, 0, 0, 0},
        {RECORD, TABLE, 1, 0, 0, 77, 12},
        {RECORD, TABLE, 1, 3, 0, 78, 12},
        {RECORD, TABLE, 2, 3, 0x101, 79, 0},
        {RECORD, TABLE, 1, 0, 0x100, 77, 12},
    };
    for (const Case& c : cases) {
        wr32(RECORD + 8, c.table);
        entry::flow_mode.set(c.flow_mode);
        EXPECT_EQ(gcall<entry::cfg_record_int_param>(ctx, c.record, c.mode, c.flag), c.result) << c.table << " " << c.mode;
        if (c.table != 0) wr32(RECORD + 8, EMPTY);
        EXPECT_EQ(gcall<entry::cfg_record_int_param>(ctx, c.record, c.mode, c.flag), c.fallback) << c.table << " " << c.mode;
    }
}

// ---- Small game services --------------------------------------------------------------------------------
TEST_F(ServicesTest, TextStyleLocalTestAndFlagProperty) {
    // Two loaded fonts; the second carries the default font's name. "Body" stands in for the
    // image's own name text, which is not known here; only the match matters.
    {
        constexpr u32 FONTS = SCRATCH + 0x600;
        put_string(entry::default_font_name, "Body");
        guest_fill(FONTS, 0, 0x100);
        put_string(FONTS + 12, "Title");
        put_string(FONTS + 0x80 + 12, "BODY");  // names match without regard to case
        put_words(entry::font_table, {FONTS, FONTS + 0x80});
        EXPECT_EQ(gcall<entry::default_font_slot>(ctx), 1u);
        wr32(entry::font_table + 4, 0);
        EXPECT_EQ(gcall<entry::default_font_slot>(ctx), 0xFFFFFFFFu) << "no font of that name";
        put_words(entry::font_table, {0, 0});
    }
    entry::default_text_scale_value.set(0.625f);
    EXPECT_EQ(gcall_f<entry::default_text_scale>(ctx), 0.625f);

    const u32 box = SCRATCH, extra = SCRATCH + 0x20;
    put_words(entry::default_text_box_values, {10, 11, 12, 13});
    gcall<entry::default_text_box>(ctx, 0u, box, extra);
    EXPECT_EQ(rd32(box), 10u);
    EXPECT_EQ(rd32(box + 4), 12u);
    EXPECT_EQ(rd32(box + 8), 11u);
    EXPECT_EQ(rd32(box + 12), 13u);
    EXPECT_EQ(rd32(extra), 68u);

    const u32 obj = SCRATCH + 0x100;
    struct Case {
        u32 local, held, result;
    };
    for (const Case& c : {Case{999, 5, 0}, Case{999, 999, 1}, Case{5, 5, 1}, Case{5, 6, 0}}) {
        entry::net_no_local_player.set(0);  // this machine's player, as the session names it
        entry::net_local_player_id.set(c.local);
        wr32(obj + 32, c.held);
        EXPECT_EQ(gcall<entry::object_is_local>(ctx, obj), c.result) << c.local << " " << c.held;
    }

    // The flag property is the boolean named 972F54B9, false when the table lacks it.
    constexpr u32 PROPS = 0x09300000u;
    struct Flag {
        std::vector<std::tuple<u32, u32, u32>> props;
        u32 result;
    };
    const Flag flags[] = {{{{0x972F54B9u, typed_value::BOOL, 1}}, 1},
                          {{{0x972F54B9u, typed_value::BOOL, 0}, {0x972F54BAu, typed_value::BOOL, 1}}, 0},
                          {{{0x972F54BAu, typed_value::BOOL, 1}}, 0},
                          {{{0x972F54B9u, typed_value::INT, 1}}, 0}};
    for (const Flag& f : flags) {
        guest_fill(PROPS, 0, 0x200);
        if (f.props.size() == 1) put_properties(ctx, PROPS, {f.props[0]});
        else put_properties(ctx, PROPS, {f.props[0], f.props[1]});
        EXPECT_EQ(gcall<entry::object_flag_property>(ctx, PROPS), f.result) << std::get<0>(f.props[0]);
    }
}

// The entity table and objects for the debug text: each object's shared base lies at an offset
// its virtual table gives (16 bytes before the table's address point).
struct DebugScene {
    static constexpr u32 TABLE = entry::spawn_entity_table;
    static constexpr u32 BUCKETS = SCRATCH + 0x1000, NODES = SCRATCH + 0x1100, OBJS = SCRATCH + 0x2000;
    static constexpr u32 VT = SCRATCH + 0x3010;
    u32 nodes = 0;
    DebugScene() {
        put(BUCKETS, {0, 0, 0, 0});
        put(TABLE, {BUCKETS, 4});
        wr32(VT - 16, 0x200);  // shared base at object + 0x200
    }
    static void put(u32 a, std::initializer_list<u32> ws) {
        for (u32 w : ws) wr32(a, w), a += 4;
    }
    // An object of `id` pushed on its bucket; `deleted` marks the node, `removed` the object.
    u32 add(u32 id, bool deleted, bool removed) {
        const u32 obj = OBJS + 0x400 * nodes, node = NODES + 12 * nodes++;
        wr32(obj, VT);
        wr32(obj + 0x200 + 4, id);
        wr16(obj + 0x200 + 10, removed ? 1 : 0);
        const u32 bucket = BUCKETS + 4 * (id & 3);
        put(node, {obj, rd32(bucket)});
        wr8(node + 8, deleted ? 1 : 0);
        wr32(bucket, node);
        return obj;
    }
};

TEST_F(ServicesTest, DebugTextFindsTheLiveEntityAndDrawsItsLines) {
    // The lines are drawn for real with a fixed-pitch font into an open list on a 512 x 256
    // screen, and read back as texts from the glyph sprites. The position box and the line
    // offsets are fractions of the screen (the lines' options ask for that); the image's values
    // are not known, nor its texts: the formats and state texts here are stand-ins, each line's
    // own, with a '%' where a line is drawn literally.
    constexpr u32 LIST = 0x09600000u, LIST_BYTES = 0x10000u, MATRICES = 0x09610000u, FONT = 0x09680000u;
    drawn_text::sprite_list_open(ctx, LIST, LIST_BYTES, MATRICES);
    drawn_text::text_start(ctx);
    entry::screen_width.set(512);
    entry::screen_height.set(256);
    put_words(entry::font_table, {0, 0});
    ASSERT_EQ(gcall<entry::font_register>(ctx, drawn_text::font_build(FONT)), 1u);
    image_text_put(entry::text_byte_format, std::string("%s"));
    // The formatter's conversion table sends 'f' to its floating handler (a stand-in, as the rest
    // of the table is).
    image_table_put(entry::fmt_conv_table + 4 * ('f' - format_tables::CONV_FIRST),
                    {(u32)text_format_label::at_08853384});
    const u32 formats[6] = {entry::debug_text_format_1, entry::debug_text_format_2, entry::debug_text_format_3,
                            entry::debug_text_format_4, entry::debug_text_format_5, entry::debug_text_format_6};
    const char* format_texts[6] = {"one %d", "two %d", "three %d", "value %f", "state %s", "six %d"};
    for (u32 i = 0; i < 6; ++i) image_text_put(formats[i], std::string(format_texts[i]));
    image_text_put(entry::debug_text_state_on, std::string("on"));
    image_text_put(entry::debug_text_state_off, std::string("off"));

    DebugScene scene;
    scene.add(9, true, false);  // deleted node
    scene.add(9, false, true);  // object being removed
    const u32 obj = scene.add(9, false, false);
    scene.add(5, false, false);
    wrf(obj + 464, 1.5f);
    entry::debug_text_pos_a.set(0.125f);  // the box 64..448 x 32..224
    entry::debug_text_pos_b.set(0.875f);
    entry::debug_text_scale.set(0.5f);
    for (u32 i = 0; i < 5; ++i) wrf(entry::debug_text_offsets + 4 * i, (float)(i + 1) / 16.0f);
    // The state line reads the free-flight entity's overlay toggle: byte +109 of its input mapping (+68).
    const u32 mapping = SCRATCH + 0x5000;
    wr8(mapping + 109, 1);
    const u32 rec = SCRATCH + 0x4000;
    auto draw = [&](u32 id) {
        gcall<entry::gelib_start>(ctx, 2u, LIST, LIST_BYTES);
        entry::text_options.set(0);
        wr32(rec + 28, id);
        ctx.t0() = ctx.t1() = 0;
        gcall<entry::object_debug_text_draw>(ctx, rec);
        return drawn_text::runs(LIST, entry::gelib_list_ptr.get());
    };
    EXPECT_TRUE(draw(999).empty());
    EXPECT_TRUE(draw(13).empty());  // same bucket as 9 and 5, no such id
    EXPECT_EQ(entry::text_options.get(), 0u) << "no line was drawn at all";

    // Every line is white at half scale (4 pixels a glyph), starts at the box's left edge (no x,
    // no spacing) and its offset below the box's top. The last line's options stay (normalised,
    // inside the box).
    auto line_at = [](const drawn_text::Run& r, const std::string& text, float y) {
        EXPECT_EQ(r.text, text);
        EXPECT_EQ(r.colour, 0xFFFFFFFFu) << text;
        EXPECT_EQ(r.x, 64.0f) << text;
        EXPECT_EQ(r.y, 32.0f + y) << text;
    };
    entry::debug_overlay_on.set(0);
    {
        const std::vector<drawn_text::Run> lines = draw(9);
        ASSERT_EQ(lines.size(), 1u);
        line_at(lines[0], "six %d", 80.0f);
        EXPECT_EQ(entry::text_options.get(), 3u | topt::in_box);
    }
    // The glyph sprites of one line are half the pitch wide: the scale reached the draw.
    {
        const std::vector<drawn_text::Prim> p = drawn_text::prims(LIST, entry::gelib_list_ptr.get());
        const auto glyph = std::find_if(p.begin(), p.end(), drawn_text::is_glyph);
        ASSERT_NE(glyph, p.end());
        EXPECT_EQ(drawn_text::rect_of(*glyph).x1 - drawn_text::rect_of(*glyph).x0, 4);
    }

    entry::debug_overlay_on.set(1);
    wr32(obj + 68, mapping);
    {
        const std::vector<drawn_text::Run> lines = draw(9);
        ASSERT_EQ(lines.size(), 6u);
        // Lines 4 and 5 are formats with their arguments (the value as a double, the state's
        // text); the others are drawn as they stand.
        const char* expected[6] = {"one %d", "two %d", "three %d", "value 1.500000", "state on", "six %d"};
        for (u32 i = 0; i < 6; ++i) line_at(lines[i], expected[i], 16.0f * (float)i);
    }
    wr32(obj + 68, 0);  // no mapping yet: off
    {
        const std::vector<drawn_text::Run> lines = draw(9);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[4].text, "state off");
    }
    EXPECT_EQ(draw(5).size(), 6u);
}

// ---- Colour constants and empty hooks ---------------------------------------------------------------------
TEST_F(ServicesTest, ServiceFilesMakeTheirColoursOnlyWhenConstructing) {
    struct File {
        GuestFn init;
        u32 base;
        GuestVar<float> scale;
    };
    const File files[] = {{services_statics, entry::colours_services, entry::colour_scale_services},
                          {movie_name_statics, entry::colours_movie_name, entry::colour_scale_movie_name},
                          {loading_statics, entry::colours_loading, entry::colour_scale_loading},
                          {content_statics, entry::colours_content, entry::colour_scale_content},
                          {language_statics, entry::colours_language, entry::colour_scale_language},
                          {text_style_statics, entry::colours_text_style, entry::colour_scale_text_style},
                          {movie_trigger_statics, entry::colours_movie_trigger, entry::colour_scale_movie_trigger},
                          {local_test_statics, entry::colours_local_test, entry::colour_scale_local_test},
                          {flag_property_statics, entry::colours_flag_property, entry::colour_scale_flag_property}};
    for (const File& f : files) {
        f.scale.set(0.5f);
        for (u32 i = 0; i < 12; ++i) wrf(f.base + 4 * i, -1.0f);
        for (auto [a0, a1] : {std::pair<u32, u32>{0, 0xFFFF}, {1, 0xFFFE}, {2, 0xFFFF}}) {
            ctx.a0() = a0;
            ctx.a1() = a1;
            f.init(ctx, 0);
            EXPECT_EQ(rdf(f.base), -1.0f);
        }
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        f.init(ctx, 0);
        const float want[12] = {40.0f, 54.0f, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 127.5f, -1.0f};
        for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(f.base + 4 * i), want[i]) << std::hex << f.base << " " << i;
    }
}

TEST_F(ServicesTest, EmptyHooksChangeNothing) {
    for (GuestEntry e : {entry::level_start_hook, entry::platform_time_init, entry::platform_empty_a,
                         entry::platform_empty_b, entry::platform_input_init, entry::platform_input_shutdown,
                         entry::platform_input_update, entry::suspend_hook, entry::level_load_hook, entry::game_flow_hook}) {
        reset_context();
        ctx.v0() = 0x55;
        EXPECT_EQ(call_at(e.addr, {1, 2}), 0x55u);
        EXPECT_EQ(ctx.sp(), TEST_STACK_TOP);
    }
    // The resume hook runs the flow's message refresh: on the message screen the network's
    // message number replaces the one shown, in any other state the shown one stays.
    for (const auto& [state, want] : {std::pair{FLOW_MESSAGE, 0x42u}, {FLOW_PLAY, 7u}}) {
        entry::flow_state.set(state);
        entry::net_step_word.set(0x42u);
        entry::flow_message_id.set(7u);
        gcall<entry::resume_hook>(ctx);
        EXPECT_EQ(entry::flow_message_id.get(), want) << state;
    }
}
}  // namespace

}  // namespace platform_services_unit_test

// The debug marker with one render view in place: creation (type 70, the label list emptied, the
// marker in its table), message 108 with a whole, a short and no state block, texts sent without
// a terminator, the model key or instance, the visibility rules of the update and the labels it
// queues (title, lines, display time, the timer across leaving view), the label colour, and the
// label list itself (full at 128, emptied by the level end, a destroyed marker's labels gone).
#include <string>
#include <vector>

#include "game/animation/skeletal/model_component.h"
#include "game/engine/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/text/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace gameobjects_saved_debug_marker_unit_test {
namespace {
constexpr u32 MARKER_ID = 70001;
using namespace saved_test;

constexpr u32 ROOT_AT = 696, STATE = 84, STATE_BYTES = 452, MODEL = 536, TIMER = 688, BITS = 692;
constexpr u32 POS = 92, RADIUS = 140, TIME = 144, COLOUR = 148, FLAGS = 160, TITLE = 164, LINES = 205;
constexpr u32 LABEL_BYTES = 24;
constexpr u32 BLOCK = S + 0x6000;  // a state block as message 108 carries it

struct Label {
    float x, y, line;
    u32 colour, text;
};

class DebugMarkerTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        // The image's words: where the virtual base lies, the sub-VTT's tables, the virtual
        put_word(entry::debug_marker_vtable - 12, ROOT_AT);
        put_words(entry::debug_marker_vtt_sub, {entry::debug_marker_vtable, entry::debug_marker_vtable,
                                                entry::debug_marker_vbase_vtable, entry::debug_marker_vbase_vtable});
        // base's update question and its state-change methods (not built: doubles; the update
        // question answers 1).
        slot(TVB, 0x38, "wants updates");
        g_answer[0x38 / 4] = 1;
        for (const auto& [off, name] : {std::pair{0x1Cu, "activate"}, std::pair{0x20u, "deactivate"},
                                        std::pair{0x24u, "activated"}, std::pair{0x28u, "deactivating"}})
            slot(TVB, off, name);
        image_table_put(entry::debug_marker_vbase_vtable + 0x1C, {rd32(TVB + 0x1C), rd32(TVB + 0x20), rd32(TVB + 0x24), rd32(TVB + 0x28)});
        image_table_put(entry::debug_marker_vbase_vtable + 0x38, {rd32(TVB + 0x38)});
        gcall<entry::debug_marker_file_statics_ctor>(ctx);
        // The image's constants of the update.
        entry::debug_marker_ray_limit.set(100.0f);
        entry::debug_marker_offset.set(0.5f);
        entry::debug_marker_colour_a.set(255.0f);
        entry::debug_marker_colour_b.set(1.0f);
        entry::debug_marker_title_line.set(-1.0f);
        entry::game_delta.set(1.0f);
        entry::debug_marker_flag.set(1);
        // One view at the origin looking down +z; points project to screen fractions.
        const u32 v = entry::view_records;
        guest_fill(v, 0, 284);
        for (u32 i = 0; i < 3; ++i) wrf(v + 12 + 16 * i, 1.0f);
        wrf(v + 60, 1.0f);   // the view covers the screen
        wrf(v + 64, 1.0f);
        wrf(v + 228, 1.0f);  // aspect
        wrf(v + 248, 1.0f);  // cotangent of the half angle
        entry::view_count.set(1);
        entry::view_index.set(0);
        entry::view_current.set(v);
        entry::project_centre.set(0.5f);
        entry::project_limit.set(1.0f);
        entry::screen_mirror.set(0);
        entry::screen_shift_x.set(0.0f);
        entry::screen_shift_y.set(0.0f);
        entry::screen_width.set(480);
        entry::screen_height.set(272);
    }
    void TearDown() override {
        gcall<entry::debug_marker_file_statics_dtor>(ctx);
        SavedFixture::TearDown();
    }
    // A marker as a creating message makes it: the message's id is pending while it is built.
    u32 make() {
        entry::creating_object_id.set(MARKER_ID);
        return gcall<entry::type70_create>(ctx);
    }
    // A state block at BLOCK: position (0, y, z), radius, display time, flags, colour (r, g, b).
    static void block(float z, u32 flags, float time = 0.0f, float radius = 20.0f) {
        guest_fill(BLOCK, 0, STATE_BYTES);
        wr32(BLOCK + 0, 0x1234u);  // model key
        wrf(BLOCK + POS - STATE + 4, 0.5f);
        wrf(BLOCK + POS - STATE + 8, z);
        for (u32 i = 0; i < 3; ++i) wrf(BLOCK + 104 - STATE + 16 * i, 1.0f);
        wrf(BLOCK + RADIUS - STATE, radius);
        wrf(BLOCK + TIME - STATE, time);
        wr32(BLOCK + FLAGS - STATE, flags);
        const char* title = "title";
        for (u32 i = 0; title[i] != 0; ++i) wr8(BLOCK + TITLE - STATE + i, (u8)title[i]);
        for (u32 k = 0; k < 8; ++k) wr8(BLOCK + LINES - STATE + 41 * k, (u8)('0' + k));
    }
    u32 send_state(u32 obj, u32 bytes) {
        const u32 m = message(108);
        set(m, netmsg::size, bytes);
        set(m, netmsg::payload, bytes != 0 ? BLOCK : 0u);
        return gcall<entry::debug_marker_handle_message>(ctx, obj, m);
    }
    static std::vector<Label> labels() {
        std::vector<Label> out;
        for (u32 i = 0; i < entry::screen_label_count.get(); ++i) {
            const u32 l = entry::screen_labels + LABEL_BYTES * i;
            out.push_back({rdf(l), rdf(l + 4), rdf(l + 12), rd32(l + 16), rd32(l + 20)});
        }
        return out;
    }
    // The texts of the queued labels relative to the marker ("T" the title, digits the lines),
    // the list emptied as the text pass does.
    static std::string queued(u32 obj) {
        std::string s;
        for (const Label& l : labels()) s += l.text == obj + TITLE ? 'T' : (char)('0' + (l.text - obj - LINES) / 41);
        entry::screen_label_count.set(0);
        return s;
    }
};

TEST_F(DebugMarkerTest, CreationTakesAStateAndPassesOtherKindsOn) {
    entry::screen_label_count.set(5);
    const u32 obj = make();
    EXPECT_EQ(rd16(obj + ROOT_AT + 8), 70u);
    EXPECT_EQ(entry::screen_label_count.get(), 0u) << "every new marker empties the label list";
    EXPECT_EQ(log_take(), std::vector<std::string>{"wants updates"});
    EXPECT_EQ(gcall<entry::debug_marker_table_find>(ctx, entry::debug_marker_table, get(obj + ROOT_AT, oroot::id), 0u), obj);
    EXPECT_EQ(rd32(obj + BITS), 0u);
    // A short or missing block changes nothing; the message still counts as taken.
    block(5.0f, 0x20);
    std::vector<u8> before(STATE_BYTES);
    guest_read_bytes(obj + STATE, before.data(), STATE_BYTES);
    for (const u32 bytes : {0u, STATE_BYTES - 1}) {
        EXPECT_EQ(send_state(obj, bytes), 1u) << bytes;
        EXPECT_EQ(rd32(obj + BITS), 0u) << bytes;
        std::vector<u8> now(STATE_BYTES);
        guest_read_bytes(obj + STATE, now.data(), STATE_BYTES);
        EXPECT_EQ(now, before) << bytes;
    }
    EXPECT_TRUE(log_take().empty());
    EXPECT_EQ(send_state(obj, STATE_BYTES), 1u);
    EXPECT_EQ(rd32(obj + BITS), 1u);
    EXPECT_EQ(rdf(obj + POS + 8), 5.0f);
    EXPECT_EQ(rdf(obj + MODEL + mcomp::position + 8), 5.0f) << "the model moved with it";
    EXPECT_NE(get(obj + ROOT_AT, oroot::flags) & (1u << 17), 0u) << "flag 0x20 is the object's state bit";
    log_take();
    // Another kind goes on to the root's gate: the open gate lets it through, the closed one
    // swallows it.
    EXPECT_EQ(gcall<entry::debug_marker_handle_message>(ctx, obj, message(60)), 0u);
    gcall<entry::object_gate_set_closed>(ctx, obj + ROOT_AT + robj::GATE_AT);
    EXPECT_EQ(gcall<entry::debug_marker_handle_message>(ctx, obj, message(60)), 1u);
    EXPECT_TRUE(log_take().empty());
    gcall<entry::debug_marker_dtor_delete>(ctx, obj);
    EXPECT_EQ(gcall<entry::debug_marker_table_find>(ctx, entry::debug_marker_table, MARKER_ID, 0u), 0u);
}

TEST_F(DebugMarkerTest, TextsSentWithoutTerminatorsEndInsideTheirBuffers) {
    const u32 obj = make();
    block(5.0f, 0);
    for (u32 i = TITLE; i < STATE + STATE_BYTES; ++i) wr8(BLOCK + i - STATE, 'x');
    send_state(obj, STATE_BYTES);
    EXPECT_EQ(guest_strnlen(obj + TITLE, 100), 40u);
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(guest_strnlen(obj + LINES + 41 * k, 100), 40u) << k;
    gcall<entry::debug_marker_dtor_delete>(ctx, obj);
}

TEST_F(DebugMarkerTest, ModelKeyOrInstanceByFlag) {
    const u32 obj = make();
    const u32 m = obj + MODEL;
    block(5.0f, 0);
    send_state(obj, STATE_BYTES);
    EXPECT_EQ(get(m, mcomp::key), 0x1234u) << "without flag 0x40 the key is bound";
    EXPECT_EQ(get(m, mcomp::instance), 0u);
    block(5.0f, 0x40);
    send_state(obj, STATE_BYTES);
    EXPECT_EQ(get(m, mcomp::key), 0u) << "with it the key binding goes";
    EXPECT_NE(get(m, mcomp::instance), 0u) << "and an instance of the same key is made";
    // The instance's layers and their class tables are not in place here: the test lets go of
    // the instance rather than run its teardown.
    set(m, mcomp::instance, 0u);
    gcall<entry::debug_marker_dtor_delete>(ctx, obj);
}

TEST_F(DebugMarkerTest, VisibilityDecidesTheLabels) {
    struct Case {
        const char* what;
        float z, radius;
        u32 flags;
        const char* queued;
    };
    const Case cases[] = {
        {"no test: in view", 5.0f, 1.0f, 0x00, "T01234567"},
        {"range test, inside the sphere", 5.0f, 6.0f, 0x01, "T01234567"},
        {"range test, outside", 5.0f, 4.0f, 0x01, ""},
        {"out of range, title always shown", 5.0f, 4.0f, 0x05, "T"},
        {"view ray meets the sphere", 5.0f, 1.0f, 0x08, "T01234567"},
        {"view ray beyond the limit", 150.0f, 1.0f, 0x08, ""},
        {"view ray misses (sphere behind)", -5.0f, 1.0f, 0x08, ""},
        {"occlusion: the point lies in no zone", 5.0f, 1.0f, 0x10, ""},
        {"occluded, title always shown", 5.0f, 1.0f, 0x14, "T"},
        {"behind the camera", -5.0f, 1.0f, 0x00, ""},
    };
    for (const Case& c : cases) {
        const u32 obj = make();
        block(c.z, c.flags, 0.0f, c.radius);
        send_state(obj, STATE_BYTES);
        gcall<entry::debug_marker_update>(ctx, obj);
        EXPECT_EQ(queued(obj), c.queued) << c.what;
        gcall<entry::debug_marker_dtor_delete>(ctx, obj);
    }
    // With the console flag off nothing is queued.
    entry::debug_marker_flag.set(0);
    const u32 obj = make();
    block(5.0f, 0x04);
    send_state(obj, STATE_BYTES);
    gcall<entry::debug_marker_update>(ctx, obj);
    EXPECT_EQ(queued(obj), "");
    EXPECT_EQ(rd32(obj + BITS), 3u) << "in view all the same";
    gcall<entry::debug_marker_dtor_delete>(ctx, obj);
}

TEST_F(DebugMarkerTest, DisplayTimeAndTheTimerAcrossLeavingView) {
    for (const u32 title_always : {0u, 0x04u}) {
        const u32 obj = make();
        block(5.0f, 0x01 | title_always, 5.0f, 6.0f);
        send_state(obj, STATE_BYTES);
        std::string seen;
        for (int i = 0; i < 7; ++i) {
            gcall<entry::debug_marker_update>(ctx, obj);
            seen += queued(obj) + "|";
        }
        const std::string full = "T01234567|";
        EXPECT_EQ(seen, full + full + full + full + full + (title_always ? "T|T|" : "||")) << title_always;
        EXPECT_EQ(rdf(obj + TIMER), 7.0f) << title_always;
        // Out of view: the timer stands; back in view it starts again at 0.
        put_float(obj + RADIUS, 4.0f);
        gcall<entry::debug_marker_update>(ctx, obj);
        EXPECT_EQ(queued(obj), title_always ? "T" : "") << title_always;
        EXPECT_EQ(rdf(obj + TIMER), 7.0f) << title_always;
        put_float(obj + RADIUS, 6.0f);
        gcall<entry::debug_marker_update>(ctx, obj);
        EXPECT_EQ(queued(obj), "T01234567") << title_always;
        EXPECT_EQ(rdf(obj + TIMER), 1.0f) << title_always;
        gcall<entry::debug_marker_dtor_delete>(ctx, obj);
    }
}

TEST_F(DebugMarkerTest, LabelsCarryThePointLineAndColour) {
    const u32 obj = make();
    block(5.0f, 0);
    // Components 1.0, 0.5 and 0: 255 + 0.5, 127.5 + 0.5, 0 - 0.5, truncated.
    wrf(BLOCK + COLOUR - STATE, 1.0f);
    wrf(BLOCK + COLOUR - STATE + 4, 0.5f);
    send_state(obj, STATE_BYTES);
    gcall<entry::debug_marker_update>(ctx, obj);
    const std::vector<Label> l = labels();
    ASSERT_EQ(l.size(), 9u);
    EXPECT_EQ(l[0].colour, 0xFFFF8000u);
    EXPECT_EQ(l[0].line, -1.0f) << "the title's line offset from the image";
    EXPECT_EQ(l[3].line, 2.0f);
    EXPECT_EQ(l[3].text, obj + LINES + 82);
    // The point is lowered by the offset before projection: (0, 0, 5) lands at the centre.
    EXPECT_EQ(l[0].x, 240.0f);
    EXPECT_EQ(l[0].y, 136.0f);
    entry::screen_label_count.set(0);
    // The sums are not masked: a component past 255 spills into the next byte, a negative one
    // borrows from it; a scale at or below 0 gives alpha 0xFE.
    struct Case {
        float scale, r, g, b;
        u32 colour;
    };
    const Case cases[] = {
        {1.0f, 2.0f, 0.0f, -1.0f, 0xFF000000u + 0x01FE0000u - 255u},
        {-1.0f, -1.0f, 0.0f, 0.0f, 0xFEFF0000u},
    };
    for (const Case& c : cases) {
        entry::debug_marker_colour_b.set(c.scale);
        wrf(obj + COLOUR, c.r);
        wrf(obj + COLOUR + 4, c.g);
        wrf(obj + COLOUR + 8, c.b);
        gcall<entry::debug_marker_update>(ctx, obj);
        EXPECT_EQ(labels().at(0).colour, c.colour) << c.scale << " " << c.r;
        entry::screen_label_count.set(0);
    }
    gcall<entry::debug_marker_dtor_delete>(ctx, obj);
}

TEST_F(DebugMarkerTest, LabelListHoldsAHundredTwentyEight) {
    std::vector<u32> markers;
    for (int i = 0; i < 15; ++i) markers.push_back(make());
    block(5.0f, 0);
    for (const u32 obj : markers) send_state(obj, STATE_BYTES);
    for (const u32 obj : markers) gcall<entry::debug_marker_update>(ctx, obj);
    EXPECT_EQ(entry::screen_label_count.get(), 128u) << "14 markers of 9 labels, then 2 of the 15th";
    EXPECT_EQ(labels().back().text, markers[14] + LINES) << "the 15th marker's title and first line, no more";
    // A destroyed marker takes its labels off the list; the others keep their order.
    gcall<entry::debug_marker_dtor_delete>(ctx, markers[1]);
    EXPECT_EQ(entry::screen_label_count.get(), 119u);
    EXPECT_EQ(labels()[9].text, markers[2] + TITLE);
    // The level end empties the list.
    gcall<entry::saved_objects_reset>(ctx);
    EXPECT_EQ(entry::screen_label_count.get(), 0u);
    for (u32 i = 0; i < markers.size(); ++i)
        if (i != 1) gcall<entry::debug_marker_dtor_delete>(ctx, markers[i]);
}

}  // namespace
}  // namespace gameobjects_saved_debug_marker_unit_test

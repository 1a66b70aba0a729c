// The animated image control on the real game heap, id map and display list: its defaults, its
// layout record with image children whose textures its frames take, plays started by command
// events and stepped by the frame time in every play mode, the guards that keep stepping finite
// and the position inside the frames, and the frame drawn through the UI sprite. The class table
// is the test image's, holding the built routines of the control base and of this control.
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/ui/controls/anim_image.h"
#include "game/engine/streams.h"
#include "game/text/text.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/controls/entries.h"
#include "tests/support/image_table.h"
#include "tests/text/drawn_text.h"
#include "tests/ui/widgets/image_widget_setup.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace frontend_anim_image_unit_test {
namespace {
using namespace widget_records_test;
namespace ai = anim_image;

constexpr u32 ANIM_TABLE = 0x093A0000u, CONTROL_TABLE = 0x093A0400u;
constexpr u32 LIST = 0x093D0000u, LIST_BYTES = 0x20000, MATRICES = 0x093F0000u;
// Where the test image keeps the operations whose places are constants of the image.
// (past the slots the image widget's tables use)
constexpr u32 HANDLE_EVENT_SLOT = 0xB0, ON_EVENT_SLOT = 0xB4, ADD_CHILD_SLOT = 0xBC, SET_NAME_SLOT = 0xC0, SET_ACTIVE_SLOT = 0xC4;
constexpr u32 DRAW_MODE = 7;
constexpr float SPEED = 1.0f, UNIT = 1.0f;  // the start-up's speed default and step unit
// A frame time a little longer than one step at speed 1 and frame rate 1: one step per update
// for the first sixteen updates.
constexpr float ONE_STEP = 1.0625f;
constexpr u32 ID = 40, OTHER = 41;
const char* const TEXTURES[] = {"ui/anim/a.tex", "ui/anim/b.tex", "ui/anim/c.tex"};

std::string num(i64 v) { return std::to_string(v); }
u32 addr(const GuestEntry& e) { return guest_entry_address(e); }

class AnimImageTest : public WidgetRecordsFixture {
protected:
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        image_widget_setup::constants_put();
        image_widget_setup::tables_put();
        register_double(image_widget_setup::EXTRA_GET, image_widget_setup::extra_get_fn);
        register_double(image_widget_setup::TICK, image_widget_setup::tick_fn);
        // The animated image's class: the control base's routing, this control's own operations.
        const u32 taken = addr(entry::anim_hook_taken);
        image_table_put(ANIM_TABLE + 0x04, {addr(entry::anim_image_destroy_and_free), addr(entry::anim_image_draw)});
        image_table_put(ANIM_TABLE + 0x10, {addr(entry::anim_image_update)});
        image_table_put(ANIM_TABLE + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
        image_table_put(ANIM_TABLE + image_widget_setup::EXTRA_GET_SLOT, {image_widget_setup::EXTRA_GET});
        image_table_put(ANIM_TABLE + image_widget_setup::TICK_SLOT, {image_widget_setup::TICK});
        image_table_put(ANIM_TABLE + HANDLE_EVENT_SLOT, {addr(entry::ui_control_dispatch)});
        image_table_put(ANIM_TABLE + ON_EVENT_SLOT, {addr(entry::ui_control_handle_event)});
        image_table_put(ANIM_TABLE + ADD_CHILD_SLOT, {addr(entry::anim_child_loaded), addr(entry::widget_name_set)});
        image_table_put(ANIM_TABLE + SET_ACTIVE_SLOT, {addr(entry::control_active_set), addr(entry::anim_open_hook), taken,
                                                       addr(entry::anim_command_hook), taken, taken, taken, taken, taken});
        entry::control_vtable.set(CONTROL_TABLE);
        entry::control_2007_vtable.set(ANIM_TABLE);
        entry::control_set_active_slot.set(SET_ACTIVE_SLOT);
        entry::widget_handle_event_slot.set(HANDLE_EVENT_SLOT);
        entry::widget_on_event_slot.set(ON_EVENT_SLOT);
        entry::widget_add_child_slot.set(ADD_CHILD_SLOT);
        entry::widget_set_name_slot.set(SET_NAME_SLOT);
        // The id map's lock, on the system's semaphores, answered as a single thread finds them.
        import_double("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        import_double("sceKernelCreateSema", [](CpuContext& c) { c.v0() = 1; });
        import_double("sceKernelWaitSema", [](CpuContext& c) { c.v0() = 0; });
        import_double("sceKernelSignalSema", [](CpuContext& c) { c.v0() = 0; });
        gcall<entry::idmap_statics_ctor>(ctx);
        gcall<entry::idmap_init>(ctx);
        drawn_text::sprite_list_open(ctx, LIST, LIST_BYTES, MATRICES);
        const u32 order[] = {0, 1, 3, 2};
        image_table_put(entry::sprite_corner_order, order, 4);
        for (auto v : {entry::sprite_bias_rect, entry::sprite_bias_quad, entry::sprite_bias_gradient}) v.set(0.5f);
        entry::sprite_pivot_fraction.set(0.5f);
        entry::list_index.set(1);
        // The image children's freeing destructor and per-frame update.
        image_table_put(image_widget_setup::TABLE + 0x04, {addr(entry::image_widget_destroy_and_free)});
        image_table_put(image_widget_setup::TABLE + 0x10, {addr(entry::widget_update)});
    }

    u32 control() {
        const u32 c = heap(ai::size);
        gcall<entry::anim_image_init>(ctx, c);
        set(c, widget::id, ID);
        return c;
    }
    // An image child showing texture `k`, attached as its record reader attaches it.
    u32 image_child(u32 c, u32 k) {
        const u32 w = gcall<entry::image_widget_create>(ctx);
        const u32 name = heap(padded_string::record_size);
        set(name, padded_string::data, text8(TEXTURES[k]));
        gcall<entry::image_widget_set_texture_by_name>(ctx, w, name, 1u);
        EXPECT_EQ(gcall<entry::anim_child_loaded>(ctx, c, w), 1u);
        return w;
    }
    u32 image_id(u32 k) { return gcall<entry::hash_path_stem>(ctx, text8(TEXTURES[k])); }
    u32 handle(u32 k) { return gcall<entry::idmap_lookup_banked>(ctx, image_id(k)); }
    // Frames 0 to n - 1, frame k of texture k % 3 at (10 k, 20) sized 8 by 6, its corners
    // (0.25 k, 0.5) and (0.25 k + 0.25, 1).
    u32 with_frames(u32 n) {
        const u32 c = control();
        for (u32 k = 0; k < 3; ++k) image_child(c, k);
        for (u32 k = 0; k < n; ++k)
            EXPECT_EQ(gcall<entry::anim_frame_add>(ctx, c, handle(k % 3), 10.0f * (float)k, 20.0f, 8.0f, 6.0f, 0.25f * (float)k, 0.5f,
                                                   0.25f * (float)k + 0.25f, 1.0f),
                      k);
        return c;
    }
    u32 sequence(u32 c, u32 length, float rate = 1.0f) {
        const u32 i = gcall<entry::anim_sequence_add>(ctx, c, length, rate);
        for (u32 k = 0; k < length; ++k) EXPECT_EQ(gcall<entry::anim_sequence_append>(ctx, c, i, 100 + k), 1u);
        return i;
    }
    // A command event from another animated image, handled as the page's walk hands it over.
    u32 command(u32 c, u32 cmd, u32 seq, u32 mode, u32 repeats, u32 sender = OTHER, u32 type = ai::TYPE) {
        const u32 e = heap(ui_event::size);
        gcall<entry::ui_event_set>(ctx, e, ID, sender, (cmd << 16) | ui_control::EV_VALUE, type, seq | mode << 8 | repeats << 16);
        return gcall<entry::ui_control_dispatch>(ctx, c, e);
    }
    void update(u32 c, float t) { gcall_virtual(ctx, c, widget::update, t); }
    static i32 pos(u32 c) { return get(c, ai::position); }
    static u32 mode(u32 c) { return get(c, ai::play_mode); }
};

TEST_F(AnimImageTest, StartsEmptyAtTheFirstFrameWithNothingPlaying) {
    const u32 c = control();
    EXPECT_EQ(get(c, widget::vtable), ANIM_TABLE);
    EXPECT_EQ(get(c, widget::type_id), ai::TYPE);
    EXPECT_EQ(get(c, ui_control::state), ui_control::NORMAL);
    EXPECT_EQ(get(c, ai::speed), SPEED);
    EXPECT_EQ(get(c, ai::sequence), -1);
    EXPECT_EQ(get(c, ai::direction), 1);
    EXPECT_EQ(gcall<entry::anim_frame_count>(ctx, c), 0u);
    for (u32 i = 0; i < ai::FRAMES; ++i) {
        EXPECT_EQ(get(ai::frame_at(c, i), anim_frame::image), -1);
        EXPECT_EQ(rdf(ai::frame_at(c, i) + anim_frame::uv1 + 4), SPEED);
    }
    for (u32 i = 0; i < ai::SEQUENCES + 1; ++i) EXPECT_EQ(gcall<entry::anim_sequence_present>(ctx, c, i), 0u) << i;
}

TEST_F(AnimImageTest, TablesTakeWhatFitsAndTheFrameLookUpChecksItsIndex) {
    const u32 c = with_frames(3);
    // The look-up answers for a slot before a frame is added to it: the table's address.
    EXPECT_EQ(gcall<entry::anim_frame_at>(ctx, c, 5u), ai::frame_at(c, 5)) << "a slot not in use yet";
    // A frame needs an image child showing its image; nine frames do not fit.
    EXPECT_EQ(gcall<entry::anim_frame_add>(ctx, c, 0x4567u, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 1.f), ai::NO_FRAME);
    for (u32 k = 3; k < ai::FRAMES; ++k) EXPECT_EQ(gcall<entry::anim_frame_add>(ctx, c, handle(0), 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 1.f), k);
    EXPECT_EQ(gcall<entry::anim_frame_add>(ctx, c, handle(0), 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 1.f), ai::NO_FRAME);
    const u32 f = gcall<entry::anim_frame_at>(ctx, c, 1u);
    ASSERT_EQ(f, ai::frame_at(c, 1));
    EXPECT_EQ(get(f, anim_frame::image), (i32)handle(1));
    EXPECT_EQ(get(f, anim_frame::texture), image_id(1)) << "the child's texture word";
    EXPECT_EQ(get(f, anim_frame::x), 10.0f);
    EXPECT_EQ(rdf(f + anim_frame::uv1), 0.5f);
    for (const u32 i : {ai::FRAMES, 9u, 0xFFFFFFFFu}) EXPECT_EQ(gcall<entry::anim_frame_at>(ctx, c, i), 0u) << i;
    // Four sequences at most; a full one takes no more; a freed slot is taken again first.
    for (u32 i = 0; i < ai::SEQUENCES; ++i) EXPECT_EQ(gcall<entry::anim_sequence_add>(ctx, c, 2u, 1.0f), i);
    EXPECT_EQ(gcall<entry::anim_sequence_add>(ctx, c, 2u, 1.0f), 0xFFFFFFFFu);
    const u32 q = ai::sequence_at(c, 1);
    EXPECT_EQ(rd32(get(q, anim_sequence::entries)), 0xFFFFFFFFu) << "entries start as -1";
    for (const u32 want : {1u, 1u, 0u}) EXPECT_EQ(gcall<entry::anim_sequence_append>(ctx, c, 1u, 7u), want);
    EXPECT_EQ(gcall<entry::anim_sequence_append>(ctx, c, 4u, 7u), 0u);
    gcall<entry::anim_sequence_free>(ctx, c, 1u);
    gcall<entry::anim_sequence_free>(ctx, c, 9u);
    EXPECT_EQ(gcall<entry::anim_sequence_present>(ctx, c, 1u), 0u);
    EXPECT_EQ(get(q, anim_sequence::length), 0u);
    EXPECT_EQ(gcall<entry::anim_sequence_add>(ctx, c, 2u, 3.0f), 1u);
    // Negative speeds are refused; the direction byte picks backward only for 1.
    gcall<entry::anim_speed_set>(ctx, c, 2.0f);
    gcall<entry::anim_speed_set>(ctx, c, -1.0f);
    EXPECT_EQ(gcall_f<entry::anim_speed>(ctx, c), 2.0f);
    for (const auto& [byte, want] : {std::pair{0x100u, 1u}, std::pair{2u, 1u}, std::pair{0x101u, 0xFFFFFFFFu}})
        EXPECT_EQ(gcall<entry::anim_direction_set>(ctx, c, byte), want) << byte;
    // Only image children are attached.
    const u32 plain = heap(widget::size);
    gcall<entry::widget_base_init>(ctx, plain);
    EXPECT_EQ(gcall<entry::anim_child_loaded>(ctx, c, plain), 0u);
    EXPECT_EQ(get(c, widget::child_count), 3u);
    // Destruction frees the sequences' entries before the rest.
    gcall_virtual(ctx, c, widget::destroy_and_free);
}

TEST_F(AnimImageTest, EachPlayModeStepsThePositionAndEndsWhereItShould) {
    struct Case {
        const char* name;
        u32 seq;  // 0: three positions, 1: one, 2: five (more than the three frames)
        bool back_first;
        u32 cmd, mode, repeats;
        std::vector<i32> positions;  // after each update of one step
        u32 mode_after;
    };
    const u32 P = ai::CMD_PLAY, R = ai::CMD_PLAY_REVERSED;
    const Case cases[] = {
        {"once forward", 0, false, P, ai::ONCE, 0, {1, 2, 2, 2}, ai::STOPPED},
        {"once reversed from the last frame", 0, false, R, ai::ONCE, 0, {1, 0, 0}, ai::STOPPED},
        {"loop endless", 0, false, P, ai::LOOP, ai::ENDLESS, {1, 2, 0, 1, 2, 0, 1}, ai::LOOP},
        {"loop twice stops at the last position", 0, false, P, ai::LOOP, 2, {1, 2, 0, 1, 2, 2, 2}, ai::STOPPED},
        {"loop backward", 0, false, R, ai::LOOP, ai::ENDLESS, {1, 0, 2, 1}, ai::LOOP},
        {"loop with no repeats stands", 0, false, P, ai::LOOP, 0, {0, 0}, ai::LOOP},
        {"ping-pong once over three", 0, false, P, ai::PING_PONG, 1, {1, 2, 1, 0, 0}, ai::STOPPED},
        {"ping-pong reversed", 0, false, R, ai::PING_PONG, 1, {1, 0, 1, 2, 2}, ai::STOPPED},
        {"an unknown mode stands", 0, false, P, 9, 1, {0, 0}, 9},
        // The plays that would leave the frames: each stays on them.
        {"once backward from the first frame", 0, true, P, ai::ONCE, 0, {0, 0}, ai::STOPPED},
        {"ping-pong of one position", 1, false, P, ai::PING_PONG, 3, {0, 0, 0, 0}, ai::STOPPED},
        {"ping-pong of one position, endless", 1, false, P, ai::PING_PONG, ai::ENDLESS, {0, 0, 0}, ai::PING_PONG},
        {"a sequence longer than the frames", 2, false, P, ai::LOOP, ai::ENDLESS, {1, 2, 0, 1}, ai::LOOP},
        {"once backward from past a short sequence's end", 1, false, R, ai::ONCE, 0, {0, 0}, ai::STOPPED},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const u32 c = with_frames(3);
        sequence(c, 3);
        sequence(c, 1);
        sequence(c, 5);
        if (k.back_first) gcall<entry::anim_direction_set>(ctx, c, 1u);
        EXPECT_EQ(command(c, k.cmd, k.seq, k.mode, k.repeats), 1u);
        std::vector<i32> seen;
        for (size_t i = 0; i < k.positions.size(); ++i) {
            update(c, ONE_STEP);
            seen.push_back(pos(c));
        }
        EXPECT_EQ(seen, k.positions);
        EXPECT_EQ(mode(c), k.mode_after);
    }
}

TEST_F(AnimImageTest, CommandsFromItselfOrAnotherTypeAndUnknownOnesChangeNothing) {
    struct Case {
        const char* name;
        u32 cmd, seq, sender, type;
    };
    for (const Case& k : {Case{"from itself", 1, 0, ID, ai::TYPE}, Case{"from another type", 1, 0, OTHER, 2001},
                          Case{"command 0", 0, 0, OTHER, ai::TYPE}, Case{"command 4", 4, 0, OTHER, ai::TYPE},
                          Case{"an absent sequence", 1, 2, OTHER, ai::TYPE}, Case{"past the four", 2, 4, OTHER, ai::TYPE}}) {
        SCOPED_TRACE(k.name);
        const u32 c = with_frames(3);
        sequence(c, 3);
        EXPECT_EQ(command(c, k.cmd, k.seq, ai::LOOP, ai::ENDLESS, k.sender, k.type), 1u);
        EXPECT_EQ(get(c, ai::sequence), -1);
        EXPECT_EQ(mode(c), ai::STOPPED);
        EXPECT_EQ(get(c, ai::direction), 1);
    }
    // A new play on a running one keeps its place and direction; a stop keeps the place.
    const u32 c = with_frames(3);
    sequence(c, 3);
    sequence(c, 3);
    command(c, ai::CMD_PLAY_REVERSED, 0, ai::LOOP, ai::ENDLESS);
    update(c, ONE_STEP);
    EXPECT_EQ(pos(c), 1);
    command(c, ai::CMD_PLAY, 1, ai::ONCE, 0);
    EXPECT_EQ(get(c, ai::sequence), 1);
    EXPECT_EQ(pos(c), 1);
    EXPECT_EQ(get(c, ai::direction), -1);
    command(c, ai::CMD_STOP, 0, 0, 0);
    EXPECT_EQ(mode(c), ai::STOPPED);
    update(c, ONE_STEP);
    EXPECT_EQ(pos(c), 1);
    // The other hooks take their events and leave the state alone.
    for (const u32 kind : {ui_control::EV_FOCUS_GAINED, ui_control::EV_BUTTON, ui_control::EV_ENABLE, ui_control::EV_OPENED}) {
        const u32 e = heap(ui_event::size);
        gcall<entry::ui_event_set>(ctx, e, ID, OTHER, kind, 0u, 0u);
        EXPECT_EQ(gcall<entry::ui_control_handle_event>(ctx, c, e), 1u) << kind;
        EXPECT_EQ(get(c, ui_control::state), ui_control::NORMAL) << kind;
    }
}

TEST_F(AnimImageTest, TheStepTimeDecidesHowManyStepsAnUpdateMakesAndNoneLoopsForever) {
    struct Case {
        const char* name;
        float speed, rate, t;
        i32 position;    // of an endless loop over three positions, after one update
        float elapsed;   // left after it
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"one long frame makes several steps", 1.0f, 2.0f, 1.25f, 2, 0.25f},
        {"speed 0 never moves nor gathers time", 0.0f, 1.0f, 5.0f, 0, 0.0f},
        {"a negative frame rate", 1.0f, -2.0f, 5.0f, 0, 0.0f},
        {"a frame rate of 0", 1.0f, 0.0f, 5.0f, 0, 0.0f},
        {"a frame rate that is no number", 1.0f, nan, 5.0f, 0, 0.0f},
        {"an endless frame rate", 1.0f, inf, 5.0f, 0, 0.0f},
        // 64 steps, then the rest of the frame is dropped: 64 = 1 after whole rounds of three.
        {"a tiny step time", 1.0f, 1e30f, 1.0f, (i32)(ai::MAX_STEPS % 3), -1.0f},
        {"a long frame past the cap", 1.0f, 1.0f, 1000.25f, (i32)(ai::MAX_STEPS % 3), 0.25f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const u32 c = with_frames(3);
        sequence(c, 3, k.rate);
        gcall<entry::anim_speed_set>(ctx, c, k.speed);
        command(c, ai::CMD_PLAY, 0, ai::LOOP, ai::ENDLESS);
        update(c, k.t);
        EXPECT_EQ(pos(c), k.position);
        if (k.elapsed >= 0.0f) {
            EXPECT_FLOAT_EQ(get(c, ai::elapsed), k.elapsed);
        }
        const float d = UNIT / (k.speed * k.rate);
        if (std::isfinite(d) && d > 0.0f) {
            EXPECT_LE(get(c, ai::elapsed), d) << "no backlog kept";
        }
    }
}

TEST_F(AnimImageTest, LoadsFramesAndSequencesDroppingWhatDoesNotFit) {
    // The control record: the Widget part (version 20), then the control's own (version 3).
    Bytes b;
    b.word(20).text("anim").f32(1).f32(1).f32(1).f32(1);
    b.f32(0).f32(10).f32(0).f32(10);
    b.word(ID).word(0).word(0).word(1);
    for (int i = 0; i < 7; ++i) b.word(0);
    b.raw({0, 0});
    for (int i = 0; i < 7; ++i) b.word(0);
    b.word(3).word(0).word(0).word(0).word(0).word(1).word(1).raw({1, 0});
    b.word(0);  // no children in the record: the test attaches them first
    // Three frames, the second of an image no child shows.
    const u32 ids[3] = {image_id(2), 0x1234567u, image_id(0)};
    b.word(3);
    for (u32 k = 0; k < 3; ++k) {
        b.word(ids[k]).text("frame" + num(k));
        for (const float v : {1.0f * (float)k, 2.0f, 3.0f, 4.0f, 0.0f, 0.0f, 0.5f, 0.5f}) b.f32(v);
    }
    // Five sequences: the second has more entries than room, the fifth finds no slot.
    const auto half = [](Bytes& x, u32 v) { x.raw({(u8)v, (u8)(v >> 8)}); };
    b.word(5);
    const u32 caps[5] = {2, 1, 3, 1, 1}, counts[5] = {2, 3, 0, 1, 2};
    for (u32 i = 0; i < 5; ++i) {
        b.f32(1.0f + (float)i);
        half(b, caps[i]);
        half(b, counts[i]);
        for (u32 k = 0; k < counts[i]; ++k) b.word(10 * i + k);
    }
    b.word(0xABCD);  // what follows the record
    const u32 c = control();
    for (u32 k = 0; k < 3; ++k) image_child(c, k);
    const u32 s = stream_of(b);
    gcall<entry::anim_image_load>(ctx, c, s, 0u, 0u);
    EXPECT_EQ(stream_word(ctx, s), 0xABCDu) << "the whole record read";
    ASSERT_EQ(gcall<entry::anim_frame_count>(ctx, c), 2u);
    EXPECT_EQ(get(ai::frame_at(c, 0), anim_frame::image), (i32)handle(2));
    EXPECT_EQ(get(ai::frame_at(c, 1), anim_frame::image), (i32)handle(0));
    EXPECT_EQ(get(ai::frame_at(c, 1), anim_frame::x), 2.0f);
    EXPECT_EQ(rdf(ai::frame_at(c, 1) + anim_frame::uv1), 0.5f);
    struct Want {
        u32 capacity, length;
        std::vector<u32> entries;
    };
    const Want want[4] = {{2, 2, {0, 1}}, {1, 1, {10}}, {3, 0, {}}, {1, 1, {30}}};
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const u32 q = ai::sequence_at(c, i);
        EXPECT_EQ(get(q, anim_sequence::capacity), want[i].capacity);
        EXPECT_EQ(get(q, anim_sequence::length), want[i].length);
        EXPECT_EQ(get(q, anim_sequence::frame_rate), 1.0f + (float)i);
        for (u32 k = 0; k < want[i].entries.size(); ++k) EXPECT_EQ(rd32(get(q, anim_sequence::entries) + 4 * k), want[i].entries[k]);
    }
    // A frame count larger than the stream could hold reads no frame.
    Bytes big;
    big.word(20).text("anim").f32(1).f32(1).f32(1).f32(1).f32(0).f32(10).f32(0).f32(10).word(ID + 1).word(0).word(0).word(1);
    for (int i = 0; i < 7; ++i) big.word(0);
    big.raw({0, 0});
    for (int i = 0; i < 7; ++i) big.word(0);
    big.word(4).word(0).word(0x40000000u);
    const u32 d = control();
    gcall<entry::anim_image_load>(ctx, d, stream_of(big), 0u, 0u);
    EXPECT_EQ(gcall<entry::anim_frame_count>(ctx, d), 0u);
}

TEST_F(AnimImageTest, DrawsTheFrameAtThePositionFromItsCornerInItsColour) {
    const u32 c = with_frames(3);
    const float bounds[4] = {100.0f, 50.0f, 200.0f, 150.0f};
    for (u32 i = 0; i < 4; ++i) wrf(c + widget::bounds + 4 * i, bounds[i]);
    const float colour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    for (u32 i = 0; i < 4; ++i) wrf(c + widget::colour + 4 * i, colour[i]);
    set(c, widget::mode, DRAW_MODE);
    const u32 s = entry::ui_sprite;
    set(s, spr::texture, 0x55);
    // Nothing is drawn until a sequence plays.
    gcall_virtual(ctx, c, widget::draw, 0u);
    EXPECT_EQ(get(s, spr::texture), 0x55);
    sequence(c, 3);
    command(c, ai::CMD_PLAY, 0, ai::LOOP, ai::ENDLESS);
    update(c, ONE_STEP);
    gcall_virtual(ctx, c, widget::draw, 0u);
    EXPECT_EQ(get(s, spr::texture), (i32)handle(1));
    EXPECT_EQ(get(s, spr::draw_mode), DRAW_MODE);
    // Alpha on top, then red, green and blue, rounded: 0.25 * 255 = 63.75 -> 64, 127.5 -> 128.
    EXPECT_EQ(get(s, spr::first_colour), 0x40FF8000u);
    const float xs[4] = {99.5f + 10.0f, 117.5f, 117.5f, 109.5f}, ys[4] = {69.5f, 69.5f, 75.5f, 75.5f};
    const float us[4] = {0.25f, 0.5f, 0.5f, 0.25f}, vs[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(rdf(s + spr::X + 4 * i), xs[i]) << i;
        EXPECT_FLOAT_EQ(rdf(s + spr::Y + 4 * i), ys[i]) << i;
        EXPECT_FLOAT_EQ(rdf(s + spr::U + 4 * i), us[i]) << i;
        EXPECT_FLOAT_EQ(rdf(s + spr::V + 4 * i), vs[i]) << i;
    }
    // A position that names no frame in use draws nothing.
    const u32 empty = control();
    sequence(empty, 2);
    command(empty, ai::CMD_PLAY_REVERSED, 0, ai::ONCE, 0);
    EXPECT_EQ(pos(empty), -1);
    set(s, spr::texture, 0x55);
    gcall_virtual(ctx, empty, widget::draw, 0u);
    update(empty, ONE_STEP);
    gcall_virtual(ctx, empty, widget::draw, 0u);
    EXPECT_EQ(get(s, spr::texture), 0x55);
}
}  // namespace
}  // namespace frontend_anim_image_unit_test

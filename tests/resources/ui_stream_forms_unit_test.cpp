// The "UIMP" and "UIAU" readers in the form that takes an open stream: the same records as the
// file form, read from a memory stream, with a count that outruns the stream.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/resources/display/entries.h"
#include "game/resources/resources.h"
#include "game/ui/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/platform_fixture.h"

namespace resources_ui_stream_forms_unit_test {

namespace {
using namespace stream_test;

constexpr u32 HEADER = 0x09002000u;  // the chunk's 16-byte header
constexpr u32 WIDGET_TABLE = 0x09003100u, BASE_TABLE = 0x09003200u, WIDGET_LOAD_FN = 0x08920800u, LOAD_SLOT = 0x60;

std::vector<std::string> g_calls;

class UiStreamForms : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        g_calls.clear();
        install_stream_tables();
        // The UI object's load (not built yet) at its table's load slot: the UI object the real
        // creator made reads one word of the widget data.
        register_double(WIDGET_LOAD_FN, [](CpuContext& c, u32) {
            const u32 w = c.a0(), s = c.a1(), zero = c.a2(), argument = c.a3();
            wr32(VALUE, 0);
            gcall<entry::stream_read_u32>(c, s, VALUE);
            g_calls.push_back("load " + std::to_string(rd32(VALUE)) + " " + std::to_string(zero) + " " +
                              std::to_string(argument) + " into type " + std::to_string(get(w, widget::type_id)) +
                              " options " + std::to_string(get(w, ui_object::ui_flags)));
        });
        // The image's tables: the base widget's and the UI object's, with the load at the place
        // this test's image keeps it.
        entry::widget_vtable.set(BASE_TABLE);
        entry::widget_colour_unit.set(1.0f);
        entry::ui_object_vtable.set(WIDGET_TABLE);
        entry::widget_load_slot.set(LOAD_SLOT);
        image_table_put(WIDGET_TABLE + LOAD_SLOT, {WIDGET_LOAD_FN});
        for (u32 i = 0; i < 6; ++i) wr32(entry::ui_sound_ids + 4 * i, 100 + i);
    }
    // A read-only memory stream over the payload words; the header carries the version.
    u32 open(u32 version, const std::vector<u32>& words) {
        for (u32 i = 0; i < words.size(); ++i) wr32(BUF + 4 * i, words[i]);
        guest_fill(HEADER, 0, 16);
        set(HEADER, chunk_head::version, version);
        make_memstream(STREAM, BUF, 4 * (u32)words.size(), true);
        return STREAM;
    }
    u32 position() { return get(STREAM, memstream::position); }
    std::vector<u32> sound_ids() {
        std::vector<u32> v;
        for (u32 i = 0; i < 6; ++i) v.push_back(rd32(entry::ui_sound_ids + 4 * i));
        return v;
    }
};

TEST_F(UiStreamForms, WidgetOfKindOneLoadsFromTheStreamOthersAreRefused) {
    struct Case {
        const char* what;
        u32 version, kind, result;
        std::vector<std::string> calls;
        u32 consumed;
    };
    const Case cases[] = {
        {"plain widget", 0, 1, 1, {"load 1234 0 77 into type 1 options 7"}, 12},
        {"other kind", 0, 2, 0, {}, 8},
        {"other version", 1, 1, 0, {}, 0},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        const u32 s = open(c.version, {77, c.kind, 1234});
        EXPECT_EQ(gcall<entry::ui_widget_chunk_load_stream>(ctx, HEADER, s), c.result) << c.what;
        EXPECT_EQ(g_calls, c.calls) << c.what;
        EXPECT_EQ(position(), c.consumed) << c.what;
    }
}

TEST_F(UiStreamForms, SoundIdsFillTheSixSlotsAndACountPastTheStreamIsRefused) {
    struct Case {
        const char* what;
        u32 version;
        std::vector<u32> words;
        std::vector<u32> ids;
        u32 consumed;
    };
    const Case cases[] = {
        {"eight ids", 0, {8, 11, 12, 13, 14, 15, 16, 17, 18}, {11, 12, 13, 14, 15, 16}, 36},
        {"three ids", 0, {3, 1, 2, 3}, {1, 2, 3, 103, 104, 105}, 16},
        {"other version", 1, {3, 7, 7, 7}, {100, 101, 102, 103, 104, 105}, 0},
        // The count claims far more ids than the stream holds: refused before any id is read.
        {"count past the end", 0, {0xFFFFFFFFu, 9, 8}, {100, 101, 102, 103, 104, 105}, 4},
        {"one id too many", 0, {3, 9, 8}, {100, 101, 102, 103, 104, 105}, 4},
    };
    for (const Case& c : cases) {
        for (u32 i = 0; i < 6; ++i) wr32(entry::ui_sound_ids + 4 * i, 100 + i);
        const u32 s = open(c.version, c.words);
        EXPECT_EQ(gcall<entry::ui_sound_chunk_load_stream>(ctx, HEADER, s), 0u) << c.what;
        EXPECT_EQ(sound_ids(), c.ids) << c.what;
        EXPECT_EQ(position(), c.consumed) << c.what;
    }
}
}  // namespace

}  // namespace resources_ui_stream_forms_unit_test

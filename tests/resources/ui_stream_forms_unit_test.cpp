// The "UIAU" reader in the form that takes an open stream: the same records as the file form, read
// from a memory stream, with a count that outruns the stream. (The "UIMP" reader's stream form
// loads a real UI object: tests/ui/objects/ui_object_load_unit_test.cpp.)
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/resources/display/entries.h"
#include "game/resources/resources.h"
#include "game/ui/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/platform_fixture.h"

namespace resources_ui_stream_forms_unit_test {

namespace {
using namespace stream_test;

constexpr u32 HEADER = 0x09002000u;  // the chunk's 16-byte header

class UiStreamForms : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        install_stream_tables();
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

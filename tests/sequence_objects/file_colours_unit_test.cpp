// The colour constants that the small sequence-object files' initialisers make at start: three
// RGBA colours, each component scaled by the file's factor.
#include <gtest/gtest.h>
#include "game/sequence_objects/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"

namespace sequence_objects_file_colours_unit_test {
namespace {

// The files' factors are the image's; the tests stand in for them once the start values are in.
class FileColours : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        assumed_b_colour_scales_stand_in();
    }
};

TEST_F(FileColours, EachInitialiserScalesTheThreeColours) {
    struct Case {
        const char* file;
        void (*ctor)(CpuContext&);
        u32 colours;
        GuestVar<float> scale;
    };
    const Case cases[] = {
        {"debug text", [](CpuContext& c) { gcall<entry::text_zone_statics_ctor>(c); }, entry::text_zone_colours, entry::text_zone_colour_scale},
        {"sound cue", [](CpuContext& c) { gcall<entry::sound_cue_statics_ctor>(c); }, entry::sound_cue_colours, entry::sound_cue_colour_scale},
        {"proximity sensor", [](CpuContext& c) { gcall<entry::proximity_sensor_statics_ctor>(c); }, entry::proximity_sensor_colours,
         entry::proximity_sensor_colour_scale},
        {"network signal", [](CpuContext& c) { gcall<entry::net_signal_statics_ctor>(c); }, entry::net_signal_colours, entry::net_signal_colour_scale},
        {"status item", [](CpuContext& c) { gcall<entry::status_item_statics_ctor>(c); }, entry::status_item_colours, entry::status_item_colour_scale},
    };
    const float components[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 255, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const float k = c.scale.get();
        c.ctor(ctx);
        for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(c.colours + 4 * i), components[i] * k) << "component " << i;
    }
    // Destroying leaves them as they are.
    gcall<entry::status_item_statics_dtor>(ctx);
    EXPECT_EQ(rdf(entry::status_item_colours), 80.0f * entry::status_item_colour_scale.get());
}

}  // namespace
}  // namespace sequence_objects_file_colours_unit_test

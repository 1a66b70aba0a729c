// What the destructible classes' tests share: the model object fixture, the start-up steps of
// the files whose statics these classes use (the simulation part, the logic-side root, the world
// object, the destructible object and its receiving side), the stream tables, and the stand-ins
// at the callees those classes reach that are not built (the object lists).
#pragma once
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/hud/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/destructible/entries.h"
#include "game/session/messages/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/assumed_c_image_data.h"

class DestructibleFixture : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::destructible_statics_ctor>(ctx);
        gcall<entry::destructible_visual_statics_ctor>(ctx);
        stream_test::install_stream_tables();
        entry::stream_pad_byte.set(0);
        // The display's object lists, as the start-up makes them.
        gcall<entry::marker_file_init_ctor>(ctx);
        gcall<entry::radar_file_init_ctor>(ctx);
    }
    void TearDown() override {
        gcall<entry::destructible_visual_statics_dtor>(ctx);
        gcall<entry::destructible_statics_dtor>(ctx);
        gcall<entry::world_object_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
};

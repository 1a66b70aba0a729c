// The soldier companion file's statics: its colour copies, the class's record in registry A
// (companions of type 0x8005 are made by `soldier_companion_create` and packed by the state
// schema) and table J, which holds every live companion.
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/soldier/entries.h"
#include "game/session/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"

namespace {
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets

// Blue-grey, red and white, each component an integer times the image's scale.
void store_colours(u32 base, float k) {
    static constexpr i32 COMPONENTS[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 255, 255};
    for (u32 i = 0; i < 12; ++i) wrf(base + 4 * i, i32_to_f32(COMPONENTS[i]) * k);
}
}  // namespace

// Built on (1, 0xFFFF), torn down on (0, 0xFFFF): at exit every node of table J goes back,
// then its bucket array; the companions themselves are not touched.
GUEST_STATIC_INIT(soldier_companion_statics, 0x08A459E4, 0x08A45BC4, 0x08A45BE4) {
    const u32 table = entry::member_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    store_colours(entry::soldier_companion_colours, entry::soldier_companion_colour_scale.get());
    gcall<entry::type_id_register3>(ctx, u32{entry::soldier_companion_type_record}, soldier_companion::TYPE_ID,
                                    u32{entry::soldier_companion_type_descriptor},
                                    u32{entry::soldier_companion_create.addr},
                                    u32{entry::soldier_state_schema_create.addr});
    gcall<entry::soldier_companion_table_construct>(ctx, table, TABLE_EXPONENT);
}

// The soldier file's statics: its colour copies, the class's record in registry B (creation
// messages of type 0x8005 reach `soldier_create`), the table of every live soldier and one
// tunable copied from the image; and the four console variables of the file.
#include "game/animation/controllers/entries.h"
#include "game/console/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/objects.h"
#include "game/sound/manager/entries.h"

namespace {
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets
constexpr u32 LEAST_VOICES = 1;
constexpr u32 TRANSIENT = 1, NO_PERMISSIONS = 0;

// This file's three colours: blue-grey, red and (unlike most files, whose third one is white)
// yellow, each component an integer times the image's scale.
void store_colours(u32 base, float k) {
    static constexpr i32 COMPONENTS[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 47, 255};
    for (u32 i = 0; i < 12; ++i) wrf(base + 4 * i, i32_to_f32(COMPONENTS[i]) * k);
}

// Registers the variable unless the console knows its name already.
void add_flag(CpuContext& ctx, u32 name, u32 at) {
    if (gcall<entry::console_find>(ctx, name) == 0) gcall<entry::console_add_bool>(ctx, name, at, TRANSIENT, NO_PERMISSIONS);
}
void add_voice_limit(CpuContext& ctx, u32 name, u32 at) {
    if (gcall<entry::console_find>(ctx, name) != 0) return;
    // The sound system's channel total as it stands when the console is set up.
    const u32 most = (u32)entry::sound_device_channel_count.get();
    gcall<entry::console_add_int>(ctx, name, at, LEAST_VOICES, most, TRANSIENT, NO_PERMISSIONS);
}
}  // namespace

// Built on (1, 0xFFFF), torn down on (0, 0xFFFF). At exit every node of the soldier table goes
// back (through the table's own release routine when it has one), then its bucket array.
GUEST_STATIC_INIT(soldier_file_static_init, 0x08A3005C, 0x08A3024C, 0x08A3026C) {
    const u32 table = entry::lod_entity_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    store_colours(entry::soldier_colours, entry::soldier_colour_scale.get());
    gcall<entry::type_id_register4>(ctx, u32{entry::soldier_type_record}, soldier::TYPE_ID,
                                    u32{entry::soldier_type_descriptor}, 0u,
                                    guest_entry_address(entry::soldier_create), 0u);
    gcall<entry::soldier_table_construct>(ctx, table, TABLE_EXPONENT);
    entry::soldier_pitch_headroom.set(entry::soldier_pitch_probe_length.get());
}

// The file's console variables: the reserve hold, the two voice limits of the animation-event
// sounds (this machine's soldiers, the others), and a flag of the player control.
GUEST_FUNCTION(soldier_register_console_vars, 0x08A2EF2C) {
    add_flag(ctx, entry::soldier_reserve_hold_name, entry::soldier_reserve_hold.addr);
    add_voice_limit(ctx, entry::soldier_local_voices_name, entry::soldier_local_voices.addr);
    add_voice_limit(ctx, entry::soldier_remote_voices_name, entry::soldier_remote_voices.addr);
    add_flag(ctx, entry::soldier_control_flag_name, entry::soldier_control_flag.addr);
}

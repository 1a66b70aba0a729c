// The world object's operations whose slots in the primary table the image's table gives and no
// account places, where the tests' own stand-in tables put them. A test that builds such a table
// calls `give()` first, so the code that calls through these slots reads the places its table
// fills; a test that leaves one unknown sees the read stop, naming it.
#pragma once
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"

namespace wobj_slots {
// In the operations' order, clear of the slots the callers' code fixes.
inline constexpr VOff is_class_c = 0x1C_vb;
inline constexpr VOff override_update = 0x24_vb;
inline constexpr VOff registers_view_position = 0x5C_vb;
inline constexpr VOff apply_health = 0x60_vb;
inline constexpr VOff on_body_kind_change = 0x9C_vb;
inline constexpr VOff create_body = 0xA8_vb;
inline constexpr VOff on_body_created = 0xAC_vb;
inline constexpr VOff default_attach_key = 0xB0_vb;

inline void give() {
    entry::world_object_is_class_c_slot.set(is_class_c.bytes);
    entry::world_object_override_update_slot.set(override_update.bytes);
    entry::world_object_registers_view_position_slot.set(registers_view_position.bytes);
    entry::world_object_apply_health_slot.set(apply_health.bytes);
    entry::world_object_on_body_kind_change_slot.set(on_body_kind_change.bytes);
    entry::world_object_create_body_slot.set(create_body.bytes);
    entry::world_object_on_body_created_slot.set(on_body_created.bytes);
    entry::world_object_default_attach_key_slot.set(default_attach_key.bytes);
}
}  // namespace wobj_slots

// The entries through which the virtual base's table of a simulation object reaches the class's
// operations: each moves the pointer from the virtual base to the object by the word N bytes in
// front of that table (-80 for a stand-alone object) and runs the operation there. Derived
// classes that keep these operations hold the same entries at the same positions.
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 N_DTOR = 12, N_MESSAGE = 20, N_UPDATE = 24, N_RESTORE = 36, N_SAVE_AND_LEAVE = 40, N_READ = 52, N_WRITE = 56,
              N_SIZE = 88, N_WRITE_BUFFER = 92, N_READ_BUFFER = 96;
}  // namespace

GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_dtor_complete_vb) { vbase_forward<entry::sim_object_dtor_complete>(ctx, N_DTOR); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_dtor_delete_vb) { vbase_forward<entry::sim_object_dtor_delete>(ctx, N_DTOR); }
GUEST_ENTRY_RULE(sim_object_handle_message_vb, slot sim_object_vbase_vtable 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_handle_message_vb) { vbase_forward<entry::sim_object_handle_message>(ctx, N_MESSAGE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_update_vb) { vbase_forward<entry::sim_object_update>(ctx, N_UPDATE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_sets_restore_vb) { vbase_forward<entry::sim_object_sets_restore>(ctx, N_RESTORE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_sets_save_and_leave_vb) { vbase_forward<entry::sim_object_sets_save_and_leave>(ctx, N_SAVE_AND_LEAVE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_read_state_vb) { vbase_forward<entry::sim_object_read_state>(ctx, N_READ); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_write_state_vb) { vbase_forward<entry::sim_object_write_state>(ctx, N_WRITE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_state_size_vb) { vbase_forward<entry::sim_object_state_size>(ctx, N_SIZE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_write_state_buffer_vb) { vbase_forward<entry::sim_object_write_state_buffer>(ctx, N_WRITE_BUFFER); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_read_state_buffer_vb) { vbase_forward<entry::sim_object_read_state_buffer>(ctx, N_READ_BUFFER); }

GUEST_IMAGE_SLOT(sim_object_vbase_vtable, 0x00, sim_object_dtor_complete_vb)
GUEST_IMAGE_SLOT(sim_object_vbase_vtable, 0x04, sim_object_dtor_delete_vb)
GUEST_IMAGE_SLOT(sim_object_vbase_vtable, 0x0C, sim_object_handle_message_vb)
GUEST_IMAGE_SLOT(sim_object_vbase_vtable, 0x10, sim_object_update_vb)
GUEST_IMAGE_SLOT(sim_object_vbase_vtable, 0x1C, sim_object_sets_restore_vb)
GUEST_IMAGE_SLOT(sim_object_vbase_vtable, 0x20, sim_object_sets_save_and_leave_vb)
GUEST_IMAGE_SLOT(sim_object_vbase_vtable, 0x2C, sim_object_read_state_vb)
GUEST_IMAGE_SLOT(sim_object_vbase_vtable, 0x30, sim_object_write_state_vb)
GUEST_IMAGE_SLOT(sim_object_vbase_vtable, 0x50, sim_object_state_size_vb)
GUEST_IMAGE_SLOT(sim_object_vbase_vtable, 0x54, sim_object_write_state_buffer_vb)
GUEST_IMAGE_SLOT(sim_object_vbase_vtable, 0x58, sim_object_read_state_buffer_vb)

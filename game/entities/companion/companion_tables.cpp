// What the companion files share at their own entries: the companion tables' remove, set-up and
// purge operations, the two destructors every vehicle action component without work of its own
// uses, and the small entries through which a controllable entity's secondary sub-objects reach
// the controllable base's methods.
#include "game/entities/companion/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"

// ---- The companion tables -----------------------------------------------------------------------
// Companions keep their id in the game-object part, found through the word 16 bytes before
// their class table's address point.

// a0 table, a1 companion; v0 1 when its node was unlinked (or only marked during a walk).
GUEST_REGION(id_table_remove_p, 0x08BDF888, 0x08BDF8FC, 0x08BDF918, 0x08BDF92C, 0x08BDF944) {
    switch (const id_table_remove_p_label at = GUEST_LABEL(id_table_remove_p)) {
    case id_table_remove_p_label::at_08BDF888:
        break;
    case id_table_remove_p_label::at_08BDF8FC:  // the epilogue: v0 is set
        return;
    case id_table_remove_p_label::at_08BDF918:  // the node was dealt with
        ctx.v0() = 1;
        return;
    case id_table_remove_p_label::at_08BDF92C:
    case id_table_remove_p_label::at_08BDF944:
        label_fatal(ctx, at);
    }
    id_instance::remove<Flavour::id_vbase>(ctx);
}

// The same for the vehicle companions' table.
GUEST_REGION(id_table_remove_n, 0x08BDE41C, 0x08BDE490, 0x08BDE4AC, 0x08BDE4C0, 0x08BDE4D8) {
    switch (const id_table_remove_n_label at = GUEST_LABEL(id_table_remove_n)) {
    case id_table_remove_n_label::at_08BDE41C:
        break;
    case id_table_remove_n_label::at_08BDE490:  // the epilogue: v0 is set
        return;
    case id_table_remove_n_label::at_08BDE4AC:
        ctx.v0() = 1;
        return;
    case id_table_remove_n_label::at_08BDE4C0:
    case id_table_remove_n_label::at_08BDE4D8:
        label_fatal(ctx, at);
    }
    id_instance::remove<Flavour::id_vbase>(ctx);
}

// a0 table, a1 the exponent of its bucket count.
GUEST_FUNCTION(id_table_init_n, 0x08BDE4FC) { id_instance::init(ctx); }

// a0 table: the nodes marked during walks are unlinked and released; v0 1.
GUEST_REGION(id_table_purge_n, 0x08BDE56C, 0x08BDE5CC, 0x08BDE5EC, 0x08BDE5F4, 0x08BDE658) {
    switch (const id_table_purge_n_label at = GUEST_LABEL(id_table_purge_n)) {
    case id_table_purge_n_label::at_08BDE56C:
        break;
    case id_table_purge_n_label::at_08BDE658:  // the walk is over
        ctx.v0() = 1;
        return;
    case id_table_purge_n_label::at_08BDE5CC:
    case id_table_purge_n_label::at_08BDE5EC:
    case id_table_purge_n_label::at_08BDE5F4:
        label_fatal(ctx, at);
    }
    id_instance::purge(ctx);
    ctx.v0() = 1;
}

// ---- Vehicle action components without destructor work -------------------------------------------
namespace {
void component_destroy(CpuContext& ctx, u32 c) {
    wr32(c, entry::vehicle_anim_component_vtable);
    gcall<entry::component_base_destroy>(ctx, c);
}
}  // namespace

// a0 component: destroyed in place.
GUEST_COPIES(vehicle_component_dtor, 0x08BDE660, 0x08BDE6C0, 0x08BDE720, 0x08BDE7B8, 0x08BDE7E0, 0x08BDE840, 0x08BDE8A0, 0x08BDE900) {
    component_destroy(ctx, ctx.a0());
}

// a0 component: destroyed, then its block goes back.
GUEST_COPIES(vehicle_component_delete, 0x08BDE688, 0x08BDE6E8, 0x08BDE748, 0x08BDE780, 0x08BDE808, 0x08BDE868, 0x08BDE8C8, 0x08BDE928) {
    const u32 c = ctx.a0();
    component_destroy(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// ---- Entries into the controllable base through a secondary sub-object --------------------------
namespace {
struct BaseThunk {
    u32 back;  // how far before the address point the adjustment word sits
    u32 target;
};

// Row k belongs to the entry 0x24 * k bytes after the first.
constexpr u32 THUNK_STRIDE = 0x24;
const BaseThunk base_thunks[] = {
    {12, entry::controllable_dtor},           {16, entry::controllable_dtor},
    {12, entry::controllable_delete},         {16, entry::controllable_delete},
    {24, entry::controllable_update},         {72, entry::controllable_post_update},
    {20, entry::controllable_handle_message}, {84, entry::controllable_handle_message},
    {88, entry::entity_table_remove},         {16, entry::controllable_detach},
    {20, entry::controllable_detach},         {40, entry::controllable_position},
    {44, entry::controllable_rotation},       {48, entry::controllable_velocity},
    {36, entry::controllable_activate},       {32, entry::controllable_activate},
    {40, entry::controllable_deactivate},     {36, entry::controllable_deactivate},
    {32, entry::controllable_load_properties},
};
static_assert(sizeof base_thunks / sizeof base_thunks[0] == 19, "one row per entry of the copies below");
}  // namespace

// a0 the sub-object; the other registers and the stack reach the method unchanged, and its v0
// and f0 come back as it leaves them.
GUEST_COPIES(controllable_base_thunk, 0x08BDE960, 0x08BDE984, 0x08BDE9A8, 0x08BDE9CC, 0x08BDE9F0, 0x08BDEA14, 0x08BDEA38, 0x08BDEA5C, 0x08BDEA80, 0x08BDEAA4, 0x08BDEAC8, 0x08BDEAEC, 0x08BDEB10, 0x08BDEB34, 0x08BDEB58, 0x08BDEB7C, 0x08BDEBA0, 0x08BDEBC4, 0x08BDEBE8) {
    const u32 row = (entry - entry::controllable_base_thunk.addr) / THUNK_STRIDE;
    const BaseThunk& t = base_thunks[row];
    const u32 self = ctx.a0();
    gcall_addr(ctx, t.target, self + rd32(rd32(self) - t.back));
}

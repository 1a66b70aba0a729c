// The five event slots of the saved event trigger (the SavedObject subclass most level objects
// stand on): firing one slot, the start, stop and finish that fire slots 0, 1 and 3 around the
// running bit, and the per-frame evaluation of the class's two conditions.
//
// The running bit is bit 3 of the SavedObject flag word. The saved object code calls it "enabled"
// (`saved::ENABLED`, set by `saved_object_set_bit3`) and the session messages `savedobj::DISABLED`;
// the sense is the same everywhere: while it is set the object runs its per-frame work and the
// object manager holds it as not enabled.
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// The class's operations after the SavedObject's message hooks: its two conditions, its reset
// and the slot firing.
constexpr VOff VT_ON_CHECK_A = 0x7C_vb, VT_ON_CHECK_B = 0x80_vb, VT_CHECK_A = 0x88_vb, VT_CHECK_B = 0x8C_vb, VT_RESET = 0x90_vb,
               VT_FIRE_SLOT = 0x94_vb;
constexpr u32 SLOT_START = 0, SLOT_STOP = 1, SLOT_FINISH = 3;

bool running(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
}  // namespace

// The class's own slot firing, in its table of the image.
GUEST_IMAGE_SLOT(saved_slots_vtable, 0x94, saved_slots_fire)
// The timed message inherits the slot firing: its own starts and stops call it through this word.
GUEST_IMAGE_SLOT(timed_message_vtable, 0x94, saved_slots_fire)

// a0 = object, a1 = slot index: the slot's event goes to the timed event dispatch with the object
// as its sender. An empty slot fires nothing; an index past the five slots names none.
GUEST_ENTRY_RULE(saved_slots_fire, slot saved_slots_vtable 0x94)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_fire) {
    const u32 obj = ctx.a0(), slot = ctx.a1();
    if (slot >= saved_slots::EVENT_COUNT) return;
    const u16 id = rd16(obj + saved_slots::id_at(slot));
    if (id == saved_slots::NO_EVENT) return;
    gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, (u32)id, get(obj, oroot::id), 0.0f);
}

// a0 = object: running, then slot 0 fires, then the object resets.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_enable_fire) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_set_bit3>(ctx, obj);
    gcall_virtual(ctx, obj, VT_FIRE_SLOT, SLOT_START);
    gcall_virtual(ctx, obj, VT_RESET);
}

// a0 = object: no longer running, then slot 1 fires.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_disable_fire) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_clear_bit3>(ctx, obj);
    gcall_virtual(ctx, obj, VT_FIRE_SLOT, SLOT_STOP);
}

// a0 = object: slot 3 fires, then the saved object finishes (its remove step, then not running).
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_fire_3_and_disable) {
    const u32 obj = ctx.a0();
    gcall_virtual(ctx, obj, VT_FIRE_SLOT, SLOT_FINISH);
    gcall<entry::saved_object_apply_and_disable>(ctx, obj);
}

// a0 = object: one evaluation while it runs (and is not being removed). The first condition that
// holds runs its outcome; the second is asked only when the first does not hold.
GUEST_FUNCTION(saved_slots_update, 0x08893B98) {
    const u32 obj = ctx.a0();
    if ((get(obj, oroot::flags) & oroot::REMOVING) != 0 || !running(obj)) return;
    if (gcall_virtual(ctx, obj, VT_CHECK_A) != 0) return void(gcall_virtual(ctx, obj, VT_ON_CHECK_A));
    if (gcall_virtual(ctx, obj, VT_CHECK_B) != 0) gcall_virtual(ctx, obj, VT_ON_CHECK_B);
}

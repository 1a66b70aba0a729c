// The destructors of the soldier action classes that have nothing of their own to tear down:
// every such class has a complete-object and a deleting destructor, all alike (the combat
// classes too: the tables they store on the way down are overwritten at once). They put the
// soldier action's class table back and let the component base destroy the rest; the derived
// words are left as they are.
#include "game/entities/components/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/libcxx/cxx_new.h"

namespace {
void destroy(CpuContext& ctx, u32 c) {
    set(c, soldier_action::vtable, u32{entry::soldier_action_vtable});
    gcall<entry::component_base_destroy>(ctx, c);
}
}  // namespace

// a0 action: destroyed in place; v0 as the base destructor leaves it.
GUEST_COPIES(soldier_action_dtor, 0x08BDA758, 0x08BDA7C0, 0x08BDA7E8, 0x08BDA850, 0x08BDA8B0, 0x08BDA910, 0x08BDA970, 0x08BDA9D8, 0x08BDAA40, 0x08BDAAA0, 0x08BDAB00, 0x08BDAB60, 0x08BDABC0, 0x08BDAC20, 0x08BDAC80, 0x08BDACE0, 0x08A3C97C, 0x08A3C9A4, 0x08A37BA4, 0x08A37BCC, 0x08A3766C, 0x08A38FD0, 0x08A39290, 0x08A39604, 0x08A3BB5C, 0x08A3BB84, 0x08A3C648, 0x08A39B80) {
    destroy(ctx, ctx.a0());
}

// a0 action: destroyed, then its block goes back.
GUEST_COPIES(soldier_action_delete, 0x08BDA720, 0x08BDA788, 0x08BDA810, 0x08BDA878, 0x08BDA8D8, 0x08BDA938, 0x08BDA998, 0x08BDAA00, 0x08BDAA68, 0x08BDAAC8, 0x08BDAB28, 0x08BDAB88, 0x08BDABE8, 0x08BDAC48, 0x08BDACA8, 0x08BDAD08, 0x08A3C9CC, 0x08A37BF4, 0x08A37694, 0x08A38FF8, 0x08A392B8, 0x08A3962C, 0x08A3BBAC, 0x08A3C670, 0x08A39BA8) {
    const u32 c = ctx.a0();
    destroy(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

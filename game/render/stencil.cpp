// The stencil state cache: the test switch, function and operation reach the GE only when they
// change, and function and operation wait while the test is off. The game's own numbers for
// functions and operations go through two tables of the image.
#include "game/toolkit/toolkit.h"
#include "game/render/device.h"
#include "game/sdk/gelib.h"

GUEST_FUNCTION(gfx_flush_stencil_op, 0x0894B76C) {
    if (entry::stencil_op_pending.get() == 0) return;
    entry::stencil_op_pending.set(0);
    const u32 t = entry::stencil_op_codes;
    gcall<entry::gelib_stencil_op>(ctx, rd32(t + 4 * entry::stencil_op_fail.get()),
                                   rd32(t + 4 * entry::stencil_op_zfail.get()), rd32(t + 4 * entry::stencil_op_zpass.get()));
}

GUEST_FUNCTION(gfx_flush_stencil_func, 0x0894B710) {
    if (entry::stencil_func_pending.get() == 0) return;
    entry::stencil_func_pending.set(0);
    gcall<entry::gelib_stencil_func>(ctx, rd32(entry::stencil_func_codes + 4 * entry::stencil_func.get()),
                                     (u32)entry::stencil_ref.get(), (u32)entry::stencil_mask.get());
}

// a0 fail, a1 zfail, a2 zpass: the game's operation numbers.
GUEST_FUNCTION(gfx_set_stencil_op, 0x0894B560) {
    const u32 fail = ctx.a0(), zfail = ctx.a1(), zpass = ctx.a2();
    if (fail != entry::stencil_op_fail.get() || zfail != entry::stencil_op_zfail.get() ||
        zpass != entry::stencil_op_zpass.get()) {
        entry::stencil_op_fail.set(fail);
        entry::stencil_op_zfail.set(zfail);
        entry::stencil_op_zpass.set(zpass);
        entry::stencil_op_pending.set(1);
    }
    if (entry::stencil_test_on.get() != 0) gcall<entry::gfx_flush_stencil_op>(ctx);
}

// a0 function (the game's number), a1 reference, a2 mask (low bytes).
GUEST_FUNCTION(gfx_set_stencil_func, 0x0894B5E0) {
    const u32 func = ctx.a0();
    const u8 ref = (u8)ctx.a1(), mask = (u8)ctx.a2();
    if (func != entry::stencil_func.get() || ref != entry::stencil_ref.get() || mask != entry::stencil_mask.get()) {
        entry::stencil_func.set(func);
        entry::stencil_ref.set(ref);
        entry::stencil_mask.set(mask);
        entry::stencil_func_pending.set(1);
    }
    if (entry::stencil_test_on.get() != 0) gcall<entry::gfx_flush_stencil_func>(ctx);
}

// a0 on (low byte). Switching on first sends what waited.
GUEST_FUNCTION(gfx_set_stencil_test, 0x0894B668) {
    const bool on = (u8)ctx.a0() != 0;
    if (!on) {
        if (entry::stencil_test_on.get() == 0) return;
        entry::stencil_test_on.set(0);
        gcall<entry::gelib_disable>(ctx, ge_state::STENCIL_TEST);
        return;
    }
    if (entry::stencil_test_on.get() != 0) return;
    gcall<entry::gfx_flush_stencil_func>(ctx);
    gcall<entry::gfx_flush_stencil_op>(ctx);
    entry::stencil_test_on.set(1);
    gcall<entry::gelib_enable>(ctx, ge_state::STENCIL_TEST);
}

// a0 value (low byte) for later clears.
GUEST_FUNCTION(gfx_set_clear_stencil, 0x0894B6E0) {
    const u8 v = (u8)ctx.a0();
    if (v == entry::clear_stencil_value.get()) return;
    entry::clear_stencil_value.set(v);
    gcall<entry::gelib_clear_stencil>(ctx, (u32)v);
}

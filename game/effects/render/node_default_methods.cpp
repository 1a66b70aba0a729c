// The logic-node base class's two destructors (each also stands at further addresses, next to
// the logic node's other base methods) and a run of default virtual methods that follow
// the render effects' code. The image's virtual tables point at each address separately, so
// every one is its own routine even where several behave alike; the address suffix tells them
// apart.
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

// a0 object: back to the base's virtual table, which v0 also gets. The last five addresses
// serve node classes whose destruction does nothing more.
GUEST_COPIES(node_base_destruct, 0x08BC9A18, 0x08BC9E3C, 0x08BCC6A8, 0x08BCC6E0, 0x08BCCB18, 0x08BCCB90, 0x08BCCEC8) {
    wr32(ctx.a0(), entry::node_base_vtable);
    ctx.v0() = entry::node_base_vtable;
}

// a0 object: back to the base's virtual table, then the storage goes.
GUEST_COPIES(node_base_delete, 0x08BC9A28, 0x08BC9E4C, 0x08BCC6B8, 0x08BCC6F0, 0x08BCCB28, 0x08BCCBA0, 0x08BCCED8) {
    const u32 object = ctx.a0();
    wr32(object, entry::node_base_vtable);
    gcall<entry::cxx_operator_delete>(ctx, object);
}

GUEST_FUNCTION(default_method_return_1, 0x08BC9A58) { ctx.v0() = 1; }

// f0 the image's default value.
GUEST_FUNCTION(default_method_return_float, 0x08BC9AA0) { ctx.setf(0, entry::node_base_default_float.get()); }

// Methods that answer 0.
GUEST_FUNCTION(default_method_return_0_9a60, 0x08BC9A60) { ctx.v0() = 0; }
GUEST_FUNCTION(default_method_return_0_9a68, 0x08BC9A68) { ctx.v0() = 0; }
GUEST_FUNCTION(default_method_return_0_9a70, 0x08BC9A70) { ctx.v0() = 0; }
GUEST_FUNCTION(default_method_return_0_9a78, 0x08BC9A78) { ctx.v0() = 0; }
GUEST_FUNCTION(default_method_return_0_9a80, 0x08BC9A80) { ctx.v0() = 0; }
GUEST_FUNCTION(default_method_return_0_9a88, 0x08BC9A88) { ctx.v0() = 0; }
GUEST_FUNCTION(default_method_return_0_9a90, 0x08BC9A90) { ctx.v0() = 0; }
GUEST_FUNCTION(default_method_return_0_9a98, 0x08BC9A98) { ctx.v0() = 0; }
GUEST_FUNCTION(default_method_return_0_9aac, 0x08BC9AAC) { ctx.v0() = 0; }
GUEST_FUNCTION(default_method_return_0_9abc, 0x08BC9ABC) { ctx.v0() = 0; }

// Methods that do nothing.
GUEST_FUNCTION(default_method_empty_9a50, 0x08BC9A50) {}
GUEST_FUNCTION(default_method_empty_9ab4, 0x08BC9AB4) {}
GUEST_FUNCTION(default_method_empty_9ac4, 0x08BC9AC4) {}
GUEST_FUNCTION(default_method_empty_9acc, 0x08BC9ACC) {}
GUEST_FUNCTION(default_method_empty_9ad4, 0x08BC9AD4) {}
GUEST_FUNCTION(default_method_empty_9adc, 0x08BC9ADC) {}
GUEST_FUNCTION(default_method_empty_9ae4, 0x08BC9AE4) {}
GUEST_FUNCTION(default_method_empty_9aec, 0x08BC9AEC) {}
GUEST_FUNCTION(default_method_empty_9af4, 0x08BC9AF4) {}
GUEST_FUNCTION(default_method_empty_9afc, 0x08BC9AFC) {}
GUEST_FUNCTION(default_method_empty_9b04, 0x08BC9B04) {}
GUEST_FUNCTION(default_method_empty_9b0c, 0x08BC9B0C) {}
GUEST_FUNCTION(default_method_empty_9b14, 0x08BC9B14) {}
GUEST_FUNCTION(default_method_empty_9b1c, 0x08BC9B1C) {}
GUEST_FUNCTION(default_method_empty_9b24, 0x08BC9B24) {}

// The 49 message-class singletons: one word each, the address of its class's table. The file's
// static initialiser builds them in index order before the game's main function and, at exit,
// turns each back into the base class (the words stay readable, so a late call reaches the
// base's methods). The same initialiser sets this file's copies of the three shared colours.
#include "game/engine/engine.h"
#include "game/session/messages/session_messages.h"

namespace {
// The class tables lie 32 bytes apart below the base class's: table k at base - 32 (k + 1).
constexpr u32 CLASS_TABLE_STRIDE = 32;
// The constructors lie 16 bytes apart from the first on; constructor k stores table k.
constexpr u32 CTOR_STRIDE = 16;
constexpr u32 CTOR_COUNT = MSG_CLASS_COUNT;

// The constructor (its k) that builds each singleton, by singleton index.
constexpr u8 CTOR_OF_SINGLETON[] = {
    8,  9,  2,  3,  4,  10, 1,  11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
    29, 30, 31, 32, 7,  33, 6,  34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 5,  46, 47, 48, 0,
};
static_assert(sizeof(CTOR_OF_SINGLETON) == MSG_CLASS_COUNT);

u32 class_table(u32 k) { return entry::session_message_vtable - CLASS_TABLE_STRIDE * (k + 1); }
u32 singleton(u32 index) { return entry::msg_class_singletons + 4 * index; }

static_assert(entry::message_colour_b == entry::message_colour_a + 16 && entry::message_colour_c == entry::message_colour_b + 16,
              "the three colour records follow one another");
}  // namespace

// a0 singleton: the constructor of class k, entered at its own entry, which gives k.
GUEST_COPIES(msg_class_ctor, 0x08BF5A00, 0x08BF5A10, 0x08BF5A20, 0x08BF5A30, 0x08BF5A40, 0x08BF5A50, 0x08BF5A60, 0x08BF5A70, 0x08BF5A80, 0x08BF5A90, 0x08BF5AA0, 0x08BF5AB0, 0x08BF5AC0, 0x08BF5AD0, 0x08BF5AE0, 0x08BF5AF0, 0x08BF5B00, 0x08BF5B10, 0x08BF5B20, 0x08BF5B30, 0x08BF5B40, 0x08BF5B50, 0x08BF5B60, 0x08BF5B70, 0x08BF5B80, 0x08BF5B90, 0x08BF5BA0, 0x08BF5BB0, 0x08BF5BC0, 0x08BF5BD0, 0x08BF5BE0, 0x08BF5BF0, 0x08BF5C00, 0x08BF5C10, 0x08BF5C20, 0x08BF5C30, 0x08BF5C40, 0x08BF5C50, 0x08BF5C60, 0x08BF5C70, 0x08BF5C80, 0x08BF5C90, 0x08BF5CA0, 0x08BF5CB0, 0x08BF5CC0, 0x08BF5CD0, 0x08BF5CE0, 0x08BF5CF0, 0x08BF5D00) {
    const u32 k = (entry - guest_entry_address(entry::msg_class_ctor)) / CTOR_STRIDE;
    if (k >= CTOR_COUNT) runtime_fatal("msg_class_ctor entered at %08X, not at one of its entries", entry);  // guard: link
    wr32(ctx.a0(), class_table(k));
}

// a0 this: a class's deleting destructor, which leaves the base class's table and frees it.
GUEST_COPIES(msg_class_deleting_dtor, 0x08BF5EE0, 0x08BF5F08, 0x08BF5F40, 0x08BF5F78, 0x08BF5FB0, 0x08BF5FE8, 0x08BF6020, 0x08BF6058, 0x08BF6090, 0x08BF60C8, 0x08BF6100, 0x08BF6138, 0x08BF6170, 0x08BF61A8, 0x08BF61E0, 0x08BF6218, 0x08BF6250, 0x08BF6288, 0x08BF62C0, 0x08BF62F8, 0x08BF6330, 0x08BF6368, 0x08BF63A0, 0x08BF63D8, 0x08BF6410, 0x08BF6448, 0x08BF6480, 0x08BF64B8, 0x08BF64F0, 0x08BF6528, 0x08BF6560, 0x08BF6598, 0x08BF65D0, 0x08BF6608, 0x08BF6640, 0x08BF6678, 0x08BF66B0, 0x08BF66E8, 0x08BF6720, 0x08BF6758, 0x08BF6790, 0x08BF67C8, 0x08BF6800, 0x08BF6838, 0x08BF6870, 0x08BF68A8, 0x08BF68E0, 0x08BF6918, 0x08BF6950, 0x08BF6988) {
    const u32 self = ctx.a0();
    gcall<entry::session_message_base_dtor>(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}

// (1, 0xFFFF) builds the colours and the singletons; (0, 0xFFFF) leaves every singleton as the
// base class, last first. The wrappers are the file's entries of the constructor and destructor
// lists.
GUEST_STATIC_INIT(message_singletons_init, 0x08B42EB8, 0x08B43654, 0x08B43674) {
    if (construct) {
        store_scaled_colours(entry::message_colour_a, entry::message_colour_scale);
        const u32 first = guest_entry_address(entry::msg_class_ctor);
        for (u32 i = 0; i < MSG_CLASS_COUNT; ++i) gcall_addr(ctx, first + CTOR_STRIDE * CTOR_OF_SINGLETON[i], singleton(i));
    } else {
        for (u32 i = MSG_CLASS_COUNT; i-- > 0;) gcall<entry::session_message_base_dtor>(ctx, singleton(i));
    }
}

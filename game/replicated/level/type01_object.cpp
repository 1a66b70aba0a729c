// The level object of type 0x01: the countdown timer with its saved block wrapped in one of its
// own (version 6). Older blocks still load: version 5 carries the old gate block after the
// timer's, and anything before 5 holds nothing more.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/environment.h"
#include "game/sequence_objects/entries.h"

namespace {
constexpr u32 SIZE = 80;
constexpr u16 TYPE_ID = 0x01;
constexpr u32 VERSION = 6;
constexpr i32 BASE_FROM = 5, GATE_AT_VERSION = 5;

void construct(CpuContext& ctx, u32 o, u32 arg) {
    gcall<entry::timer_ctor>(ctx, o, arg);
    set(o, oroot::vtable, u32{entry::type01_object_vtable});
}

void destroy(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::type01_object_vtable});
    gcall<entry::timer_dtor>(ctx, o);
}

void load(CpuContext& ctx, u32 o, u32 s) {
    const i32 v = static_cast<i32>(stream_word(ctx, s));
    if (v < BASE_FROM) return;
    gcall<entry::timer_load>(ctx, o, s);
    if (v == GATE_AT_VERSION) gcall<entry::presence_read>(ctx, o + GAME_OBJECT_GATE_AT, s);
}
}  // namespace

// a0 creation argument (the object id); v0 the new object.
GUEST_FUNCTION(type01_object_create, 0x08BEF5C4) {
    const u32 arg = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);  // never 0
    construct(ctx, o, arg);
    ctx.v0() = o;
}
GUEST_FUNCTION(type01_object_ctor, 0x08ACC184) { construct(ctx, ctx.a0(), ctx.a1()); }
// The complete destructor's entry lies inside the zone table's find (environment_zone.cpp); its
// case there runs this.
void type01_object_destroy(CpuContext& ctx, u32 o) { destroy(ctx, o); }
GUEST_FUNCTION(type01_object_delete, 0x08BEF584) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
// a0 object, a1 stream: version 6, then the timer's block.
GUEST_FUNCTION(type01_object_save, 0x08ACC1B4) {
    const u32 o = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::timer_save>(ctx, o, s);
}
// a0 object, a1 stream.
GUEST_REGION(type01_object_load, 0x08ACC1F8, 0x08ACC238) {
    using L = type01_object_load_label;
    switch (GUEST_LABEL(type01_object_load)) {
    case L::at_08ACC1F8:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08ACC238:  // the epilogue
        break;
    }
}

// The colours and the registry-A record; the class keeps no table, so nothing goes at exit.
GUEST_STATIC_INIT(type01_object_static_init, 0x08ACC274, 0x08ACC364, -) {
    if (!construct) return;
    store_scaled_colours(entry::type01_object_colours, entry::type01_object_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::type01_object_type_record}, u32{TYPE_ID}, u32{entry::type01_object_descriptor},
                                    guest_entry_address(entry::type01_object_create), 0u);
}

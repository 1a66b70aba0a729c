// Typed reads of definition properties by name hash, and three small lookups by name hash that
// live beside them: the animation slot of a name, the registry category that knows a name, and
// the class-set name of one of the four sides.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"

namespace {
// The typed read every getter below makes (property_tables.h).
u32 typed_word(u32 table, u32 hash, u32 kind, u32 fallback) { return property_typed_word(table, hash, kind, fallback); }

// Far more category keys than the game's list holds: only a list without its zero key gets here.
constexpr u32 CATEGORY_KEYS_LIMIT = 0x10000;
}  // namespace

u32 param_int(CpuContext&, u32 table, u32 hash, u32 fallback) {
    return typed_word(table, hash, typed_value::INT, fallback);
}
float param_float(CpuContext&, u32 table, u32 hash, float fallback) {
    return u2f(typed_word(table, hash, typed_value::FLOAT, f2u(fallback)));
}
u32 param_ref(CpuContext&, u32 table, u32 hash, u32 fallback) {
    return typed_word(table, hash, typed_value::REF, fallback);
}
u32 param_bool(CpuContext&, u32 table, u32 hash, u32 fallback) {
    return typed_word(table, hash, typed_value::BOOL, fallback & 0xFFu) & 0xFFu;
}

// a0 table, a1 name hash, f12 default; f0 the float property or the default.
GUEST_FUNCTION(param_get_float, 0x089D5514) { ctx.setf(0, param_float(ctx, ctx.a0(), ctx.a1(), ctx.getf(12))); }
// a0 table, a1 hash of the name, a2 fallback; v0 the integer value found (as a word), else the fallback.
GUEST_FUNCTION(param_get_word, 0x089D5574) { ctx.v0() = param_int(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 table, a1 hash of the name, a2 fallback; v0 the reference found, else the fallback.
GUEST_FUNCTION(param_get_ref, 0x089D55D0) { ctx.v0() = param_ref(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 table, a1 name hash, a2 default (its low byte); v0 the boolean's byte or the default's.
GUEST_FUNCTION(param_get_bool, 0x089D5630) { ctx.v0() = param_bool(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 table, a1 hash of the name, a2 fallback; v0 the integer value found, else the fallback.
GUEST_FUNCTION(param_get_int, 0x089D5694) { ctx.v0() = param_int(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

i32 name_slot_code(u32 hash) {
    switch (hash) {
    case 0x17036DB8u: case 0x4E3D1EBDu: case 0xD71A9094u: case 0xF4A2AC2Bu: return 0;
    case 0x3DC95A92u: case 0xED18BD60u: case 0xF6D669B6u: return 1;
    case 0x25B37686u: case 0x6880AF2Au: case 0xEC8F9EC9u: return 2;
    case 0x31023428u: case 0x6C3031FEu: case 0x99970984u: return 3;
    case 0x214CAA81u: case 0x2EAED885u: case 0x8A97BC25u: return 4;
    case 0x3E47EFBAu: case 0xAF84F6A3u: case 0xDEC772FFu: return 5;
    case 0x24A8F5B9u: case 0x6491D2DDu: return 6;
    case 0xAFC7295Bu: case 0xF6BA1A37u: return 7;
    case 0x74625ACAu: case 0xB72F936Eu: return 8;
    case 0x2A35DA6Cu: case 0x92CAAFC8u: return 9;
    case 0x74322BB4u: case 0x8B0C0790u: return 10;
    case 0x7C2B85B2u: case 0xD225AF8Eu: return 11;
    default: return -1;
    }
}

// a0 name hash; v0 its slot code 0..11, or -1 for a name outside the map.
GUEST_FUNCTION(hash_to_slot_index, 0x089D52BC) { ctx.v0() = (u32)name_slot_code(ctx.a0()); }

// a0 name hash; v0 the first category of the game's fixed list under which the name is
// registered, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(registry_category_find) {
    const u32 name = ctx.a0();
    GuestFrame frame(ctx, 4);
    ctx.v0() = 0;
    LoopBound bound("registry category list", CATEGORY_KEYS_LIMIT);
    for (u32 i = 0;; ++i) {
        bound.step();
        const u32 key = rd32(entry::registry_category_keys + 4 * i);
        if (key == 0) break;
        if (gcall<entry::registry_find>(ctx, key, name, frame.at(0)) != 0) {
            ctx.v0() = key;
            return;
        }
    }
}

u32 side_class_set_name(u32 index) {
    switch (index) {
    case 0: return 0xE5A5AA5Cu;
    case 1: return 0xA82B802Cu;
    case 2: return 0x6B29EBD8u;
    case 3: return 0x46683D11u;
    default: return 0;
    }
}

// a0 index; v0 the name hash of that side's class set, 0 for an index above 3.
GUEST_FUNCTION_ENTRY_UNKNOWN(name_hash_for_index4) { ctx.v0() = side_class_set_name(ctx.a0()); }

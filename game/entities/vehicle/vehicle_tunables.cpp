// The vehicle's tunables: two lookups that let a second entry, read only when two or more
// players share this machine, override the plain one; and the getters, each one property of the
// vehicle's class definition (found through the replicated object's definition reference) with
// its own default and, for some, a scale. Defaults and scales are the image's pool constants,
// read at every call.
//
// Every getter below is one row: its hash, its second hash (0 for none), its default (a pool
// constant, the product of two, twice one, or a plain value) and its scale (none, or a pool
// constant). The row's family picks the lookup.
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/drift_properties.h"
#include "game/entities/vehicle/vehicle_tunables.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/objects/entries.h"
#include "game/objects/definition_ref.h"
#include "game/objects/objects.h"

namespace {
using Pool = const GuestVar<float>*;
// The rows fill this by position, as a, b, k. b counts only when a is set, and k is ignored when
// both are set, which is why the product rows carry a 1.0f that never enters the result. The
// members are pointers to the pool variables, not their values, so building a row reads nothing
// from guest memory.
struct Default {
    Pool a, b;  // no a: the plain value k; a alone: k × a; both: a × b
    float k;
};
// Rows are written as positional braces, and hash and hash2 are both u32, so swapping them
// compiles without complaint and makes the second entry the plain one. hash2 matters only under
// Lookup::tunable; the plain family never looks at it.
struct FloatRow {
    u32 hash, hash2;
    Default def;
    Pool scale;
};
// The second member here is the default, not a second hash as in FloatRow. It is used by the ref,
// boolean and word families; the tunable family ignores it and passes its own zeros.
struct WordRow {
    u32 hash, def;
};
// Chooses how a float row is looked up. tunable may make a second lookup, depending on the number
// of local players; plain makes one lookup and does not ask for the count.
enum class Lookup { tunable, plain };

// The count is read again at each call, so a player joining or leaving changes the next getter's
// answer with no cache to refresh. Counts of 0 and 1 give false, 2 and up give true. The
// comparison is unsigned, so a count with its top bit set would also pass as shared.
bool shared_screen() { return (u32)entry::local_player_count.get() >= 2u; }

// The plain entry, or the second one where it exists while the screen is shared.
float tunable_value(CpuContext& ctx, u32 table, u32 hash, u32 hash2, float def) {
    // This lookup runs even when the screen is shared, because its result is what the second
    // lookup falls back to.
    const float v = param_float(ctx, table, hash, def);
    // Passing v as the default makes a chain: the second entry, else the plain entry, else def.
    // With def 1, a plain entry of 5 and a second entry of 7, one player gets 5 and two players
    // get 7; without the second entry, two players get 5 as well. A hash2 of 0 is not tested for
    // here, so such a row still looks up key 0 when the screen is shared.
    return shared_screen() ? param_float(ctx, table, hash2, v) : v;
}
// Chooses the lookup for an integer row. tunable goes through tunable_int and so follows the
// player count, while ref, boolean and word each make one call to the getter of their own kind and
// ignore the count.
enum class Word { tunable, ref, boolean, word };

// Works out the fallback before any property is looked up. With a holding 3 and b holding 4 the
// result is 12; with a alone and k 2 it is 6; with no a it is k itself.
float default_of(const Default& d) {
    // This test must come before a is dereferenced. It also means that a row with b but no a would
    // yield k and leave b unread.
    if (d.a == nullptr) return d.k;
    const float a = d.a->get();
    return d.b != nullptr ? a * d.b->get() : d.k * a;
}

// The scale is applied after the lookup, so it multiplies a stored value and a default alike.
// Defaults must therefore be given in the unscaled unit: with a default of 6 and a scale of 0.5, a
// missing entry returns 3, and a stored 8 returns 4.
float scaled(float v, Pool scale) { return scale != nullptr ? v * scale->get() : v; }

// a0 vehicle; f0 the row's float.
void float_row(CpuContext& ctx, const FloatRow& r, Lookup l) {
    // The default is worked out on every call, even if the table turns out to hold the entry,
    // because the lookup takes it as an argument.
    const float def = default_of(r.def);
    const u32 table = vehicle_definition(ctx, ctx.a0());
    // Both branches get the same unscaled default; they differ in whether hash2 and the player
    // count can affect the result. A row moved from plain to tunable with hash2 left at 0 would
    // begin to look up key 0 on a shared screen.
    const float v = l == Lookup::tunable ? tunable_value(ctx, table, r.hash, r.hash2, def) : param_float(ctx, table, r.hash, def);
    ctx.setf(0, scaled(v, r.scale));
}

// a0 vehicle; v0 the row's reference, boolean byte or integer.
void word_row(CpuContext& ctx, const WordRow& r, Word w) {
    // The vehicle has to be taken from a0 before the calls below, since those pass the property
    // table as their first argument.
    const u32 table = vehicle_definition(ctx, ctx.a0());
    switch (w) {
    // The zeros are the default and the second hash, in tunable_int's order. r.def is not passed
    // on, so a nonzero default written in a tunable row would have no effect; the tunable rows
    // below all give 0.
    case Word::tunable: ctx.v0() = gcall<entry::tunable_int>(ctx, table, r.hash, 0u, 0u); return;
    case Word::ref: ctx.v0() = gcall<entry::param_get_ref>(ctx, table, r.hash, r.def); return;
    // The row's default is a u32 in this family too, so 0 stands for false and 1 for true when the
    // property is missing.
    case Word::boolean: ctx.v0() = gcall<entry::param_get_bool>(ctx, table, r.hash, r.def); return;
    case Word::word: ctx.v0() = gcall<entry::param_get_word>(ctx, table, r.hash, r.def); return;
    }
}

}  // namespace

// Kept outside the unnamed namespace so that other files can link to it. The context parameter is
// unnamed and unused: the definition is reached from the object's address alone, and no guest
// register is read or changed here.
u32 vehicle_definition(CpuContext&, u32 self) {
    // Two steps: object_root_of goes from the vehicle address to the root sub-object for the
    // id_vbase flavour, and ref_definition follows the definition reference from there. Handing
    // self straight to ref_definition would skip the first step and read from the wrong base.
    return ref_definition(object_root_of(self, Flavour::id_vbase));
}

// a0 property table, a1 hash, a2 second hash, f12 default; f0 the plain entry, or the second
// one where it exists while the screen is shared.
GUEST_FUNCTION(tunable_float, 0x08A68CD8) {
    // The default travels in a float register, so the second hash takes a2 here. In tunable_int
    // the default is an integer and occupies a2, which pushes the second hash to a3; the two
    // argument lists cannot be swapped.
    ctx.setf(0, tunable_value(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12)));
}

// a0 property table, a1 hash, a2 default, a3 second hash; v0 the reference, overridden the same way.
GUEST_FUNCTION(tunable_int, 0x08A68D34) {
    // Copied to locals because two lookups may follow and both are handed ctx: the second one then
    // does not depend on what the argument registers hold after the first.
    const u32 table = ctx.a0(), hash = ctx.a1(), hash2 = ctx.a3();
    const u32 v = param_ref(ctx, table, hash, ctx.a2());
    // Falls back as tunable_value does: v, already the plain entry or the default, is the default
    // of the second lookup, so a missing second entry leaves the answer unchanged.
    ctx.v0() = shared_screen() ? param_ref(ctx, table, hash2, v) : v;
}

// The getters, in address order. (One hash lies in the image's address range; its digits are
// split so that it does not read as an address.)
GUEST_FUNCTION(vehicle_tunable_get_20771220, 0x08A68D90) { float_row(ctx, {0x20771220u, 0u, {&entry::vtun_2248C, &entry::vtun_22490, 1.0f}, &entry::vtun_22494}, Lookup::tunable); }
// A full product row: the fallback is vtun_22498 × vtun_2249C, and whichever value the lookup
// yields is then multiplied by vtun_224A0. The fallback, once scaled, is thus the product of all
// three constants.
GUEST_FUNCTION(vehicle_tunable_get_5951366A, 0x08A68DE8) { float_row(ctx, {0x5951366Au, 0u, {&entry::vtun_22498, &entry::vtun_2249C, 1.0f}, &entry::vtun_224A0}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_2D3B33FF, 0x08A68E40) { float_row(ctx, {0x2D3B33FFu, 0u, {&entry::vtun_224A4, &entry::vtun_224A8, 1.0f}, &entry::vtun_224AC}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_AD13F1CF, 0x08A68E98) { float_row(ctx, {0xAD13F1CFu, 0u, {&entry::vtun_224B0, &entry::vtun_224B4, 1.0f}, &entry::vtun_224B8}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_0187CC1B, 0x08A68EF0) { float_row(ctx, {0x0187CC1Bu, 0u, {&entry::vtun_224BC, &entry::vtun_224C0, 1.0f}, &entry::vtun_224C4}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_A93466EE, 0x08A68F48) { float_row(ctx, {0xA93466EEu, 0u, {&entry::vtun_224C8, &entry::vtun_224CC, 1.0f}, &entry::vtun_224D0}, Lookup::tunable); }
// A single constant with k at 2.0f, so the fallback is twice vtun_224D4, and vtun_224D8 then
// scales the result. Changing k to 1.0f to match the single-constant rows further down would halve
// the fallback.
GUEST_FUNCTION(vehicle_tunable_get_F085E8DD, 0x08A68FA0) { float_row(ctx, {0xF085E8DDu, 0u, {&entry::vtun_224D4, nullptr, 2.0f}, &entry::vtun_224D8}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_D19C0DCD, 0x08A68FF0) { float_row(ctx, {0xD19C0DCDu, 0u, {&entry::vtun_224DC, &entry::vtun_224E0, 1.0f}, &entry::vtun_224E4}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_7D557BDE, 0x08A69048) { float_row(ctx, {0x7D557BDEu, 0u, {&entry::vtun_224E8, &entry::vtun_224EC, 1.0f}, &entry::vtun_224F0}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_DAA180CF, 0x08A690A0) { float_row(ctx, {0xDAA180CFu, 0u, {&entry::vtun_224F4, &entry::vtun_224F8, 1.0f}, &entry::vtun_224FC}, Lookup::tunable); }
// With one constant, k at 1.0f and no scale, the fallback is the constant as it stands and a
// stored value is returned unchanged.
GUEST_FUNCTION(vehicle_tunable_get_E6A27177, 0x08A690F8) { float_row(ctx, {0xE6A27177u, 0u, {&entry::vtun_22500, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_8FBF2335, 0x08A69138) { float_row(ctx, {0x8FBF2335u, 0u, {&entry::vtun_22504, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
// No constants at all: a missing entry gives k, here a plain 0, and no scale is applied.
GUEST_FUNCTION(vehicle_tunable_get_14999FFD, 0x08A69178) { float_row(ctx, {0x14999FFDu, 0u, {nullptr, nullptr, 0.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_81C82D81, 0x08A691B4) { float_row(ctx, {0x81C82D81u, 0u, {&entry::vtun_22508, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_BF8F289D, 0x08A691F4) { float_row(ctx, {0xBF8F289Du, 0u, {&entry::vtun_2250C, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_1A57942E, 0x08A69234) { float_row(ctx, {0x1A57942Eu, 0u, {&entry::vtun_22510, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_77FB8DFE, 0x08A69274) { float_row(ctx, {0x77FB8DFEu, 0u, {&entry::vtun_22514, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_584780A7, 0x08A692B4) { float_row(ctx, {0x584780A7u, 0u, {&entry::vtun_22518, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_C783CC12, 0x08A692F4) { float_row(ctx, {0xC783CC12u, 0u, {&entry::vtun_2251C, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
// The fallback is 0 and stays 0 after scaling, so vtun_22524 makes a difference only when the
// table holds an entry. The other zero-default rows with a scale behave the same way.
GUEST_FUNCTION(vehicle_tunable_get_349D66E5, 0x08A69334) { float_row(ctx, {0x349D66E5u, 0u, {nullptr, nullptr, 0.0f}, &entry::vtun_22524}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_757BBC84, 0x08A6937C) { float_row(ctx, {0x757BBC84u, 0u, {nullptr, nullptr, 0.0f}, &entry::vtun_22528}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_ABC22648, 0x08A693C4) { float_row(ctx, {0xABC22648u, 0u, {nullptr, nullptr, 0.0f}, &entry::vtun_2252C}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_7EAD8FB7, 0x08A6940C) { float_row(ctx, {0x7EAD8FB7u, 0u, {nullptr, nullptr, 0.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_A8E5E0B6, 0x08A69448) { float_row(ctx, {0xA8E5E0B6u, 0u, {nullptr, nullptr, 0.0f}, &entry::vtun_22530}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_E9C43655, 0x08A69490) { float_row(ctx, {0xE9C43655u, 0u, {nullptr, nullptr, 0.0f}, &entry::vtun_22534}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_42AA3099, 0x08A694D8) { float_row(ctx, {0x42AA3099u, 0u, {nullptr, nullptr, 0.0f}, &entry::vtun_22538}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_FBBC49C8, 0x08A69520) { float_row(ctx, {0xFBBC49C8u, 0u, {nullptr, nullptr, 0.0f}, nullptr}, Lookup::tunable); }
// From here a run of float rows carries a real second hash. With two or more local players
// 0xDE455480 is tried after 0xDE6EE9A0 and wins if present; otherwise the plain entry or the
// constant still stands.
GUEST_FUNCTION(vehicle_tunable_get_DE6EE9A0, 0x08A6955C) { float_row(ctx, {0xDE6EE9A0u, 0xDE455480u, {&entry::vtun_2253C, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
// This row uses every part. On a shared screen the value is the 0xE9BC737B entry, else the
// 0xE9E6089B entry, else vtun_22540 × vtun_22544, and in each case it is multiplied once by
// vtun_22548. An override is therefore stored in the same unscaled unit as the plain entry.
GUEST_FUNCTION(vehicle_tunable_get_E9E6089B, 0x08A695A0) { float_row(ctx, {0xE9E6089Bu, 0xE9BC737Bu, {&entry::vtun_22540, &entry::vtun_22544, 1.0f}, &entry::vtun_22548}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_FD344B0A, 0x08A695FC) { float_row(ctx, {0xFD344B0Au, 0xBB67EDEAu, {&entry::vtun_2254C, &entry::vtun_22550, 1.0f}, &entry::vtun_22554}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_E9EC669B, 0x08A69658) { float_row(ctx, {0xE9EC669Bu, 0xE9C2D17Bu, {&entry::vtun_22558, &entry::vtun_2255C, 1.0f}, &entry::vtun_22560}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_FD3AA90A, 0x08A696B4) { float_row(ctx, {0xFD3AA90Au, 0xBB6E4BEAu, {&entry::vtun_22564, &entry::vtun_22568, 1.0f}, &entry::vtun_2256C}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_CD28AA81, 0x08A69710) { float_row(ctx, {0xCD28AA81u, 0xD56963A1u, {&entry::vtun_22570, &entry::vtun_22574, 1.0f}, &entry::vtun_22578}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_634A0E53, 0x08A6976C) { float_row(ctx, {0x634A0E53u, 0x6B8AC773u, {&entry::vtun_2257C, &entry::vtun_22580, 1.0f}, &entry::vtun_22584}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_F3B195F0, 0x08A697C8) { float_row(ctx, {0xF3B195F0u, 0xE10E1710u, {&entry::vtun_22588, &entry::vtun_2258C, 1.0f}, &entry::vtun_22590}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_881CCD0D, 0x08A69824) { float_row(ctx, {0x881CCD0Du, 0xFEE7162Du, {nullptr, nullptr, 0.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_7AE01311, 0x08A69864) { float_row(ctx, {0x7AE01311u, 0xDD5EEDF1u, {&entry::vtun_22594, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
// The hash is one below that of vehicle_tunable_get_881CCD0D, and so is the second hash, but the
// fallback differs: a pool constant here, 0 there. Neighbouring hashes do not imply a shared
// default.
GUEST_FUNCTION(vehicle_tunable_get_881CCD0C, 0x08A698A8) { float_row(ctx, {0x881CCD0Cu, 0xFEE7162Cu, {&entry::vtun_22598, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_7AE01310, 0x08A698EC) { float_row(ctx, {0x7AE01310u, 0xDD5EEDF0u, {&entry::vtun_2259C, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_7AE0130F, 0x08A69930) { float_row(ctx, {0x7AE0130Fu, 0xDD5EEDF0u, {nullptr, nullptr, 0.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_EFDAA2BE, 0x08A69970) { float_row(ctx, {0xEFDAA2BEu, 0xEAD193DEu, {&entry::vtun_225A0, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_6864609E, 0x08A699B4) { float_row(ctx, {0x6864609Eu, 0x3E3DC1BEu, {&entry::vtun_225A4, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_B58A83FA, 0x08A699F8) { float_row(ctx, {0xB58A83FAu, 0x8B63E51Au, {&entry::vtun_225A8, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_20144D79, 0x08A69A3C) { float_row(ctx, {0x20144D79u, 0xDE47F059u, {&entry::vtun_225AC, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
// The integer tunables begin here. They go through tunable_int with default 0 and second hash 0,
// so a missing property gives 0 in v0.
GUEST_FUNCTION(vehicle_class_int_a, 0x08A69A80) { word_row(ctx, {0x11145057u, 0u}, Word::tunable); }
GUEST_FUNCTION(vehicle_tunable_int_get_D09EE37C, 0x08A69ABC) { word_row(ctx, {0xD09EE37Cu, 0u}, Word::tunable); }
GUEST_FUNCTION(vehicle_class_int_b, 0x08A69AF8) { word_row(ctx, {0x2474011Bu, 0u}, Word::tunable); }
GUEST_FUNCTION(vehicle_tunable_int_get_1ACFB5C1, 0x08A69B34) { word_row(ctx, {0x1ACFB5C1u, 0u}, Word::tunable); }
GUEST_FUNCTION(vehicle_tunable_int_get_CCEC5018, 0x08A69B70) { word_row(ctx, {0xCCEC5018u, 0u}, Word::tunable); }
GUEST_FUNCTION(vehicle_tunable_int_get_594C8E55, 0x08A69BAC) { word_row(ctx, {0x594C8E55u, 0u}, Word::tunable); }
GUEST_FUNCTION(vehicle_tunable_int_get_594C8E5B, 0x08A69BE8) { word_row(ctx, {0x594C8E5Bu, 0u}, Word::tunable); }
GUEST_FUNCTION(vehicle_base_tunable_key, 0x08A69C24) { word_row(ctx, {0x42CE7303u, 0u}, Word::tunable); }
// Although the name reads as a yes or no question, this goes through the integer family, so v0 is
// the whole word that was looked up and not a boolean byte. Callers can rely on zero against
// nonzero, not on the value being 1.
GUEST_FUNCTION(vehicle_base_has_tunables, 0x08A69C60) { word_row(ctx, {0xDBE38D3Cu, 0u}, Word::tunable); }
// Looked up once as a boolean, so unlike the integer tunables just above it does not depend on the
// number of local players.
GUEST_FUNCTION(vehicle_property_bool_get_6339A58A, 0x08A69C9C) { word_row(ctx, {0x6339A58Au, 0u}, Word::boolean); }
GUEST_FUNCTION(vehicle_tunable_get_934C0685, 0x08A69CD4) { float_row(ctx, {0x934C0685u, 0u, {&entry::vtun_225B0, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_92799A86, 0x08A69D14) { float_row(ctx, {0x92799A86u, 0u, {&entry::vtun_225B4, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_1C281323, 0x08A69D54) { float_row(ctx, {0x1C281323u, 0u, {&entry::vtun_225B8, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_9119A698, 0x08A69D94) { float_row(ctx, {0x9119A698u, 0u, {&entry::vtun_225BC, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
// A reference row makes a single lookup and gives 0 when the property is missing, so callers have
// to be ready for a zero reference.
GUEST_FUNCTION(vehicle_property_ref_get_DF808DAC, 0x08A69E0C) { word_row(ctx, {0xDF808DACu, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_4FC74AC5, 0x08A69E44) { word_row(ctx, {0x4FC74AC5u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_14AE7A52, 0x08A69E7C) { word_row(ctx, {0x14AE7A52u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_2ECD76A1, 0x08A69EB4) { word_row(ctx, {0x2ECD76A1u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_73A44BAC, 0x08A69EEC) { word_row(ctx, {0x73A44BACu, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_tunable_get_934C067F, 0x08A69F28) { float_row(ctx, {0x934C067Fu, 0u, {&entry::vtun_225C0, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_tunable_get_1C28131D, 0x08A69F68) { float_row(ctx, {0x1C28131Du, 0u, {&entry::vtun_225C4, nullptr, 1.0f}, nullptr}, Lookup::tunable); }
GUEST_FUNCTION(vehicle_property_ref_get_04DEA106, 0x08A69FE0) { word_row(ctx, {0x04DEA106u, 0u}, Word::ref); }
// First of six getters whose hashes run in sequence from 0x077B5978 to 0x077B597D. Each reads its
// own property and gives 0 if it is missing; none falls back to a neighbour in the run.
GUEST_FUNCTION(def_weapon_ref_0, 0x08A6A018) { word_row(ctx, {0x077B5978u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_077B5979, 0x08A6A050) { word_row(ctx, {0x077B5979u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_077B597A, 0x08A6A088) { word_row(ctx, {0x077B597Au, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_077B597B, 0x08A6A0C0) { word_row(ctx, {0x077B597Bu, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_077B597C, 0x08A6A0F8) { word_row(ctx, {0x077B597Cu, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_077B597D, 0x08A6A130) { word_row(ctx, {0x077B597Du, 0u}, Word::ref); }
// A second run of six consecutive hashes, 0x6F5C8657 to 0x6F5C865C, with the same rule: one
// property each and 0 when missing.
GUEST_FUNCTION(vehicle_property_ref_get_6F5C8657, 0x08A6A168) { word_row(ctx, {0x6F5C8657u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_6F5C8658, 0x08A6A1A0) { word_row(ctx, {0x6F5C8658u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_6F5C8659, 0x08A6A1D8) { word_row(ctx, {0x6F5C8659u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_6F5C865A, 0x08A6A210) { word_row(ctx, {0x6F5C865Au, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_6F5C865B, 0x08A6A248) { word_row(ctx, {0x6F5C865Bu, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_6F5C865C, 0x08A6A280) { word_row(ctx, {0x6F5C865Cu, 0u}, Word::ref); }
// The float rows switch to the plain family here, so a shared screen no longer affects them. Six
// hashes follow in sequence, up to 0x4700098A; this first one falls back to 0 and the other five
// each to a pool constant of their own.
GUEST_FUNCTION(vehicle_property_float_get_47000985, 0x08A6A2B8) { float_row(ctx, {0x47000985u, 0u, {nullptr, nullptr, 0.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_47000986, 0x08A6A2F0) { float_row(ctx, {0x47000986u, 0u, {&entry::vtun_225C8, nullptr, 1.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_47000987, 0x08A6A32C) { float_row(ctx, {0x47000987u, 0u, {&entry::vtun_225CC, nullptr, 1.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_47000988, 0x08A6A368) { float_row(ctx, {0x47000988u, 0u, {&entry::vtun_225D0, nullptr, 1.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_47000989, 0x08A6A3A4) { float_row(ctx, {0x47000989u, 0u, {&entry::vtun_225D4, nullptr, 1.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_4700098A, 0x08A6A3E0) { float_row(ctx, {0x4700098Au, 0u, {&entry::vtun_225D8, nullptr, 1.0f}, nullptr}, Lookup::plain); }
// Another run of six, 0x48B4E224 to 0x48B4E229. The first and third fall back to 0, the others to
// their own constants, so the defaults have to be read row by row.
GUEST_FUNCTION(vehicle_property_float_get_48B4E224, 0x08A6A41C) { float_row(ctx, {0x48B4E224u, 0u, {nullptr, nullptr, 0.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_48B4E225, 0x08A6A454) { float_row(ctx, {0x48B4E225u, 0u, {&entry::vtun_225DC, nullptr, 1.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_48B4E226, 0x08A6A490) { float_row(ctx, {0x48B4E226u, 0u, {nullptr, nullptr, 0.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_48B4E227, 0x08A6A4C8) { float_row(ctx, {0x48B4E227u, 0u, {&entry::vtun_225E0, nullptr, 1.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_48B4E228, 0x08A6A504) { float_row(ctx, {0x48B4E228u, 0u, {&entry::vtun_225E4, nullptr, 1.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_48B4E229, 0x08A6A540) { float_row(ctx, {0x48B4E229u, 0u, {&entry::vtun_225E8, nullptr, 1.0f}, nullptr}, Lookup::plain); }
// The one plain row with a product default and a scale: vtun_225EC × vtun_225F0 if the property is
// missing, and vtun_225F4 multiplies the result either way.
GUEST_FUNCTION(vehicle_class_float_scaled, 0x08A6A57C) { float_row(ctx, {0x13FC87CCu, 0u, {&entry::vtun_225EC, &entry::vtun_225F0, 1.0f}, &entry::vtun_225F4}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_93C4461B, 0x08A6A640) { float_row(ctx, {0x93C4461Bu, 0u, {&entry::vtun_22600, nullptr, 1.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_08A37509, 0x08A6A67C) { float_row(ctx, {0x08A3'7509u, 0u, {&entry::vtun_22604, nullptr, 1.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_C90305DC, 0x08A6A6B8) { float_row(ctx, {0xC90305DCu, 0u, {&entry::vtun_22608, nullptr, 1.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_1D92A92F, 0x08A6A6F4) { float_row(ctx, {0x1D92A92Fu, 0u, {&entry::vtun_2260C, nullptr, 1.0f}, nullptr}, Lookup::plain); }
// The second number is a default, not a second hash: when the property is missing, v0 is
// 0x381B5229 instead of the 0 that the other reference rows give. A caller therefore cannot detect
// a missing property by testing for zero.
GUEST_FUNCTION(vehicle_seat_choice, 0x08A6A730) { word_row(ctx, {0xCCEC752Du, 0x381B5229u}, Word::ref); }
GUEST_FUNCTION(linked_object_anim_ref, 0x08A6A76C) { word_row(ctx, {0x60049AC3u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_0FE7028F, 0x08A6A7A4) { word_row(ctx, {0x0FE7028Fu, 0u}, Word::ref); }
// The one row that uses the word lookup, so its value comes from param_get_word and not from the
// reference getter its neighbours use.
GUEST_FUNCTION(vehicle_property_word_get_659B700D, 0x08A6A7DC) { word_row(ctx, {0x659B700Du, 0u}, Word::word); }
GUEST_FUNCTION(vehicle_property_ref_get_23CD77C0, 0x08A6A814) { word_row(ctx, {0x23CD77C0u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_DBCB7E10, 0x08A6A84C) { word_row(ctx, {0xDBCB7E10u, 0u}, Word::ref); }
// The default is 1, so a definition that lacks this property answers true. The other boolean rows
// default to 0 and answer false.
GUEST_FUNCTION(vehicle_property_bool_get_65DA0B55, 0x08A6A884) { word_row(ctx, {0x65DA0B55u, 1u}, Word::boolean); }
GUEST_FUNCTION(vehicle_property_float_get_94B63172, 0x08A6A92C) { float_row(ctx, {0x94B63172u, 0u, {&entry::vtun_22610, nullptr, 1.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_float_get_932A698A, 0x08A6A968) { float_row(ctx, {0x932A698Au, 0u, {&entry::vtun_22614, nullptr, 1.0f}, nullptr}, Lookup::plain); }
GUEST_FUNCTION(vehicle_property_ref_get_003015F2, 0x08A6AB9C) { word_row(ctx, {0x003015F2u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_bool_get_6C819C3F, 0x08A6ABD4) { word_row(ctx, {0x6C819C3Fu, 0u}, Word::boolean); }
GUEST_FUNCTION(vehicle_property_ref_get_2B20DFDC, 0x08A6AC0C) { word_row(ctx, {0x2B20DFDCu, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_4C1CE2A9, 0x08A6AC44) { word_row(ctx, {0x4C1CE2A9u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_class_ref, 0x08A6AC7C) { word_row(ctx, {0x1AA32906u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_47096C11, 0x08A6AE04) { word_row(ctx, {0x47096C11u, 0u}, Word::ref); }
// a0 vehicle (not read), a1 the property table to read; f0 the float. The dynamics record's
// three (drift_properties.h), which the drift damping reads directly.
GUEST_FUNCTION(table_float_get_AB0B1F5D, 0x08A6AE3C) { ctx.setf(0, drift_decel(ctx.a1())); }
// Takes the table straight from a1 and makes no definition lookup, so the caller chooses which
// table is read. The hash and default are not given here but sit in drift_rate_a; changing that
// function changes this getter and the drift damping together.
GUEST_FUNCTION(table_float_get_AC5C1D65, 0x08A6AE68) { ctx.setf(0, drift_rate_a(ctx.a1())); }
// Same path as the getter above but through drift_rate_b. Its hash, as the name gives it, is one
// lower, so the a and b rates are easy to mix up when matching them to properties.
GUEST_FUNCTION(table_float_get_AC5C1D64, 0x08A6AE94) { ctx.setf(0, drift_rate_b(ctx.a1())); }
// Back to rows that start from the vehicle in a0. Despite its name this is a boolean lookup: v0 is
// a flag, false when the property is missing, and not a reference.
GUEST_FUNCTION(class_flag_query_ref, 0x08A6AEC0) { word_row(ctx, {0xDD7C3C54u, 0u}, Word::boolean); }
GUEST_FUNCTION(vehicle_property_bool_get_8719383E, 0x08A6AF30) { word_row(ctx, {0x8719383Eu, 0u}, Word::boolean); }
GUEST_FUNCTION(vehicle_property_ref_get_392D4E69, 0x08A6AF68) { word_row(ctx, {0x392D4E69u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_F3ABBD73, 0x08A6AFA0) { word_row(ctx, {0xF3ABBD73u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_05FC89F0, 0x08A6AFD8) { word_row(ctx, {0x05FC89F0u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_CD5E874C, 0x08A6B010) { word_row(ctx, {0xCD5E874Cu, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_bool_get_54EDF1F0, 0x08A6B048) { word_row(ctx, {0x54EDF1F0u, 0u}, Word::boolean); }
GUEST_FUNCTION(vehicle_property_ref_get_D0A077DB, 0x08A6B080) { word_row(ctx, {0xD0A077DBu, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_ref_get_42C3BE87, 0x08A6B0B8) { word_row(ctx, {0x42C3BE87u, 0u}, Word::ref); }
GUEST_FUNCTION(vehicle_property_bool_get_E6DC15D2, 0x08A6B0F0) { word_row(ctx, {0xE6DC15D2u, 0u}, Word::boolean); }

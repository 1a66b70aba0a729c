// The walker's tunables: the vehicle's refresh, then the walker's own part of the cache read
// again in its order, its two speeds and extra definition, and which kind of walker its class
// definition makes it; and the settings record its class names.
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_tunables.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker_motion.h"
#include "game/gameplay/entries.h"
#include "game/objects/objects.h"

using namespace walker;

namespace {
enum class Default { product, single, twice, zero };
struct Row {
    u32 slot, name, mode;
    Default def;
    bool scaled;
};
using D = Default;
// The cache slots the walker reads again, in the order it reads them.
constexpr Row ROWS[] = {
    {0, 0x20771220u, 0, D::product, true},   {1, 0x5951366au, 0, D::product, true},
    {2, 0x2d3b33ffu, 0, D::product, true},   {3, 0xad13f1cfu, 0, D::product, true},
    {4, 0x0187cc1bu, 0, D::product, true},   {5, 0xa93466eeu, 0, D::product, true},
    {6, 0xf085e8ddu, 0, D::twice, true},     {7, 0xd19c0dcdu, 0, D::product, true},
    {8, 0x7d557bdeu, 0, D::product, true},   {9, 0xdaa180cfu, 0, D::product, true},
    {10, 0xe6a27177u, 0, D::single, false},  {11, 0x8fbf2335u, 0, D::single, false},
    {12, 0x14999ffdu, 0, D::zero, false},    {14, 0xbf8f289du, 0, D::single, false},
    {15, 0x1a57942eu, 0, D::single, false},  {16, 0x77fb8dfeu, 0, D::single, false},
    {17, 0x584780a7u, 0, D::single, false},  {18, 0xc783cc12u, 0, D::single, false},
    {27, 0xde6ee9a0u, 0xde455480u, D::single, false},
    {28, 0xe9e6089bu, 0xe9bc737bu, D::product, true},
    {29, 0xfd344b0au, 0xbb67edeau, D::product, true},
    {30, 0xe9ec669bu, 0xe9c2d17bu, D::product, true},
    {31, 0xfd3aa90au, 0xbb6e4beau, D::product, true},
    {32, 0xcd28aa81u, 0xd56963a1u, D::product, true},
    {33, 0x634a0e53u, 0x6b8ac773u, D::product, true},
    {34, 0xf3b195f0u, 0xe10e1710u, D::product, true},
    {35, 0x881ccd0du, 0xfee7162du, D::zero, false},
    {36, 0x7ae01311u, 0xdd5eedf1u, D::single, false},
    {37, 0x881ccd0cu, 0xfee7162cu, D::single, false},
    {38, 0x7ae01310u, 0xdd5eedf0u, D::single, false},
    {39, 0x7ae0130fu, 0xdd5eedf0u, D::zero, false},  // the same mode hash as the row before
    {40, 0xefdaa2beu, 0xead193deu, D::single, false},
    {41, 0x6864609eu, 0x3e3dc1beu, D::single, false},
    {42, 0xb58a83fau, 0x8b63e51au, D::single, false},
    {43, 0x20144d79u, 0xde47f059u, D::single, false},
};
constexpr u32 PROP_WALK_SPEED = 0x78581f9cu, PROP_RUN_SPEED = 0xf9757aebu, PROP_EXTRA_REF = 0x5f40e44au;
constexpr u32 PROP_SETTINGS = 0x43ae1c5du;
// The five class names, in the order they are tried; the variant is the position plus one.
constexpr u32 CLASSES[] = {0x058d13bfu, 0x058d15edu, 0x058d15fdu, 0x058d15ceu, 0x3461dad0u};
constexpr u32 ANY_DEPTH = 0;
// Our reading of the two settings-record words of the steerable base: its two plain words.
inline constexpr auto settings_record = controllable::word88;
inline constexpr auto settings_record_copy = controllable::word92;

// The defaults' two factors and the scale of the scaled slots are ours to pick: a value the
// definition lacks falls to one unit (twice that where the row says so), and a value it has is
// taken as it is.
constexpr float DEFAULT_A = 1.0f, DEFAULT_B = 1.0f, SLOT_SCALE = 1.0f;

float default_of(Default d) {
    switch (d) {
    case Default::product: return DEFAULT_A * DEFAULT_B;
    case Default::single: return DEFAULT_A;
    case Default::twice: return DEFAULT_A + DEFAULT_A;
    case Default::zero: return 0.0f;
    }
    return 0.0f;
}

void refresh(CpuContext& ctx, u32 self, u32 props) {
    gcall<entry::vehicle_tunables_refresh>(ctx, self, props);
    for (const Row& r : ROWS) {
        float v = gcall_f<entry::tunable_float>(ctx, vehicle_definition(ctx, self), r.name, r.mode, default_of(r.def));
        if (r.scaled) v = v * SLOT_SCALE;
        wrf(self + cache_slot(r.slot), v);
    }
    const u32 def = vehicle_definition(ctx, self);
    set(self, walk_speed, gcall_f<entry::param_get_float>(ctx, def, PROP_WALK_SPEED, DEFAULT_A));
    set(self, run_speed, gcall_f<entry::param_get_float>(ctx, def, PROP_RUN_SPEED, DEFAULT_A));
    set(self, extra_def, gcall<entry::param_get_ref>(ctx, def, PROP_EXTRA_REF, 0u));
    if (def == 0) return;
    // Exact names first, then derivation; a later match wins.
    const u32 own = rd32(def);
    for (u32 i = 0; i < 5; ++i)
        if (own == CLASSES[i]) set(self, variant, static_cast<i32>(i + 1));
    for (u32 i = 0; i < 5; ++i)
        if (gcall<entry::registry_is_derived_from>(ctx, def, CLASS_KEY, CLASSES[i], ANY_DEPTH) != 0)
            set(self, variant, static_cast<i32>(i + 1));
}

void class_record_load(CpuContext& ctx, u32 self) {
    const u32 rep = controllable::id_base_of(self);
    const u32 key = gcall<entry::param_get_ref>(ctx, vehicle_definition(ctx, self), PROP_SETTINGS, get(rep, oroot::ref_name));
    const u32 record = gcall<entry::record68_find_or_default>(ctx, key);
    set(self, settings_record_copy, record);
    set(self, settings_record, record);
}
}  // namespace

// a0 walker, a1 its property table (handed on to the vehicle's refresh).
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_tunables_refresh) { refresh(ctx, ctx.a0(), ctx.a1()); }

// a0 walker: the settings record its class names.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_class_record_load) { class_record_load(ctx, ctx.a0()); }

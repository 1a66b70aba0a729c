// The logic parameters that come in three variants: the session's selector value picks which
// one a getter returns (0, 2, or the middle one for any other value). The loader reads all of
// them from the first definition of their registry type, keeping what a definition lacks.
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// Registry type whose entry at index 0 supplies the values; entries at later indices are not read.
constexpr u32 DEFINITION_TYPE = 3112;

// One tunable: handles to its three floats in guest memory and the parameter hash each is loaded
// from. A handle is set through a const reference in the loader, so the table can be const while
// the floats change.
struct Variants {
    GuestVar<float> zero, other, two;
    u32 hash_zero, hash_other, hash_two;
};

// The three handles are passed by reference and only the chosen one is read, after the selector
// call has returned.
float pick(CpuContext& ctx, const GuestVar<float>& zero, const GuestVar<float>& other, const GuestVar<float>& two) {
    // The selector is asked again on each call, so a changed session value takes effect at the
    // next getter call without a reload.
    const i32 v = (i32)gcall<entry::session_value_select>(ctx);
    // Selector 0 gives `zero` and 2 gives `two`; 1, 3 or -1 all fall through to `other`, so no
    // selector value is out of range.
    return v == 0 ? zero.get() : v == 2 ? two.get() : other.get();
}
}  // namespace

// No arguments: the other loaders first, then every variant from the definition, when there is one.
GUEST_ENTRY_RULE(variant_tunables_load, passes param_get_float a1 0x1315F93A)
GUEST_FUNCTION_ENTRY_UNKNOWN(variant_tunables_load) {
    // Both loaders run before the lookup, so they take effect even when no definition exists.
    gcall<entry::logic_tuning_load>(ctx);
    gcall<entry::spawn_tunables_read>(ctx);
    const u32 table = gcall<entry::registry_entry_at>(ctx, DEFINITION_TYPE, 0u);
    // Without a definition all variants keep the values they already hold.
    if (table == 0) return;
    // Rows are filled by position: zero, other, two, then the hashes in the same order. The
    // handles share one type, so swapped columns would still compile and load values into the
    // wrong variant. The first row's 0x1315F93A is also named in the entry rule above.
    const Variants all[] = {
        {entry::variant_a_zero, entry::variant_a_other, entry::variant_a_two, 0x1315F93Au, 0xB59CE41Fu, 0x13175623u},
        {entry::variant_b_zero, entry::variant_b_other, entry::variant_b_two, 0xE8C09D92u, 0xCB2FD277u, 0xE8C1FA7Bu},
        {entry::variant_c_zero, entry::variant_c_other, entry::variant_c_two, 0x97FC4E44u, 0x9A421EA9u, 0x97FDAB2Du},
        {entry::variant_d_zero, entry::variant_d_other, entry::variant_d_two, 0x8B3B3520u, 0xB962BE85u, 0x8B3C9209u},
        {entry::variant_e_zero, entry::variant_e_other, entry::variant_e_two, 0xFD326B46u, 0x8A65032Bu, 0xFD33C82Fu},
        {entry::variant_f_zero, entry::variant_f_other, entry::variant_f_two, 0x42605F0Cu, 0x3BE51D71u, 0x4261BBF5u},
        {entry::variant_g_zero, entry::variant_g_other, entry::variant_g_two, 0xD728C769u, 0xC034E28Eu, 0xD72A2452u},
        {entry::variant_h_zero, entry::variant_h_other, entry::variant_h_two, 0x90AB4381u, 0x2308B8A6u, 0x90ACA06Au},
        {entry::chase_limit_first, entry::chase_limit_other, entry::chase_limit_third, 0x15DC3CC0u, 0x1FE05E25u, 0x15DD99A9u},
        {entry::reengage_wait_first, entry::reengage_wait_other, entry::reengage_wait_third, 0x0E510BF5u, 0xCE5E341Au, 0x0E5268DEu},
        {entry::variant_i_zero, entry::variant_i_other, entry::variant_i_two, 0x81A82EB4u, 0xC877A319u, 0x81A98B9Du},
        {entry::variant_j_zero, entry::variant_j_other, entry::variant_j_two, 0x44ABA0FBu, 0xD8679FA0u, 0x44ACFDE4u},
    };
    for (const Variants& p : all) {
        // The current value goes in as the fallback, so a parameter the definition lacks is
        // written back unchanged. On a repeated load that is the last loaded value, not the
        // initial one.
        p.zero.set(gcall_f<entry::param_get_float>(ctx, table, p.hash_zero, p.zero.get()));
        p.other.set(gcall_f<entry::param_get_float>(ctx, table, p.hash_other, p.other.get()));
        p.two.set(gcall_f<entry::param_get_float>(ctx, table, p.hash_two, p.two.get()));
    }
}

// The getters return their float in register f0, not v0, and take no guest arguments.
GUEST_FUNCTION_ENTRY_UNKNOWN(variant_tunable_a) { ctx.setf(0, pick(ctx, entry::variant_a_zero, entry::variant_a_other, entry::variant_a_two)); }
GUEST_FUNCTION(variant_tunable_b, 0x089BCA10) { ctx.setf(0, pick(ctx, entry::variant_b_zero, entry::variant_b_other, entry::variant_b_two)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(variant_tunable_c) { ctx.setf(0, pick(ctx, entry::variant_c_zero, entry::variant_c_other, entry::variant_c_two)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(variant_tunable_d) { ctx.setf(0, pick(ctx, entry::variant_d_zero, entry::variant_d_other, entry::variant_d_two)); }
GUEST_ENTRY_RULE(variant_tunable_e, call kind1156_ctor 2, call kind1156_ctor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(variant_tunable_e) { ctx.setf(0, pick(ctx, entry::variant_e_zero, entry::variant_e_other, entry::variant_e_two)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(variant_tunable_f) { ctx.setf(0, pick(ctx, entry::variant_f_zero, entry::variant_f_other, entry::variant_f_two)); }
// The arguments follow the order of `pick`, zero, other, two; exchanging the last two would answer
// selector 2 with the middle variant.
GUEST_FUNCTION_ENTRY_UNKNOWN(variant_tunable_g) { ctx.setf(0, pick(ctx, entry::variant_g_zero, entry::variant_g_other, entry::variant_g_two)); }
GUEST_ENTRY_RULE(variant_tunable_h, call kind1006_ctor 2, call kind1006_ctor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(variant_tunable_h) { ctx.setf(0, pick(ctx, entry::variant_h_zero, entry::variant_h_other, entry::variant_h_two)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(variant_tunable_i) { ctx.setf(0, pick(ctx, entry::variant_i_zero, entry::variant_i_other, entry::variant_i_two)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(variant_tunable_j) { ctx.setf(0, pick(ctx, entry::variant_j_zero, entry::variant_j_other, entry::variant_j_two)); }

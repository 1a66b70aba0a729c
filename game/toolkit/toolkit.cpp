// Shared bodies of the toolkit: static-initialiser wrappers, the placeholder report and the
// report of an image constant read before its value is known.
#include "game/toolkit/entry.h"
#include <cstring>
#include "runtime/core/dispatch_bind.h"
#include "runtime/core/log.h"
#include <vector>

namespace {
struct UnknownStandIn {
    GuestFn original, fn;
};
std::vector<UnknownStandIn> g_unknown_stand_ins;  // tests only; a handful at a time
}  // namespace

void guest_static_wrapper(CpuContext& ctx, GuestFn routine, u32 construct) {
    ctx.a0() = construct;
    ctx.a1() = GUEST_STATICS_PRIORITY;
    routine(ctx, 0);
}

void guest_placeholder_reached(CpuContext& ctx, u32 index) {
    if (index < guest_placeholder_count) {
        GuestPlaceholder& p = guest_placeholders[index];
        if (p.stand_in) {
            p.stand_in(ctx, p.addr);
            return;
        }
        if (!p.reached) log_printf("placeholder: %s is not built yet", p.name);
        p.reached = true;
    }
    // Both result registers: a placeholder may stand for a routine that answers in f0.
    ctx.v0() = 0;
    ctx.setf(0, 0.0f);
}

void guest_constant_unknown(const char* name) {
    runtime_fatal("constant: %s is read, but its value in the game image is not known yet", name);
}

bool guest_placeholder_stand_in(const char* name, GuestFn fn) {
    for (u32 i = 0; i < guest_placeholder_count; ++i) {
        if (std::strcmp(guest_placeholders[i].name, name) == 0) {
            guest_placeholders[i].stand_in = fn;
            return true;
        }
    }
    return false;
}

void guest_unknown_entry_stand_in(GuestFn original, GuestFn fn) {
    for (auto it = g_unknown_stand_ins.begin(); it != g_unknown_stand_ins.end(); ++it) {
        if (it->original == original) {
            g_unknown_stand_ins.erase(it);
            break;
        }
    }
    if (fn) g_unknown_stand_ins.push_back({original, fn});
}

void guest_unknown_entry_stand_ins_clear() { g_unknown_stand_ins.clear(); }

void guest_reach_unknown_entry(CpuContext& ctx, GuestFn original) {
    for (const UnknownStandIn& s : g_unknown_stand_ins) {
        if (s.original == original) {
            s.fn(ctx, 0);
            return;
        }
    }
    original(ctx, 0);
}

void bind_image_words(const char* owner, std::initializer_list<ImageWordBinding> words) {
    for (const ImageWordBinding& w : words) {
        const u32 at = rd32(w.word);
        if (at != 0 && !dispatch_bind(at, w.fn))
            log_printf("%s: image word %08X holds %08X, which cannot be bound", owner, w.word, at);
    }
}

void game_start_up() {
    guest_state_start_values_install();
    game_tables_install();
}

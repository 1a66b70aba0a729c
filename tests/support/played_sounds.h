// The sound manager's voices as its start-up makes them, with a default bank whose definitions
// always play, so that a test reads back from the voices which sounds a real play started: the
// sound's id, where it plays, its volume word (the weapons hand their hearing radius there) and
// the voice index a caller's handle word was given.
#pragma once
#include <cstring>
#include <vector>
#include "game/engine/keyed_tree.h"
#include "game/math/geometry.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "tests/support/guest_fixture.h"

namespace played_sounds {
struct Played {
    u32 id;        // the definition's name (its instance key: the definitions here have none of their own)
    bool placed;   // played at a position
    Vec3 at;
    float volume;  // what the caller handed as the volume
    i32 voice;     // the voice index
    bool released; // no handle word holds the voice (the caller gave none)
};

// Needs the real heap. The bank and its definitions (one sdef::size apart from `defs`) lie where
// the test says; each id gets a plain one-shot definition without elements, always played. The
// device has `channels` voices, none of them taken.
inline void start(CpuContext& ctx, u32 bank, u32 defs, std::initializer_list<u32> ids, i32 channels = 32) {
    index_stack_give_back_put();
    gcall<entry::sound_voices_init>(ctx);
    guest_fill(bank, 0, sbank::size);
    u32 d = defs;
    for (const u32 id : ids) {
        guest_fill(d, 0, sdef::size);
        set(d, sdef::name, id);
        set(d, sdef::chance, u8{100});
        gcall<entry::sound_bank_add_def>(ctx, bank, d);
        d += sdef::size;
    }
    entry::sound_default_bank.set(bank);
    entry::sound_device_pool_low.set(0u);
    entry::sound_device_pool_high.set(0u);
    entry::sound_device_channel_count.set(channels);
}

// The voices started since the start or the last call, in the order they were taken; each is
// then stopped and its index handed back, so the next call sees only what followed. The
// registers are kept as they were, so a double may look before it reads its arguments.
inline std::vector<Played> take(CpuContext& ctx) {
    std::vector<Played> out;
    u32 r[32], f[32];
    std::memcpy(r, ctx.r, sizeof r);
    std::memcpy(f, ctx.f, sizeof f);
    const u32 pool = entry::sound_voice_pool.get(), table = entry::sound_voice_table.get();
    const i32 taken = get(pool, ipool::taken);
    for (i32 i = 0; i < taken; ++i) {
        const i32 h = (i32)rd32(get(pool, ipool::array) + 4u * (u32)i);
        const u32 v = table + svoice::size * (u32)h;
        out.push_back({get(v, svoice::instance_key), get(v, svoice::positioned) != 0, vec3_at(svoice::pos_x.at(v)),
                       get(v, svoice::volume), h, get(v, svoice::released) != 0});
    }
    for (auto it = out.rbegin(); it != out.rend(); ++it) {
        gcall<entry::sound_voice_stop_now>(ctx, table + svoice::size * (u32)it->voice);
        sound_pool_give_back(ctx, pool, it->voice);
    }
    std::memcpy(ctx.r, r, sizeof r);
    std::memcpy(ctx.f, f, sizeof f);
    return out;
}
}  // namespace played_sounds

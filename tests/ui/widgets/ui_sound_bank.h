// The sound manager as the UI's sound slots meet it in tests: its voices as its start-up leaves
// them, and a default bank with a plain, always played one-shot per id; the sounds started are
// read back as the definition keys of the voices taken.
#pragma once
#include <initializer_list>
#include <vector>
#include "game/engine/keyed_tree.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/ui/widgets/entries.h"
#include "tests/support/guest_fixture.h"

namespace ui_sound_bank {
// The bank record at `bank`, its definitions from `defs` on, 0x80 bytes apart.
inline void start(CpuContext& ctx, u32 bank, u32 defs, std::initializer_list<u32> ids) {
    entry::ui_sound_scale.set(1.0f);  // the image's volume of UI sounds
    index_stack_give_back_put();
    gcall<entry::sound_voices_init>(ctx);
    entry::sound_device_channel_count.set(32);
    entry::sound_channel_reserve.set(0);
    entry::default_sound_group_key.set(0);
    entry::sound_play_audible_min.set(0.0f);
    for (u32 off = 0; off < sbank::size; off += 4) wr32(bank + off, 0);
    u32 d = defs;
    for (u32 id : ids) {
        for (u32 off = 0; off < sdef::size; off += 4) wr32(d + off, 0);
        set(d, sdef::name, id);
        set(d, sdef::chance, u8{100});
        gcall<entry::sound_bank_add_def>(ctx, bank, d);
        d += 0x80;
    }
    entry::sound_default_bank.set(bank);
}
// The definition keys of the voices taken, in the pool's order.
inline std::vector<u32> voices_out() {
    const u32 pool = entry::sound_voice_pool.get();
    std::vector<u32> out;
    for (i32 i = 0; i < get(pool, ipool::taken); ++i) {
        const u32 h = rd32(get(pool, ipool::array) + 4u * (u32)i);
        out.push_back(get(entry::sound_voice_table.get() + svoice::size * h, svoice::instance_key));
    }
    return out;
}
}  // namespace ui_sound_bank

// Sample table loading. Three sources: a file holding one ADPCM sample; the level bank, which is
// a data block with 12-byte records after it; and sections of files that are streamed.
#include <algorithm>
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/sound/device/device.h"

using namespace snd;

namespace {
constexpr u32 HEADER_BYTES = 48;
constexpr u32 HEADER_RATE = 16;  // big-endian sample rate
constexpr u32 DATA_ALIGN = 64;
constexpr u32 BANK_CONTEXT_ID = 16;
constexpr u32 BANK_MIN_BLOCK = 0x235C56;
constexpr u32 RECORD_BYTES = 12;
constexpr u32 RETIRED_MAX = 16;
constexpr u32 RETIRE_PASSES = 2;

namespace bank_record {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> rate;
constexpr Field<u32, 8> size;
static_assert(fields_fit(RECORD_BYTES, key, rate, size));
}  // namespace bank_record

namespace retired {
constexpr Field<u32, 0> data;
constexpr Field<u32, 4> pass;
constexpr u32 size = 8;
}  // namespace retired
u32 retired_at(u32 i) { return entry::snd_retired_list + retired::size * i; }

u32 big_endian(u32 a) { return (u32)rd8(a) << 24 | (u32)rd8(a + 1) << 16 | (u32)rd8(a + 2) << 8 | rd8(a + 3); }

struct BankScope {
    CpuContext& ctx;
    explicit BankScope(CpuContext& c) : ctx(c) {
        recursive_lock(ctx, entry::snd_voice_lock);
        gcall<entry::context_id_push>(ctx, BANK_CONTEXT_ID);
    }
    ~BankScope() {
        gcall<entry::context_id_pop>(ctx);
        recursive_unlock(ctx, entry::snd_voice_lock);
    }
};

u32 alloc_aligned(CpuContext& ctx, u32 bytes) {
    GuestFrame frame(ctx, 16);
    gcall<entry::mem_alloc_array_aligned>(ctx, frame.at(0), bytes, 1u, DATA_ALIGN);
    return rd32(frame.at(0));
}

// Hands resident data to the output thread, which frees it once two passes have run: the voices
// just asked to key off may read it until then. Without a running thread it goes at once.
void retire(CpuContext& ctx, u32 data) {
    if (entry::snd_output_running.get() == 0) return void(gcall<entry::mem_free>(ctx, data));
    u32 n = entry::snd_retired_count.get();
    if (n >= RETIRED_MAX) {
        // The thread has not run for a long while: the oldest block goes now.
        gcall<entry::mem_free>(ctx, get(retired_at(0), retired::data));
        for (u32 i = 1; i < n; ++i) {
            set(retired_at(i - 1), retired::data, get(retired_at(i), retired::data));
            set(retired_at(i - 1), retired::pass, get(retired_at(i), retired::pass));
        }
        n = RETIRED_MAX - 1;
    }
    set(retired_at(n), retired::data, data);
    set(retired_at(n), retired::pass, entry::snd_pass_count.get());
    entry::snd_retired_count.set(n + 1);
}
u32 bank_load(CpuContext& ctx, u32 file, u32 size, u32 id) {
    if (size <= HEADER_BYTES || id >= SAMPLES) return 0;
    const u32 bytes = size - HEADER_BYTES;
    const u32 data = alloc_aligned(ctx, bytes);
    if (data == 0) return 0;
    GuestFrame header(ctx, HEADER_BYTES);
    if (gcall<entry::file_read>(ctx, file, header.at(0), HEADER_BYTES, 0u) == 0 ||
        gcall<entry::file_read>(ctx, file, data, bytes, 0u) == 0) {
        gcall<entry::mem_free>(ctx, data);
        return 0;
    }
    const u32 e = sample_at(id);
    set(e, sample::kind, (i32)KIND_RESIDENT);
    set(e, sample::data, data);
    set(e, sample::size_owned, bytes << 1 | 1u);
    set(e, sample::base_pitch, u32_to_f32(big_endian(header.at(HEADER_RATE))) * entry::snd_file_pitch.get());
    gsyscall<sys::sceKernelDcacheWritebackInvalidateAll>(ctx);
    return 1;
}

// The first call makes the block and registers the records; later calls only read the data.
u32 level_bank_load(CpuContext& ctx, u32 file, u32 data_size, u32 count) {
    const bool first = entry::snd_bank_first_load.get() != 0;
    if (first) {
        entry::snd_bank_first_load.set(0);
        const u32 bytes = std::max(data_size, BANK_MIN_BLOCK);
        entry::snd_bank_block.set(alloc_aligned(ctx, bytes));
        entry::snd_bank_size.set(bytes);
    }
    const u32 block = entry::snd_bank_block.get();
    if (block == 0) {
        entry::snd_bank_size.set(0);
        return 0;
    }
    if (data_size > entry::snd_bank_size.get()) return 0;
    if (data_size != 0 && gcall<entry::file_read>(ctx, file, block, data_size, 0u) == 0) return 0;
    if (first && count != 0) {
        GuestFrame frame(ctx, RECORD_BYTES);
        const u32 rec = frame.at(0);
        u64 offset = 0;
        for (u32 i = 0; i < count; ++i) {
            if (gcall<entry::file_read>(ctx, file, rec, RECORD_BYTES, 0u) == 0) return 0;
            const u32 bytes = get(rec, bank_record::size);
            if (offset + bytes > data_size) return 0;
            const u32 id = gcall<entry::sound_slot_register>(ctx, get(rec, bank_record::key), 0u);
            if ((i32)id >= 0 && id < SAMPLES) {
                const u32 e = sample_at(id);
                set(e, sample::kind, (i32)KIND_RESIDENT);
                set(e, sample::data, block + (u32)offset);
                set(e, sample::size_owned, bytes << 1);
                set(e, sample::base_pitch, u32_to_f32(get(rec, bank_record::rate)) * entry::snd_bank_pitch.get());
            }
            offset += ((u64)bytes + DATA_ALIGN - 1) & ~(u64)(DATA_ALIGN - 1);
        }
    }
    gsyscall<sys::sceKernelDcacheWritebackInvalidateAll>(ctx);
    return 1;
}
}  // namespace

namespace snd {
void retired_data_free(CpuContext& ctx) {
    const u32 now = entry::snd_pass_count.get();
    const u32 n = std::min(entry::snd_retired_count.get(), RETIRED_MAX);
    u32 kept = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 data = get(retired_at(i), retired::data), pass = get(retired_at(i), retired::pass);
        if (now - pass >= RETIRE_PASSES) {
            gcall<entry::mem_free>(ctx, data);
        } else {
            set(retired_at(kept), retired::data, data);
            set(retired_at(kept), retired::pass, pass);
            ++kept;
        }
    }
    entry::snd_retired_count.set(kept);
}
}  // namespace snd

// a0 open file, a1 file size, a2 sample id: loads one ADPCM sample file as a resident sample.
// The size comes from a resource file: one below the header's 48 bytes, an id outside the table,
// a failed allocation or a failed read give 0 and leave the entry as it was.
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_bank_load) {
    const u32 file = ctx.a0(), size = ctx.a1(), id = ctx.a2();
    u32 r = 0;
    {
        BankScope scope(ctx);
        r = bank_load(ctx, file, size, id);
    }
    ctx.v0() = r;
}

// a0 sample id.
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_bank_unload) {
    const u32 id = ctx.a0();
    if (sample_kind(id) == KIND_RESIDENT) {
        BankScope scope(ctx);
        gcall<entry::snd_voice_stop_sample>(ctx, id);
        const u32 e = sample_at(id);
        if (get(e, sample::size_owned) & 1u) retire(ctx, get(e, sample::data));
        for (u32 k = 0; k < sample::size; k += 4) wr32(e + k, 0);
    }
    ctx.v0() = 1;
}

// a0 open file, a1 data size, a2 record count: the level's resident bank. The first call makes
// the block and registers the records; later calls only read the data into the block again.
// Sizes and the count come from the level file: the data must fit the block, every record's
// data must lie inside the data. Past the table's entries the registry gives no id, so only the
// first records of a longer bank are taken; the rest are read and passed over.
GUEST_FUNCTION(sound_stream_register, 0x089514D4) {
    ctx.v0() = level_bank_load(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}

// a0 file name: becomes the current stream file name in the first free of the two buffers;
// with both taken there is no current name.
GUEST_FUNCTION(sound_bank_file_register, 0x0895350C) {
    const u32 name = ctx.a0();
    entry::snd_stream_name_current.set(0);
    for (u32 b = 0; b < 2; ++b) {
        const u32 buf = entry::snd_stream_name_buffers + NAME_BUFFER_BYTES * b;
        if (rd8(buf) != 0) continue;
        gcall<entry::text_printf>(ctx, buf, entry::snd_name_format, NAME_BUFFER_BYTES, 1u, name);
        entry::snd_stream_name_current.set(buf);
        return;
    }
}

// a0 key, a1 offset, a2 length, a3 name hash: registers a section of the current stream file.
GUEST_FUNCTION(sound_bank_entry_add, 0x08953580) {
    const u32 key = ctx.a0(), offset = ctx.a1(), length = ctx.a2(), name = ctx.a3();
    const u32 id = gcall<entry::sound_slot_register>(ctx, key, name);
    if ((i32)id < 0 || id >= SAMPLES) return;
    const u32 e = sample_at(id);
    set(e, sample::kind, (i32)KIND_STREAMED);
    set(e, sample::data, entry::snd_stream_name_current.get());
    set(e, sample::size_owned, offset);
    set(e, sample::length, (i32)length);
}

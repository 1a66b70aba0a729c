// The reader every "RSCF" kind handler of this directory uses for its kind data.
#pragma once
#include <algorithm>
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/resources/resources.h"
#include "game/toolkit/toolkit.h"

namespace mch {  // the chunk header the dispatcher hands over
constexpr Field<i32, 8> version;
constexpr Field<u32, 12> flags;
constexpr Field<u32, 20> kind;
constexpr Field<u32, 24> data_size;
}  // namespace mch

// Reads one kind's data from the file handle and keeps track of how much of it is left: the
// header's data size, and never more than the open chunk still holds.
class KindData {
public:
    KindData(CpuContext& ctx, u32 header, u32 handle)
        : ctx_(ctx), h_(handle), frame_(ctx, 16), scratch_(frame_.base()), start_(pos()) {
        budget_ = get(header, mch::data_size);
        if (entry::loader_chunk_open.get() != 0 && entry::loader_chunk_handle.get() == handle)
            budget_ = std::min(budget_, chunk_bytes_left(ctx, handle));
    }
    u32 handle() const { return h_; }
    u32 consumed() { return pos() - start_; }
    u32 left() {
        const u32 used = consumed();
        return budget_ > used ? budget_ - used : 0u;
    }
    u32 word() {
        wr32(scratch_, 0);
        gcall<entry::file_read>(ctx_, h_, scratch_, 4u);
        return rd32(scratch_);
    }
    void into(u32 dst, u32 n) {
        if (n != 0) gcall<entry::file_read>(ctx_, h_, dst, n);
    }
    // Skips n bytes, but never past the end of the kind data.
    void skip(u64 n) {
        const u32 k = (u32)std::min<u64>(n, left());
        if (k != 0) gcall<entry::file_skip>(ctx_, h_, k);
    }
    void skip_rest() { skip(left()); }
    bool fits(u64 bytes) { return bytes <= left(); }

private:
    u32 pos() { return gcall<entry::file_position>(ctx_, h_); }
    CpuContext& ctx_;
    u32 h_;
    GuestFrame frame_;
    u32 scratch_;
    u32 budget_ = 0;
    u32 start_;
};


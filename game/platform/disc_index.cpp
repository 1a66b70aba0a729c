// The disc index: a single walk over the disc's folders at start-up records each file as
// {path hash, path copy, start sector, byte size}, ordered by hash. The device layer
// opens indexed files by sector path and answers existence and size questions from it. Also the
// lookup2 string hash the index uses, and loading/unloading of code modules from the disc.
#include "game/engine/entries.h"
#include "game/libc/libc.h"
#include "game/platform/platform.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"
#include <algorithm>

namespace {
// The top four bits of the mode word give the kind of entry and the bits below them are other
// flags, so the word is masked before the compare: 0x11FF gives 0x1000, a folder, while 0x21FF
// gives 0x2000, which is counted as a file.
constexpr u32 MODE_DIR_MASK = 0xF000;
constexpr u32 MODE_DIR = 0x1000;

bool is_dir(u32 dirent) { return (rd32(dirent) & MODE_DIR_MASK) == MODE_DIR; }

// Joins folder and entry name with one of the image's formats, never beyond the buffer.
void join_path(CpuContext& ctx, u32 buf, u32 fmt, u32 dir, u32 dirent) {
    gcall<entry::libc_snprintf>(ctx, buf, DEVICE_PATH_MAX, fmt, dir, dirent + DIRENT_NAME);
}

// Filling and lookup both hash through this one image slot. If one of them used another routine,
// stored hashes would no longer match and lookups would miss.
u32 hash_of(CpuContext& ctx, u32 path) { return gcall_addr(ctx, entry::disc_index_hash_slot.get(), path); }

// Counts duplicates too, so the result is an upper limit for what fill_files writes. Each level
// keeps its folder open and holds its own guest frame while it walks the subfolders, and the depth
// limit bounds both.
u32 count_files(CpuContext& ctx, u32 dir, bool recurse, u32 depth) {
    const u32 dfd = gsyscall<sys::sceIoDopen>(ctx, dir);
    // A folder that cannot be opened counts as empty, and the walk goes on with its siblings.
    if ((i32)dfd < 0) return 0;
    GuestFrame frame(ctx, DIRENT_SIZE + DEVICE_PATH_MAX);
    const u32 ent = frame.at(0), sub = frame.at(DIRENT_SIZE);
    u32 n = 0;
    // Zero means the folder is finished and a negative value is an error. Both end the loop, so an
    // error halfway keeps the files counted so far.
    while ((i32)gsyscall<sys::sceIoDread>(ctx, dfd, ent) > 0) {
        if (!is_dir(ent)) {
            ++n;
        } else if (recurse && depth < DISC_WALK_MAX_DEPTH) {
            // The joined path goes to a buffer of its own, because `dir` is still the prefix for
            // the entries that follow.
            join_path(ctx, sub, entry::disc_fmt_subdir, dir, ent);
            n += count_files(ctx, sub, recurse, depth + 1);
        }
    }
    gsyscall<sys::sceIoDclose>(ctx, dfd);
    return n;
}

// Writes entries from `next` on, never at or past `end` (the count made before); returns the
// next free entry.
u32 fill_files(CpuContext& ctx, u32 dir, u32 next, u32 end, bool recurse, u32 depth) {
    const u32 dfd = gsyscall<sys::sceIoDopen>(ctx, dir);
    // An unchanged `next` lets the caller carry on at the same free entry.
    if ((i32)dfd < 0) return next;
    GuestFrame frame(ctx, DIRENT_SIZE + DEVICE_PATH_MAX);
    const u32 ent = frame.at(0), path = frame.at(DIRENT_SIZE);
    while ((i32)gsyscall<sys::sceIoDread>(ctx, dfd, ent) > 0) {
        if (is_dir(ent)) {
            // The same limits as in count_files: a walk that went deeper here would meet files for
            // which no entry was reserved.
            if (recurse && depth < DISC_WALK_MAX_DEPTH) {
                join_path(ctx, path, entry::disc_fmt_subdir, dir, ent);
                next = fill_files(ctx, path, next, end, recurse, depth + 1);
            }
            continue;
        }
        join_path(ctx, path, entry::disc_fmt_file, dir, ent);
        const u32 h = hash_of(ctx, path);
        // Searches the whole current index, including entries written earlier in this walk.
        const u32 same = gcall<entry::disc_index_find_hash>(ctx, h);
        if (same != 0) {
            // The same path again is skipped without moving `next`, so duplicates leave no gap;
            // the unused entries remain at the end.
            if (libc::strcmp(get(same, disc_entry::path), path) == 0) continue;
            // Two different paths with one hash are only reported. Both get an entry, and
            // disc_index_find tells them apart by comparing the paths.
            gsyscall<sys::sceKernelPrintf>(ctx, entry::disc_fmt_collision, get(same, disc_entry::path), path);
        }
        // The tree changed between the count and the fill: stop at the entries counted.
        if (next >= end) continue;
        set(next, disc_entry::hash, h);
        set(next, disc_entry::sector, rd32(ent + IOSTAT_FIRST_PRIVATE));
        set(next, disc_entry::size, rd32(ent + IOSTAT_SIZE_LOW));
        // One byte more than the length, for the NUL. If the allocation fails the entry is stored
        // with path 0, which disc_index_find passes over.
        const u32 copy = gcall_addr(ctx, entry::disc_index_alloc_slot.get(), libc::strlen(path) + 1);
        if (copy != 0) libc::strcpy(copy, path);
        set(next, disc_entry::path, copy);
        next += disc_entry::bytes;
    }
    gsyscall<sys::sceIoDclose>(ctx, dfd);
    return next;
}

// No index or a negative count reads as 0, so callers can use the result directly as an unsigned
// bound.
u32 current_count() {
    const u32 hdr = entry::disc_index_current.get();
    return hdr == 0 ? 0 : (u32)std::max<i32>(0, get(hdr, disc_header::count));
}
}  // namespace

// a0 root, a1 existing header or 0, a2 recurse.
GUEST_ENTRY_RULE(disc_index_build, call device_init 4, call device_init -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(disc_index_build) {
    const u32 root = ctx.a0();
    const bool recurse = ctx.a2() != 0;
    u32 hdr = ctx.a1();
    // With a header passed in, its entry array and count are used as they are, with no allocation
    // or clearing. Only a new header is sized by counting the tree first.
    if (hdr == 0) {
        hdr = gcall_addr(ctx, entry::disc_index_alloc_slot.get(), disc_header::size);
        if (hdr == 0) return void(ctx.v0() = 0);
        const u32 count = gcall<entry::disc_index_count>(ctx, root, recurse ? 1u : 0u);
        set(hdr, disc_header::count, (i32)count);
        // One entry more than the files: 3 files give 4 entries, and the last stays zero because
        // disc_index_find may probe index 3.
        const u32 bytes = (count + 1) * disc_entry::bytes;
        const u32 entries = gcall_addr(ctx, entry::disc_index_alloc_slot.get(), bytes);
        if (entries == 0) {
            // Both failure returns come before the current index is set, so a failed build leaves
            // the previous one in place.
            gcall_addr(ctx, entry::disc_index_free_slot.get(), hdr);
            return void(ctx.v0() = 0);
        }
        // The duplicate search runs over all counted entries while they are still being filled,
        // and some may never be filled. They must read as hash 0 and path 0, not as old heap
        // contents.
        libc::memset(entries, 0, bytes);
        set(hdr, disc_header::entries, entries);
    }
    // Must come before the fill, which takes its end address from the current index and looks for
    // duplicates in it.
    entry::disc_index_current.set(hdr);
    const u32 entries = get(hdr, disc_header::entries);
    gcall<entry::disc_index_fill>(ctx, root, entries, recurse ? 1u : 0u);
    // Sorting comes last, since the binary search relies on the order. Entries that were never
    // filled have hash 0 and move to the front.
    gcall_addr(ctx, entry::disc_index_sort_slot.get(), hdr);
    ctx.v0() = hdr;
}

GUEST_ENTRY_RULE(disc_index_count, call disc_index_build 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(disc_index_count) { ctx.v0() = count_files(ctx, ctx.a0(), ctx.a1() != 0, 0); }

// The guest form has no end: it writes at most as many entries as the current index holds.
GUEST_ENTRY_RULE(disc_index_fill, call disc_index_build -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(disc_index_fill) {
    const u32 dir = ctx.a0(), next = ctx.a1();
    const u32 hdr = entry::disc_index_current.get();
    // With 3 counted files the end is three entries past the start, so the spare zero entry is
    // never written. Without a current index the end equals `next` and nothing is stored.
    const u32 end = hdr == 0 ? next : get(hdr, disc_header::entries) + current_count() * disc_entry::bytes;
    ctx.v0() = fill_files(ctx, dir, next, end, ctx.a2() != 0, 0);
}

// The image's sort and name-hash words hold these two routines.
GUEST_IMAGE_SLOT(disc_index_sort_slot, 0x00, disc_index_sort)
GUEST_IMAGE_SLOT(disc_index_hash_slot, 0x00, hash_string)

GUEST_FUNCTION_ENTRY_UNKNOWN(disc_index_sort) {
    // Exchange sort in place: after each pass of `i`, entry `i` holds the smallest hash of those
    // left. The spare entry after the last takes no part.
    const u32 hdr = ctx.a0();
    const u32 count = (u32)std::max<i32>(0, get(hdr, disc_header::count));
    const u32 base = get(hdr, disc_header::entries);
    // Written as `i + 1 < count` because `count - 1` would wrap to 0xFFFFFFFF for an empty index.
    for (u32 i = 0; i + 1 < count; ++i)
        for (u32 j = i + 1; j < count; ++j) {
            const u32 a = base + i * disc_entry::bytes, b = base + j * disc_entry::bytes;
            if (get(b, disc_entry::hash) < get(a, disc_entry::hash))
                for (u32 k = 0; k < disc_entry::bytes; k += 4) {
                    // Swaps whole entries word by word, so path, sector and size travel with their
                    // hash.
                    const u32 t = rd32(a + k);
                    wr32(a + k, rd32(b + k));
                    wr32(b + k, t);
                }
        }
}

// Binary search over [0, count] (the zero entry after the last may be probed), with signed
// bounds so that an empty range ends the search instead of wrapping.
GUEST_ENTRY_RULE(disc_index_find, call disc_index_lbn_path 1, call disc_index_lbn_path -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(disc_index_find) {
    const u32 path = ctx.a0();
    ctx.v0() = 0;
    const u32 hdr = entry::disc_index_current.get();
    if (hdr == 0 || get(hdr, disc_header::entries) == 0) return;
    const u32 base = get(hdr, disc_header::entries);
    const u32 h = hash_of(ctx, path);
    i32 lo = 0, hi = (i32)current_count();
    // `mid` rounds down, so it reaches the zero entry at `count` only once `lo` is there too and
    // all real entries are ruled out. With 3 entries and a hash above them all, the probes are 1,
    // 2, 3; then `lo` is 4 and the loop ends.
    while (hi >= lo) {
        const i32 mid = (lo + hi) >> 1;
        const u32 e = base + (u32)mid * disc_entry::bytes;
        const u32 eh = get(e, disc_entry::hash);
        if (eh == h) {
            // Paths that share a hash sit next to each other: look through that whole run, so
            // that every one of them is found and not only the first the search meets.
            auto same = [&](i32 i) {
                // Entries without a path, unfilled ones and the spare one among them, never match,
                // even when the wanted hash is 0.
                const u32 x = base + (u32)i * disc_entry::bytes;
                return get(x, disc_entry::path) != 0 && libc::strcmp(path, get(x, disc_entry::path)) == 0;
            };
            const i32 last = (i32)current_count();
            for (i32 i = mid; i >= 0 && get(base + (u32)i * disc_entry::bytes, disc_entry::hash) == h; --i)
                if (same(i)) return void(ctx.v0() = base + (u32)i * disc_entry::bytes);
            for (i32 i = mid + 1; i <= last && get(base + (u32)i * disc_entry::bytes, disc_entry::hash) == h; ++i)
                if (same(i)) return void(ctx.v0() = base + (u32)i * disc_entry::bytes);
            // The run of equal hashes is exhausted, and in a sorted table the hash can occur
            // nowhere else.
            break;
        }
        if (h < eh)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // The hash routine returns its value in v0 as well, so a miss has to clear it again.
    ctx.v0() = 0;
}

// A linear search, because disc_index_build needs it while the entries are not yet sorted. It
// gives the first entry with the hash and leaves comparing the path to the caller.
GUEST_FUNCTION_ENTRY_UNKNOWN(disc_index_find_hash) {
    const u32 h = ctx.a0();
    ctx.v0() = 0;
    const u32 hdr = entry::disc_index_current.get();
    if (hdr == 0 || get(hdr, disc_header::entries) == 0) return;
    const u32 base = get(hdr, disc_header::entries), n = current_count();
    for (u32 i = 0; i < n; ++i)
        if (get(base + i * disc_entry::bytes, disc_entry::hash) == h) return void(ctx.v0() = base + i * disc_entry::bytes);
}

// Writes the sector path only on a hit, so `out` is untouched when the result is 0. The caller's
// buffer needs room for 96 bytes, NUL included.
GUEST_ENTRY_RULE(disc_index_lbn_path, call file_size_of 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(disc_index_lbn_path) {
    const u32 path = ctx.a0(), out = ctx.a1();
    const u32 e = gcall<entry::disc_index_find>(ctx, path);
    if (e != 0)
        gcall<entry::libc_snprintf>(ctx, out, 96u, entry::disc_fmt_lbn, get(e, disc_entry::sector), get(e, disc_entry::size));
    ctx.v0() = e;
}

// ---- Bob Jenkins' lookup2 ----------------------------------------------------------------------------
u32 hash_lookup2(u32 data, u32 length, u32 initval) {
    u32 a = 0x9E3779B9u, b = 0x9E3779B9u, c = initval;
    // The subtractions wrap on purpose. Order and shift counts must stay as they are to give
    // lookup2's values.
    auto mix = [&] {
        a -= b; a -= c; a ^= (c >> 13);
        b -= c; b -= a; b ^= (a << 8);
        c -= a; c -= b; c ^= (b >> 13);
        a -= b; a -= c; a ^= (c >> 12);
        b -= c; b -= a; b ^= (a << 16);
        c -= a; c -= b; c ^= (b >> 5);
        a -= b; a -= c; a ^= (c >> 3);
        b -= c; b -= a; b ^= (a << 10);
        c -= a; c -= b; c ^= (b >> 15);
    };
    auto byte = [&](u32 i) { return (u32)rd8(data + i); };
    // Builds the word from single bytes, lowest first, so the data needs no alignment: 01 02 03 04
    // gives 0x04030201.
    auto word = [&](u32 i) { return byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24; };
    u32 p = 0, left = length;
    while (left >= 12) {
        a += word(p);
        b += word(p + 4);
        c += word(p + 8);
        mix();
        p += 12;
        left -= 12;
    }
    // The length goes into the low byte of `c`, which is why the tail bytes for `c` below start at
    // shift 8.
    c += length;
    // Enters at the number of bytes left and falls through to 1. A 29-byte key leaves 5: byte 28
    // goes into `b`, bytes 27 down to 24 into `a`.
    switch (left) {
    case 11: c += byte(p + 10) << 24; [[fallthrough]];
    case 10: c += byte(p + 9) << 16; [[fallthrough]];
    case 9: c += byte(p + 8) << 8; [[fallthrough]];
    case 8: b += byte(p + 7) << 24; [[fallthrough]];
    case 7: b += byte(p + 6) << 16; [[fallthrough]];
    case 6: b += byte(p + 5) << 8; [[fallthrough]];
    case 5: b += byte(p + 4); [[fallthrough]];
    case 4: a += byte(p + 3) << 24; [[fallthrough]];
    case 3: a += byte(p + 2) << 16; [[fallthrough]];
    case 2: a += byte(p + 1) << 8; [[fallthrough]];
    case 1: a += byte(p); break;
    default: break;
    }
    mix();
    return c;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(hash_lookup2) { ctx.v0() = hash_lookup2(ctx.a0(), ctx.a1(), ctx.a2()); }
// Hashes the bytes without the NUL, from a fixed start value. Nothing is folded, so a lookup must
// spell the path exactly as the walk joined it, letter case included.
GUEST_FUNCTION_ENTRY_UNKNOWN(hash_string) {
    const u32 s = ctx.a0();
    ctx.v0() = hash_lookup2(s, libc::strlen(s), 0x04C11DB7u);
}

// ---- Code modules -----------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(module_load_start) {
    const u32 id_out = ctx.a0(), name = ctx.a1(), option = ctx.a2();
    GuestFrame frame(ctx, DEVICE_PATH_MAX + 8);
    const u32 path = frame.at(0), status = frame.at(DEVICE_PATH_MAX);
    gcall<entry::text_printf>(ctx, path, entry::module_path_format, 255u, 1u, name);
    path_normalise(path, DEVICE_PATH_MAX);
    const u32 id = gcall<entry::device_load_module>(ctx, path, 0u, option);
    // Stored even when the load failed, so the caller's word then holds the negative error code.
    wr32(id_out, id);
    if ((i32)id < 0) return void(ctx.v0() = id);
    gsyscall<sys::sceKernelStartModule>(ctx, id, 0u, 0u, status, 0u);
}

// a0 points at the word module_load_start filled; it is not the id itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(module_stop_unload) {
    const u32 id = rd32(ctx.a0());
    GuestFrame frame(ctx, 8);
    const u32 r = gsyscall<sys::sceKernelStopModule>(ctx, id, 0u, 0u, frame.at(0), 0u);
    // A module that did not stop stays loaded, and the caller gets the error.
    if ((i32)r < 0) return void(ctx.v0() = r);
    gsyscall<sys::sceKernelUnloadModule>(ctx, id);
}

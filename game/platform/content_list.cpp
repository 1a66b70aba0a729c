// The content list: registers the game's content files with the game flow, from the list file
// on the disc when there is one, else by walking the content folder. Also the lookup of the
// configuration record's integer parameter that sizes the render code's scratch block.
#include <initializer_list>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameplay/entries.h"
#include "game/libc/libc.h"
#include "game/libcxx/entries.h"
#include "game/platform/platform.h"
#include "game/render/entries.h"

namespace {
constexpr u32 LINE_SIZE = 256;
constexpr u32 NAME_BUFFER_SIZE = 1024;
constexpr u32 JOINED_SIZE = 256;
constexpr u32 STAT_SIZE = 88;
constexpr u32 MODE_FILE = 0x2000;
constexpr u32 MODE_FOLDER = 0x1000;
// Folder levels the walk opens at most. Each level keeps its folder open and takes a large guest
// stack frame, and the device layer retries a failed folder open without end; so the walk
// stays well inside the guest stack and the file system's 16 open folders.
constexpr u32 WALK_MAX_LEVELS = 12;
constexpr Field<u32, 8> cfg_record_params;  // a configuration record's parameter table, 0 = none

// The game's counted string: {text, length, capacity}; texts come from operator new[].
namespace cstr {
constexpr Field<u32, 0> text;
constexpr Field<u32, 4> length;
constexpr Field<u32, 8> capacity;
constexpr u32 size = 12;
static_assert(fields_fit(size, text, length, capacity));
}  // namespace cstr

// Layout of one folder level's guest frame (the game gives each level 3568 bytes).
namespace scan_frame {
constexpr u32 device_path = 0;
constexpr u32 joined = device_path + NAME_BUFFER_SIZE;
constexpr u32 dirent = joined + JOINED_SIZE;
constexpr u32 stat = dirent + DIRENT_SIZE;
constexpr u32 names = stat + STAT_SIZE;
constexpr u32 size = 3568;
static_assert(names + NAME_BUFFER_SIZE <= size);
}  // namespace scan_frame

// A new text of `len` bytes copied from `src`, with its terminator, in the counted string `s`.
void cstr_assign(CpuContext& ctx, u32 s, u32 src, u32 len) {
    const u32 t = gcall<entry::cxx_operator_new_array>(ctx, len + 1u);
    libc::memcpy(t, src, len);
    wr8(t + len, 0);
    set(s, cstr::text, t);
    set(s, cstr::length, len);
    set(s, cstr::capacity, len + 1u);
}

void cstr_free(CpuContext& ctx, u32 s) {
    if (get(s, cstr::text) != 0) gcall<entry::cxx_operator_delete_array>(ctx, get(s, cstr::text));
    set(s, cstr::text, 0u);
    set(s, cstr::length, 0u);
    set(s, cstr::capacity, 0u);
}

u32 bounded_len(u32 s, u32 cap) {
    u32 n = 0;
    while (n < cap && rd8(s + n) != 0) ++n;
    return n;
}

// A listed path must stay inside the disc's tree: no device prefix, no leading separator and no
// ".." step.
bool listed_path_is_safe(u32 p, u32 len) {
    if (len == 0) return false;
    const u8 first = rd8(p);
    if (first == '/' || first == '\\') return false;
    u32 start = 0;
    for (u32 i = 0; i <= len; ++i) {
        const u8 c = i < len ? rd8(p + i) : '/';
        if (c == ':') return false;
        if (c == '/' || c == '\\') {
            if (i - start == 2 && rd8(p + start) == '.' && rd8(p + start + 1) == '.') return false;
            start = i + 1;
        }
    }
    return true;
}

// One content line: the path after the prefix is split, its file name rebuilt as base name,
// separator text and extension, and the file registered under the kind of its folder.
void register_listed(CpuContext& ctx, u32 path, u32 len) {
    GuestFrame frame(ctx, 5 * cstr::size + NAME_BUFFER_SIZE);
    const u32 whole = frame.at(0), folder = frame.at(12), base = frame.at(24), ext = frame.at(36), file = frame.at(48);
    const u32 names = frame.at(5 * cstr::size);
    libc::memset(whole, 0, 5 * cstr::size);
    cstr_assign(ctx, whole, path, len);
    gcall<entry::path_split>(ctx, whole, folder, base, ext);

    const u32 sep = entry::content_name_separator;
    const u32 base_len = get(base, cstr::text) ? bounded_len(get(base, cstr::text), LINE_SIZE) : 0u;
    const u32 sep_len = bounded_len(sep, LINE_SIZE);
    const u32 ext_len = get(ext, cstr::text) ? bounded_len(get(ext, cstr::text), LINE_SIZE) : 0u;
    const u32 name = gcall<entry::cxx_operator_new_array>(ctx, base_len + sep_len + ext_len + 1u);
    libc::memcpy(name, get(base, cstr::text), base_len);
    libc::memcpy(name + base_len, sep, sep_len);
    libc::memcpy(name + base_len + sep_len, get(ext, cstr::text), ext_len);
    wr8(name + base_len + sep_len + ext_len, 0);
    set(file, cstr::text, name);
    set(file, cstr::length, base_len + sep_len + ext_len);
    set(file, cstr::capacity, base_len + sep_len + ext_len + 1u);

    const u32 folder_text = get(folder, cstr::text);
    const u32 kind = gcall<entry::content_path_kind>(ctx, folder_text, names, NAME_BUFFER_SIZE);
    gcall<entry::content_file_register>(ctx, folder_text, names, name, kind);
    for (u32 s : {whole, folder, base, ext, file}) cstr_free(ctx, s);
}

void scan_folder(CpuContext& ctx, u32 folder, u32 depth) {
    GuestFrame frame(ctx, scan_frame::size);
    const u32 device_path = frame.at(scan_frame::device_path), joined = frame.at(scan_frame::joined);
    const u32 dirent = frame.at(scan_frame::dirent), stat = frame.at(scan_frame::stat);
    const u32 names = frame.at(scan_frame::names);
    gcall<entry::path_build>(ctx, folder, NAME_BUFFER_SIZE, device_path, 0u);
    const u32 dir = gcall<entry::device_dopen>(ctx, device_path, 1u);
    const u32 kind = gcall<entry::content_path_kind>(ctx, folder, names, NAME_BUFFER_SIZE);
    while ((i32)gcall<entry::device_dread>(ctx, dir, dirent, 1u) > 0) {
        const u32 name = dirent + DIRENT_NAME;
        // Also passes over "." and "..".
        if (bounded_len(name, 3) < 3) continue;
        gcall<entry::text_printf>(ctx, joined, entry::content_join_format, JOINED_SIZE, 1u, folder, name);
        gcall<entry::path_build>(ctx, joined, JOINED_SIZE, device_path, 0u);
        wr32(stat, 0);
        gcall<entry::device_getstat>(ctx, device_path, stat);
        const u32 mode = rd32(stat);
        if ((mode & MODE_FILE) && gcall<entry::str_has_suffix>(ctx, name, entry::content_suffix, 1u) != 0) {
            gcall<entry::content_file_register>(ctx, folder, names, name, kind);
        } else if (mode & MODE_FOLDER) {
            // A deeper tree (a folder loop or a hostile disc tree) is not followed further.
            if (depth + 1 < WALK_MAX_LEVELS) scan_folder(ctx, joined, depth + 1);
        }
    }
    gcall<entry::device_dclose>(ctx, dir);
}
}  // namespace

GUEST_STATIC_INIT(content_statics) {
    if (construct) service_colours_make(entry::colours_content, entry::colour_scale_content.get());
}

// a0 = folder path. Registers every file below it whose name ends in the content suffix.
GUEST_FUNCTION(content_dir_scan, 0x08B5AEA8) { scan_folder(ctx, ctx.a0(), 0); }

GUEST_FUNCTION(content_list_load, 0x08B5B03C) {
    const u32 list_name = entry::content_list_name_word.get();
    u32 file = (u32)-1;
    if (gcall<entry::path_build_and_test>(ctx, list_name) != 0) file = gcall<entry::file_open>(ctx, list_name);
    if (file == (u32)-1) {
        gcall<entry::content_dir_scan>(ctx, entry::content_folder);
        return;
    }
    GuestFrame frame(ctx, LINE_SIZE);
    const u32 line = frame.at(0);
    libc::memset(line, 0, LINE_SIZE);
    const u32 prefix = entry::content_prefix_word.get();
    // An empty line ends the list as the end of the file does.
    while (gcall<entry::file_read_line>(ctx, file, line, LINE_SIZE) != 0) {
        if (gcall<entry::str_has_prefix>(ctx, line, prefix, 1u) == 0) continue;
        const u32 line_len = bounded_len(line, LINE_SIZE - 1);
        const u32 skip = bounded_len(prefix, line_len);
        const u32 path = line + skip, len = line_len - skip;
        if (listed_path_is_safe(path, len)) register_listed(ctx, path, len);
    }
    gcall<entry::file_close>(ctx, file);
}

// Arguments: the record or 0, a mode word and a flag byte. Result: the integer parameter.
GUEST_FUNCTION(cfg_record_int_param, 0x08B5B3C4) {
    const u32 record = ctx.a0(), mode = ctx.a1();
    const bool flag = (ctx.a2() & 0xFFu) != 0;
    const u32 fallback = entry::flow_mode.get() == 2 ? 0u : entry::cfg_param_default.get();
    const u32 table = record != 0 ? get(record, cfg_record_params) : 0u;

    if (table == 0) return void(ctx.v0() = fallback);
    const u32 hash = flag ? 0x25D2A058u : mode != 0 ? 0x44E2904Au : 0xFF0822A6u;
    ctx.v0() = gcall<entry::param_get_int>(ctx, table, hash, fallback);
}

// How the game runs the system's utility dialogs (save data, on-screen keyboard, messages,
// network set-up). Each kind has a start routine that fills in the parameter block and opens the
// dialog; from then on sysdlg_update runs every frame for as long as the dialog is open. Per
// frame it passes the update on, closes the dialog once the system reports it finished, verifies
// and copies data that was loaded (a save file holds an MD5 digest of its payload, then the
// payload), and can open a second dialog right after: an error message, or the delete dialog when
// saving to a list failed.
//
// Several steps pick their continuation from a jump table in the image's data, indexed by the
// dialog kind or status. The known continuations are the labelled cases of the *_case regions
// below; any other table word is followed wherever it leads.
#include <algorithm>
#include <cstring>
#include "game/toolkit/case_table.h"
#include "game/toolkit/toolkit.h"
#include "game/platform/platform.h"
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/sdk/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {

// Keeps at most one system dialog open at a time, tracked by sysdlg_kind, where 0 means none. A
// start routine clears and fills a parameter block and hands it to sysdlg_start, which records the
// kind only if the system accepted the dialog. sysdlg_update then polls the status and lets a step
// update, finish or complete the dialog. Finish handlers leave their verdict in sysdlg_outcome and
// an optional code in sysdlg_followup; complete later turns these into sysdlg_result. Starting,
// polling, updating and finishing make their system calls under one recursive lock.
constexpr u32 KIND_MAX = 13;
constexpr u32 KIND_OSK = 1;
constexpr u32 KIND_AUTOSAVE = 3;
constexpr u32 KIND_DELETE_ALL = 4;
constexpr u32 KIND_LIST_LOAD = 5;
constexpr u32 KIND_LIST_SAVE = 6;
constexpr u32 KIND_ERROR_MESSAGE = 12;

// The RESULT_ and OUTCOME_ values end up in the same word, sysdlg_result: 1 while a dialog runs, 2
// to 5 for how it ended. The value 4 has two uses there, a refused request and a dialog that ended
// with an error message or follow-up, so a reader must know from the context which one it got.
constexpr u32 RESULT_STARTED = 1;
constexpr u32 RESULT_REFUSED = 4;
constexpr u32 OUTCOME_STARTED = 2;
constexpr u32 OUTCOME_FAILED = 3;
constexpr u32 OUTCOME_ERROR_SHOWN = 4;
constexpr u32 OUTCOME_CANCELLED = 5;
// As an unsigned number this is far above STATUS_MAX, so sysdlg_update takes its out-of-range path
// and reports 4 instead of using it as a table index. Negative system error codes read as u32 take
// the same path.
constexpr u32 STATUS_NONE = 0x80110001u;
constexpr u32 STATUS_MAX = 4;
constexpr u32 SUSPEND_DIALOG = 1;

constexpr u32 ERR_LOAD_NO_FILE = 0x80110307u;
constexpr u32 ERR_LOAD_BROKEN = 0x80110306u;
constexpr u32 ERR_LOAD_OTHER = 0x80110341u;
constexpr u32 ERR_SAVE_NO_SPACE = 0x80110383u;
constexpr u32 ERR_DELETE_NONE = 0x801103C1u;
// This result alone does not say how the dialog ended. The finish handlers also read
// sd::abort_status: 0 there counts as success, anything else as cancelled by the user.
constexpr u32 SAVE_STATUS_ABORTABLE = 2;

constexpr u32 DIGEST_BYTES = 16;
constexpr u32 SAVE_NAME_BYTES = 20;
constexpr u32 NAME13 = 13;
constexpr u32 SAVE_BLOCK_SIZE = 1536;
constexpr u32 OSK_BLOCK_SIZE = 64;
constexpr u32 OSK_DATA_SIZE = 52;
constexpr u32 MSG_BLOCK_SIZE = 708;
constexpr u32 NEW_TITLE_BYTES = 128;
constexpr u32 NICKNAME_UNITS = 128;   // 256 bytes of UTF-16
constexpr u32 NICKNAME_UTF8 = 128;
constexpr u32 PARENTAL_LEVEL = 5;
constexpr u32 SAVE_FOCUS_LATEST = 3;
constexpr u32 SAVE_NAME_LIST_MAX = 64;  // the runtime walks at most this many names
// Whole-file loads are icons and pictures; a size beyond this is not one of them.
constexpr i64 FILE_LOAD_MAX = 16 * 1024 * 1024;

// Dialog header (common to every block).
namespace hdr {
constexpr Field<u32, 0> size;
constexpr Field<u32, 4> language;
constexpr Field<u32, 8> buttons;
constexpr Field<u32, 12> prio_graphics;
constexpr Field<u32, 16> prio_access;
constexpr Field<u32, 20> prio_font;
constexpr Field<u32, 24> prio_sound;
constexpr Field<u32, 28> result;
constexpr u32 bytes = 48;
static_assert(fields_fit(bytes, size, language, buttons, prio_graphics, prio_access, prio_font, prio_sound, result));
}  // namespace hdr

// Save-data block.
namespace sd {
constexpr Field<u32, 48> mode;
constexpr Field<u32, 56> overwrite;
// The plain u32 names here are offsets of arrays or records stored inside the block, to be added
// to the block address. The Field names are single values read and written with get and set.
constexpr u32 GAME_NAME = 60;
constexpr u32 SAVE_NAME = 76;
constexpr Field<u32, 96> name_list;
constexpr u32 FILE_NAME = 100;
constexpr Field<u32, 116> buffer;
constexpr Field<u32, 120> buffer_size;
constexpr Field<u32, 124> data_size;
constexpr u32 TITLE = 128;
constexpr u32 SAVE_TITLE = 256;
constexpr u32 DETAIL = 384;
constexpr u32 TEXT_BYTES = 128;
// The texts lie back to back, so a conversion that ignored its limit would run into the next
// field: 128 + 128 = 256 is SAVE_TITLE, 256 + 128 = 384 is DETAIL, and 384 + 1024 = 1408 is
// parental.
constexpr u32 DETAIL_BYTES = 1024;
constexpr Field<u8, 1408> parental;
constexpr u32 ICON = 1412;
constexpr u32 PICTURE = 1444;
constexpr Field<u32, 1476> new_save;
constexpr Field<u32, 1480> focus;
constexpr Field<u32, 1484> abort_status;
constexpr u32 KEY = 1500;
constexpr Field<u32, 1516> secure_version;
static_assert(fields_fit(SAVE_BLOCK_SIZE, mode, overwrite, name_list, buffer, buffer_size, data_size, parental,
                         new_save, focus, abort_status, secure_version));
}  // namespace sd

// Keyboard data record.
namespace osk {
constexpr Field<u32, 16> input_type;
constexpr Field<u32, 20> lines;
constexpr Field<u32, 28> description;
constexpr Field<u32, 32> initial;
constexpr Field<u32, 36> out_length;
constexpr Field<u32, 40> out_text;
constexpr Field<u32, 48> data_count;   // in the block
constexpr Field<u32, 52> data;         // in the block
static_assert(fields_fit(OSK_DATA_SIZE, input_type, lines, description, initial, out_length, out_text));
// data_count and data are offsets in the 64-byte dialog block, the other fields are offsets in the
// 52-byte data record. They are checked against their own sizes, because data at offset 52 would
// not fit the record.
static_assert(fields_fit(OSK_BLOCK_SIZE, data_count, data));
}  // namespace osk

namespace msg {
constexpr Field<u32, 52> mode;
constexpr Field<u32, 56> error;
static_assert(fields_fit(MSG_BLOCK_SIZE, mode, error));
}  // namespace msg

// A file-data record {buffer, buffer size, data size, reserved}.
namespace filerec {
constexpr Field<u32, 0> buffer;
constexpr Field<u32, 4> buffer_size;
constexpr Field<u32, 8> data_size;
constexpr Field<u32, 12> reserved;
constexpr u32 size = 16;
static_assert(fields_fit(size, buffer, buffer_size, data_size, reserved));
}  // namespace filerec

constexpr u32 NETCONF_RESULT = 28;  // the network block's result word

// Copies n guest bytes, both ranges clipped to guest memory.
void guest_copy(u32 dst, u32 src, u32 n) {
    // A range that leaves guest memory shortens the copy without any report, and the shorter of
    // the two ranges decides. memmove is used, so source and destination may overlap.
    n = std::min(guest_clip_len(dst, n), guest_clip_len(src, n));
    std::memmove(gptr_first(dst), gptr_first(src), n);
}

void lock(CpuContext& ctx) { recursive_lock(ctx, entry::sysdlg_lock); }
void unlock(CpuContext& ctx) { recursive_unlock(ctx, entry::sysdlg_lock); }

u32 kind() { return entry::sysdlg_kind.get(); }
void outcome(u32 v) { entry::sysdlg_outcome.set(v); }

// Copies at most n bytes of a guest text, always ending it inside n bytes.
void copy_name(u32 dst, u32 src, u32 n) {
    // n has to be at least 1, because the terminator is written in any case. With n = 14, as for
    // the game and file names, up to 13 characters are copied and the zero lands at index 13 at
    // the latest.
    u32 i = 0;
    for (; i + 1 < n; ++i) {
        const u8 c = rd8(src + i);
        wr8(dst + i, c);
        if (c == 0) return;
    }
    wr8(dst + i, 0);
}

// UTF-16 text to UTF-8, never writing more than `cap` bytes (terminator included) and only
// whole characters.
void utf16_to_utf8(u32 src, u32 dst, u32 cap) {
    // A capacity of 0 leaves no room even for the terminator, so nothing is written at all.
    if (cap == 0) return;
    u32 o = 0;
    LoopBound bound("utf16_to_utf8", GUEST_MEM_SIZE / 2);
    for (u32 i = 0;; i += 2) {
        bound.step();
        u32 c = rd16(src + i);
        if (c == 0) break;
        // A high surrogate is joined with the unit after it only if that is a low surrogate. D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate stays as it
        // is and comes out as three bytes, and the unit after it is handled on its own.
        if (c >= 0xD800 && c < 0xDC00) {
            const u32 lo = rd16(src + i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        // The byte count follows from the size of the code point. 0x1F600 takes the last branch
        // and becomes F0 9F 98 80, while 0x20AC takes the three-byte branch and becomes E2 82 AC.
        u8 b[4];
        u32 n;
        if (c < 0x80) {
            b[0] = (u8)c;
            n = 1;
        } else if (c < 0x800) {
            b[0] = (u8)(0xC0 | (c >> 6));
            b[1] = (u8)(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            b[0] = (u8)(0xE0 | (c >> 12));
            b[1] = (u8)(0x80 | ((c >> 6) & 0x3F));
            b[2] = (u8)(0x80 | (c & 0x3F));
            n = 3;
        } else {
            b[0] = (u8)(0xF0 | (c >> 18));
            b[1] = (u8)(0x80 | ((c >> 12) & 0x3F));
            b[2] = (u8)(0x80 | ((c >> 6) & 0x3F));
            b[3] = (u8)(0x80 | (c & 0x3F));
            n = 4;
        }
        // The extra 1 keeps room for the terminator. With cap 4 and one byte already written, a
        // three-byte character needs 1 + 3 + 1 = 5, so the loop stops and the text ends after the
        // first byte instead of holding part of a character.
        if (o + n + 1 > cap) break;
        for (u32 k = 0; k < n; ++k) wr8(dst + o + k, b[k]);
        o += n;
    }
    wr8(dst + o, 0);
}

// UTF-8 text to UTF-16, at most `cap_units` units (terminator included).
void utf8_to_utf16(u32 src, u32 dst, u32 cap_units) {
    if (cap_units == 0) return;
    u32 o = 0, i = 0;
    LoopBound bound("utf8_to_utf16", GUEST_MEM_SIZE);
    for (;;) {
        bound.step();
        u32 c = rd8(src + i);
        if (c == 0) break;
        // The lead byte tells how many continuation bytes should follow. A stray continuation byte
        // (0x80 to 0xBF) has none and is passed on with its own value.
        u32 extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && c < 0xC0) extra = 0;
        c = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : extra == 1 ? (c & 0x1F) : c;
        ++i;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. A byte that is
        // not a continuation ends the sequence early and is not consumed, so it is decoded next as
        // a character of its own. This also keeps a cut-off sequence from stepping over the
        // terminating zero.
        for (u32 k = 0; k < extra; ++k) {
            const u8 t = rd8(src + i);
            if ((t & 0xC0) != 0x80) break;
            c = (c << 6) | (t & 0x3Fu);
            ++i;
        }
        // A code point from 0x10000 up needs two units, and the limit test counts both plus the
        // terminator, so a surrogate pair is never split. 0x1F600 - 0x10000 = 0xF600 gives D83D
        // for the upper ten bits and DE00 for the lower ten.
        const u32 n = c >= 0x10000 ? 2 : 1;
        if (o + n + 1 > cap_units) break;
        if (n == 2) {
            wr16(dst + 2 * o, (u16)(0xD800 + ((c - 0x10000) >> 10)));
            wr16(dst + 2 * o + 2, (u16)(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            wr16(dst + 2 * o, (u16)c);
        }
        o += n;
    }
    wr16(dst + 2 * o, 0);
}

// The hash starts behind the 16 digest bytes. That lets savedata_save_setup pass the buffer itself
// as the digest address: the result goes into the bytes that were not hashed, and
// savedata_finish_load can repeat the same calculation on the loaded data.
void md5_of_payload(CpuContext& ctx, u32 buffer, u32 payload, u32 digest) {
    gcall<entry::md5_buffer>(ctx, buffer + DIGEST_BYTES, guest_clip_len(buffer + DIGEST_BYTES, payload), digest);
}

// Records the free space as it is after the game's own use of the memory stick.
// ms_free_space_check compares with this value, so without the refresh the game's own save would
// look like a change made from outside.
void refresh_free_clusters(CpuContext& ctx) { entry::ms_free_clusters_last.set((i32)gcall<entry::ms_free_clusters>(ctx)); }

// Frees the buffer the block points to and clears the pointer, so a second call does nothing. It
// may only run for buffers allocated by savedata_load_setup; savedata_finish_save clears the
// pointer itself because a save buffer belongs to the caller.
void free_save_buffer(CpuContext& ctx) {
    const u32 block = entry::sysdlg_save_block;
    if (get(block, sd::buffer) != 0) gcall<entry::cxx_operator_delete>(ctx, get(block, sd::buffer));
    set(block, sd::buffer, 0);
}

// These kinds leave save_name_last alone when they succeed. The other load and save kinds store
// the name of the slot they used there, and savedata_autosave_start writes to that slot later.
bool kind_keeps_name(u32 k) { return k >= 7 && k <= 10; }

}  // namespace

// ---- Lifecycle ---------------------------------------------------------------------------------------
GUEST_STATIC_INIT(sysdlg_static_init) {
    // The same routine serves construction and destruction. Construction creates a semaphore with
    // count 1 and marks the lock as free, with owner -1 and depth 0; destruction only deletes the
    // semaphore.
    if (construct) {
        set(entry::sysdlg_lock, rmutex::sema, gsyscall<sys::sceKernelCreateSema>(ctx, entry::sysdlg_sema_name, 0u, 1u, 1u, 0u));
        set(entry::sysdlg_lock, rmutex::owner, -1);
        set(entry::sysdlg_lock, rmutex::count, 0);
    } else {
        gsyscall<sys::sceKernelDeleteSema>(ctx, get(entry::sysdlg_lock, rmutex::sema));
    }
}

// a0 file name, a1 file-data record: reads the whole file into a new buffer. v0 = 1 when the file
// could be opened.
GUEST_FUNCTION_DIRECT(file_load_whole) {
    const u32 name = ctx.a0(), rec = ctx.a1();
    GuestFrame frame(ctx, DEVICE_PATH_MAX);
    gcall<entry::path_build_default>(ctx, name, DEVICE_PATH_MAX, frame.at(0));
    const i32 fd = (i32)gcall<entry::device_open>(ctx, frame.at(0), 1u, 0x1FFu, 0u);
    // The record is cleared before the open result is tested, so after a failure its buffer is 0.
    // sysdlg_release_files relies on that to skip the record.
    guest_fill(rec, 0, filerec::size);
    if (fd < 0) return void(ctx.v0() = 0);
    // Seeking to the end yields the length of the file, and the later seek with origin 0 goes back
    // to the start. Without that second seek the read would begin at the end and get nothing.
    const i64 size = (i64)gcall_64<entry::device_seek>(ctx, (u32)fd, 0u, (u64)0, 2u);
    // A size the seek cannot give for an icon counts as a file that could not be opened.
    if (size < 0 || size > FILE_LOAD_MAX) {
        gcall<entry::device_close>(ctx, (u32)fd);
        return void(ctx.v0() = 0);
    }
    const u32 buffer = gcall<entry::cxx_operator_new_array>(ctx, (u32)size);  // never 0
    gcall_64<entry::device_seek>(ctx, (u32)fd, 0u, (u64)0, 0u);
    const i32 got = (i32)gcall<entry::device_read>(ctx, (u32)fd, buffer, (u32)size, 0u);
    // The sizes in the record are the bytes actually read, not the file length. A failed read
    // still returns 1 with a buffer that has to be freed, but with both sizes 0.
    const u32 n = got > 0 ? (u32)got : 0u;
    set(rec, filerec::buffer, buffer);
    set(rec, filerec::buffer_size, n);
    set(rec, filerec::data_size, n);
    set(rec, filerec::reserved, 0);
    gcall<entry::device_close>(ctx, (u32)fd);
    ctx.v0() = 1;
}

// a0 game-title text (UTF-16): icons, system parameters and the language of the dialogs.
GUEST_ENTRY_RULE(sysdlg_init, call app_start 5, call app_start -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(sysdlg_init) {
    const u32 title = ctx.a0();
    gcall<entry::file_load_whole>(ctx, entry::icon_file_new_save, entry::sysdlg_file_new);
    gcall<entry::file_load_whole>(ctx, entry::icon_file_save, entry::sysdlg_file_icon);
    GuestFrame frame(ctx, NICKNAME_UTF8 + 8);
    // One frame holds both results: 128 bytes of nickname text and, right behind them, the word
    // that receives the integer parameters.
    const u32 nick = frame.at(0), word = frame.at(NICKNAME_UTF8);
    guest_fill(nick, 0, NICKNAME_UTF8);
    wr32(word, 0);
    gsyscall<sys::sceUtilityGetSystemParamInt>(ctx, 9u, word);
    entry::sysparam_buttons.set(rd32(word));
    gsyscall<sys::sceUtilityGetSystemParamString>(ctx, 1u, nick, NICKNAME_UTF8);
    // Forces an end on the text, because utf8_to_utf16 below reads until it finds a zero byte.
    wr8(nick + NICKNAME_UTF8 - 1, 0);
    // The word still holds the button setting. Clearing it makes a language query that writes
    // nothing come out as 0 instead of as that older value.
    wr32(word, 0);
    gsyscall<sys::sceUtilityGetSystemParamInt>(ctx, 8u, word);
    entry::sysparam_language.set(rd32(word));
    if (entry::language_set_flag.get() != 0) {
        const u32 index = gcall<entry::language_index_get>(ctx);
        bool impose = true;
        if (index > 9) {
            entry::sysparam_language.set(1);
        } else {
            // The table word is compared before anything is called through it. The two labels
            // tested here belong to this routine and end in label_fatal when entered as cases, so
            // only other words may go through gcall_case, whose result becomes the language.
            const u32 target = rd32(entry::sysdlg_language_table + 4u * index);
            const u32 label = target & GUEST_ADDR_MASK;
            if (label == (u32)sysdlg_language_case_label::at_0894DEC4) impose = false;
            else if (label != (u32)sysdlg_language_case_label::at_0894DF30)
                entry::sysparam_language.set(gcall_case(ctx, entry::sysdlg_language_table, index, "sysdlg_init"));
        }
        if (impose)
            gsyscall<sys::sceImposeGetLanguageMode>(ctx, entry::sysparam_language.get(), entry::sysparam_buttons.get());
    }
    utf8_to_utf16(nick, entry::sysdlg_nickname, NICKNAME_UNITS);
    entry::sysdlg_title.set(title);
}

// The two language-table cases that store nothing. They are points inside the system-parameter
// read above (one skips the store, one the impose call as well), which compares the table's words
// with them; entered from outside, the rest of that routine and its registers are not ours: fatal.
GUEST_REGION(sysdlg_language_case, 0x0894DEC4, 0x0894DF30) {
    switch (const sysdlg_language_case_label at = GUEST_LABEL(sysdlg_language_case)) {
    case sysdlg_language_case_label::at_0894DEC4:
    case sysdlg_language_case_label::at_0894DF30:
        label_fatal(ctx, at);
    }
}

GUEST_ENTRY_RULE(sysdlg_release_files, call app_end 1, call app_end -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sysdlg_release_files) {
    // Must not run while a save dialog is open: the save block holds copies of the icon and
    // picture records, which point to these same buffers. Clearing each pointer after the delete
    // makes a repeated call harmless.
    for (const u32 rec : {entry::sysdlg_file_new, entry::sysdlg_file_icon, entry::sysdlg_file_picture}) {
        if (get(rec, filerec::buffer) != 0) gcall<entry::cxx_operator_delete>(ctx, get(rec, filerec::buffer));
        set(rec, filerec::buffer, 0);
    }
}

// a0 size, a1 block: the common header of a dialog block.
GUEST_FUNCTION_DIRECT(sysdlg_param_header) {
    // Clears the whole block before it sets the header, so this has to come first in a start
    // routine; fields set earlier would be lost. It also means that fields a start routine does
    // not mention are 0. The four priorities are neighbours, from 23 for sound to 26 for access,
    // and on this system a lower number runs first.
    const u32 size = ctx.a0(), block = ctx.a1();
    guest_fill(block, 0, guest_clip_len(block, size));
    set(block, hdr::size, size);
    set(block, hdr::language, entry::sysparam_language.get());
    set(block, hdr::buttons, entry::sysparam_buttons.get());
    set(block, hdr::prio_graphics, 24);
    set(block, hdr::prio_access, 26);
    set(block, hdr::prio_font, 25);
    set(block, hdr::prio_sound, 23);
}

// ---- Starting ------------------------------------------------------------------------------------------
// The start table's cases: v0 = the InitStart result (negative: not started).
GUEST_REGION(sysdlg_start_case, 0x0894D840, 0x0894D84C, 0x0894D8D8, 0x0894D91C, 0x0894D92C, 0x0894D93C) {
    const u32 block = ctx.a0();
    switch (GUEST_LABEL(sysdlg_start_case)) {
    case sysdlg_start_case_label::at_0894D840: gsyscall<sys::sceUtilityOskInitStart>(ctx, block); break;
    // Makes no system call, but a result of 0 is not negative, so sysdlg_start records the kind as
    // open all the same.
    case sysdlg_start_case_label::at_0894D84C: ctx.v0() = 0; break;
    case sysdlg_start_case_label::at_0894D8D8: ctx.v0() = RESULT_REFUSED; break;
    case sysdlg_start_case_label::at_0894D91C: gsyscall<sys::sceUtilitySavedataInitStart>(ctx, block); break;
    case sysdlg_start_case_label::at_0894D92C: gsyscall<sys::sceUtilityMsgDialogInitStart>(ctx, block); break;
    case sysdlg_start_case_label::at_0894D93C:
        gsyscall<sys::sceUtilityNetconfInitStart>(ctx, entry::sysdlg_netconf_block);
        break;
    }
}

// a0 kind, a1 parameter block; v0 = 1 started, 4 busy or refused.
GUEST_FUNCTION_ENTRY_UNKNOWN(sysdlg_start) {
    const u32 k = ctx.a0(), block = ctx.a1();
    // This test keeps the dialogs exclusive. It comes before the outcome and follow-up are reset,
    // so a refused request does not disturb what the running dialog has stored there.
    if (kind() != 0) return void(ctx.v0() = RESULT_REFUSED);
    outcome(OUTCOME_STARTED);
    entry::sysdlg_followup.set(0);
    // Kinds 2 and 3 do not start while bit 0 of suspend_reasons is set. The test has to come
    // before platform_suspend, which is called for each request that gets past it.
    if ((k == 2 || k == 3) && (entry::suspend_reasons.get() & 1u) != 0) return void(ctx.v0() = RESULT_REFUSED);
    gcall<entry::platform_suspend>(ctx, SUSPEND_DIALOG, 0u);
    lock(ctx);
    if (k > KIND_MAX) {
        unlock(ctx);
        return void(ctx.v0() = RESULT_REFUSED);
    }
    const u32 target = rd32(entry::sysdlg_start_table + 4u * k);
    // The refusing case has to be recognised by its address. It returns 4, which is not negative,
    // so if it were called like the others the code below would take it for a dialog that had
    // started.
    if ((target & GUEST_ADDR_MASK) == (u32)sysdlg_start_case_label::at_0894D8D8) {
        unlock(ctx);
        return void(ctx.v0() = RESULT_REFUSED);
    }
    const i32 r = (i32)gcall_case(ctx, entry::sysdlg_start_table, k, "sysdlg_start", block);
    unlock(ctx);
    // The system turned the dialog down, so the suspension made above is taken back here. After a
    // successful start it stays in force until complete calls platform_resume.
    if (r < 0) {
        gcall<entry::platform_resume>(ctx, SUSPEND_DIALOG, 0u);
        return void(ctx.v0() = RESULT_REFUSED);
    }
    entry::sysdlg_kind.set(k);
    ctx.v0() = RESULT_STARTED;
}

// ---- Polling, updating and finishing ---------------------------------------------------------------------
GUEST_REGION(sysdlg_status_case, 0x0894D9D0, 0x0894D9D4, 0x0894DA34, 0x0894DA44, 0x0894DA54, 0x0894DA64) {
    switch (GUEST_LABEL(sysdlg_status_case)) {
    case sysdlg_status_case_label::at_0894D9D0: ctx.v0() = 0; break;
    case sysdlg_status_case_label::at_0894D9D4: ctx.v0() = STATUS_NONE; break;
    case sysdlg_status_case_label::at_0894DA34: gsyscall<sys::sceUtilityOskGetStatus>(ctx); break;
    case sysdlg_status_case_label::at_0894DA44: gsyscall<sys::sceUtilitySavedataGetStatus>(ctx); break;
    case sysdlg_status_case_label::at_0894DA54: gsyscall<sys::sceUtilityMsgDialogGetStatus>(ctx); break;
    case sysdlg_status_case_label::at_0894DA64: gsyscall<sys::sceUtilityNetconfGetStatus>(ctx); break;
    }
}

GUEST_ENTRY_RULE(sysdlg_poll_status, call sysdlg_update 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sysdlg_poll_status) {
    // The lock covers both reading the kind and asking the system, so the status belongs to the
    // kind that was read. The lock is recursive, so a thread that already holds it can come in
    // here.
    lock(ctx);
    const u32 k = kind();
    const u32 v = k > KIND_MAX ? STATUS_NONE : gcall_case(ctx, entry::sysdlg_status_table, k, "sysdlg_poll_status");
    unlock(ctx);
    ctx.v0() = v;
}

// a0 frames to step; v0 = 1 while it runs on, 4 when it has to be shut down, 0 without one.
GUEST_REGION(sysdlg_update_case, 0x0894DAF0, 0x0894DB58, 0x0894DBC4, 0x0894DBE0, 0x0894DC40, 0x0894DC60) {
    const u32 n = ctx.a0();
    switch (GUEST_LABEL(sysdlg_update_case)) {
    case sysdlg_update_case_label::at_0894DAF0: ctx.v0() = 0; return;
    case sysdlg_update_case_label::at_0894DB58:
        gcall<entry::gelib_sync>(ctx, 0u, 0u);
        // An error from this update returns 4, which makes the step in sysdlg_update call
        // sysdlg_finish in the same frame. The cases that end in break ignore the system's result
        // and always report 1.
        ctx.v0() = gsyscall<sys::sceUtilityOskUpdate>(ctx, n) != 0 ? RESULT_REFUSED : 1u;
        return;
    case sysdlg_update_case_label::at_0894DBC4:
        gcall<entry::gelib_sync>(ctx, 0u, 0u);
        ctx.v0() = gsyscall<sys::sceUtilitySavedataUpdate>(ctx, n) != 0 ? RESULT_REFUSED : 1u;
        return;
    case sysdlg_update_case_label::at_0894DBE0:
        gcall<entry::gelib_sync>(ctx, 0u, 0u);
        gsyscall<sys::sceUtilitySavedataUpdate>(ctx, n);
        break;
    case sysdlg_update_case_label::at_0894DC40:
        gcall<entry::gelib_sync>(ctx, 0u, 0u);
        gsyscall<sys::sceUtilityMsgDialogUpdate>(ctx, n);
        break;
    case sysdlg_update_case_label::at_0894DC60:
        gcall<entry::gelib_sync>(ctx, 0u, 0u);
        gsyscall<sys::sceUtilityNetconfUpdate>(ctx, n);
        break;
    }
    ctx.v0() = 1;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sysdlg_update_dialog) {
    const u32 n = ctx.a0();
    lock(ctx);
    const u32 k = kind();
    const u32 v = k > KIND_MAX ? RESULT_REFUSED : gcall_case(ctx, entry::sysdlg_update_table, k, "sysdlg_update_dialog", n);
    unlock(ctx);
    ctx.v0() = v;
}

// v0 = 1 after a shutdown was started, 0 or 4 for the cases without one.
GUEST_REGION(sysdlg_finish_case, 0x0894DD48, 0x0894DD50, 0x0894DDAC, 0x0894DDC4, 0x0894DDCC, 0x0894DDDC, 0x0894DDEC, 0x0894DDFC, 0x0894DE0C, 0x0894DE1C) {
    switch (GUEST_LABEL(sysdlg_finish_case)) {
    case sysdlg_finish_case_label::at_0894DD48: ctx.v0() = 0; return;
    case sysdlg_finish_case_label::at_0894DD50: ctx.v0() = RESULT_REFUSED; return;
    case sysdlg_finish_case_label::at_0894DDAC:
        // The handler runs before the shutdown call in each case that has one. It takes the
        // verdict from the result word in the dialog's block and settles outcome, follow-up code
        // and buffers while the dialog has not yet been told to shut down.
        gcall<entry::sysdlg_osk_restore>(ctx);
        gsyscall<sys::sceUtilityOskShutdownStart>(ctx);
        break;
    case sysdlg_finish_case_label::at_0894DDC4:
        gcall<entry::savedata_finish_plain>(ctx);
        gsyscall<sys::sceUtilitySavedataShutdownStart>(ctx);
        break;
    case sysdlg_finish_case_label::at_0894DDCC: gsyscall<sys::sceUtilitySavedataShutdownStart>(ctx); break;
    case sysdlg_finish_case_label::at_0894DDDC:
        gcall<entry::savedata_finish_load>(ctx);
        gsyscall<sys::sceUtilitySavedataShutdownStart>(ctx);
        break;
    case sysdlg_finish_case_label::at_0894DDEC:
        gcall<entry::savedata_finish_save>(ctx);
        gsyscall<sys::sceUtilitySavedataShutdownStart>(ctx);
        break;
    case sysdlg_finish_case_label::at_0894DDFC:
        gcall<entry::savedata_finish_delete>(ctx);
        gsyscall<sys::sceUtilitySavedataShutdownStart>(ctx);
        break;
    case sysdlg_finish_case_label::at_0894DE0C: gsyscall<sys::sceUtilityMsgDialogShutdownStart>(ctx); break;
    case sysdlg_finish_case_label::at_0894DE1C:
        // The start routine set the outcome to 2, so only a nonzero result has to be recorded. On
        // success the 2 stays and is what complete reports.
        if (rd32(entry::sysdlg_netconf_block + NETCONF_RESULT) != 0) outcome(OUTCOME_FAILED);
        gsyscall<sys::sceUtilityNetconfShutdownStart>(ctx);
        break;
    }
    ctx.v0() = 1;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sysdlg_finish) {
    lock(ctx);
    const u32 k = kind();
    const u32 v = k > KIND_MAX ? RESULT_REFUSED : gcall_case(ctx, entry::sysdlg_finish_table, k, "sysdlg_finish");
    unlock(ctx);
    ctx.v0() = v;
}

namespace {
// No dialog runs any more: chain the follow-up dialog or report the outcome.
u32 complete(CpuContext& ctx) {
    // With no kind recorded there is nothing to report and the result becomes 0. The end of a
    // dialog is therefore returned once: the call that closes it gives the outcome, and a later
    // one gives 0.
    const u32 k = kind();
    if (k == 0) {
        entry::sysdlg_result.set(0);
        return 0;
    }
    const u32 code = entry::sysdlg_followup.get();
    if (code != 0) {
        // The kind has to be 0 before a second dialog can start, because the start routines refuse
        // while one is recorded. The suspension is lifted here as well, since sysdlg_start makes a
        // new one for the follow-up.
        entry::sysdlg_kind.set(0);
        gcall<entry::platform_resume>(ctx, SUSPEND_DIALOG, 0u);
        u32 r;
        // For kinds 6 and 8 the code does not lead to a message. savedata_finish_save sets it for
        // them when the save lacked space, and the answer is the delete dialog. If deleting is not
        // allowed at the moment, only sysdlg_delete_wanted is set and the save counts as failed.
        if (k == 6 || k == 8) {
            if (entry::sysdlg_delete_allowed.get() == 0) {
                entry::sysdlg_delete_wanted.set(1);
                entry::sysdlg_result.set(OUTCOME_FAILED);
                return OUTCOME_FAILED;
            }
            r = gcall<entry::savedata_delete_all_start>(ctx);
        } else {
            r = gcall<entry::sysdlg_error_message_start>(ctx, code);
        }
        // This has to follow the start call, because sysdlg_start resets the outcome to 2. With 4
        // in place, the end of the second dialog is reported as an error that was shown, unless
        // its own finish handler stores something else.
        outcome(OUTCOME_ERROR_SHOWN);
        entry::sysdlg_result.set(r);
        entry::sysdlg_followup.set(0);
        return r;
    }
    entry::sysdlg_kind.set(0);
    entry::sysdlg_result.set(entry::sysdlg_outcome.get());
    // The second argument is 1 for kinds 2 and 3 only, the same two that sysdlg_busy leaves out.
    gcall<entry::platform_resume>(ctx, SUSPEND_DIALOG, (k == 2 || k == 3) ? 1u : 0u);
    return entry::sysdlg_result.get();
}
}  // namespace

// The per-status continuations of sysdlg_update; a0 frame count. v0 = the new result word.
GUEST_REGION(sysdlg_step_case, 0x0894E69C, 0x0894E790, 0x0894E7B8, 0x0894E7C8) {
    const u32 n = ctx.a0();
    switch (GUEST_LABEL(sysdlg_step_case)) {
    case sysdlg_step_case_label::at_0894E69C: ctx.v0() = complete(ctx); return;
    case sysdlg_step_case_label::at_0894E790: {
        const u32 r = gcall<entry::sysdlg_update_dialog>(ctx, n);
        entry::sysdlg_result.set(r);
        // The 4 is only a signal between the two calls. It is replaced by the result of
        // sysdlg_finish, normally 1, so the caller sees a running dialog until complete delivers
        // the outcome.
        if (r == RESULT_REFUSED) entry::sysdlg_result.set(gcall<entry::sysdlg_finish>(ctx));
        break;
    }
    case sysdlg_step_case_label::at_0894E7B8: entry::sysdlg_result.set(gcall<entry::sysdlg_finish>(ctx)); break;
    case sysdlg_step_case_label::at_0894E7C8: entry::sysdlg_result.set(1); break;
    }
    ctx.v0() = entry::sysdlg_result.get();
}

GUEST_ENTRY_RULE(sysdlg_update, call save_op_update 1, call save_op_update -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(sysdlg_update) {
    // Works out how many frames the dialog should advance. A frame rate of 0 keeps the count at 1
    // and avoids the division. The rounding term takes the sign of the quotient, so it moves the
    // value away from zero on both sides.
    u32 n = 1;
    const float f = entry::frame_rate.get();
    if (f != 0.0f) {
        const float q = entry::sysdlg_frame_scale.get() / f;
        const float c = entry::sysdlg_frame_round.get();
        n = f32_to_word(q > 0.0f ? q + c : q - c);
    }
    const u32 status = gcall<entry::sysdlg_poll_status>(ctx);
    if (status > STATUS_MAX) {
        entry::sysdlg_result.set(RESULT_REFUSED);
        return void(ctx.v0() = RESULT_REFUSED);
    }
    gcall_case(ctx, entry::sysdlg_step_table, status, "sysdlg_update", n);
    // The return value is read from sysdlg_result, not from the case, since every step above
    // stores its result there.
    ctx.v0() = entry::sysdlg_result.get();
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sysdlg_busy) {
    // Kinds 2 and 3, the second being the autosave, run without counting as busy. The save-data
    // start routines return their result without storing it in sysdlg_result, so for them the
    // answer changes only with the next sysdlg_update.
    const u32 k = kind();
    ctx.v0() = (entry::sysdlg_result.get() == 1 && k != 2 && k != 3) ? 1u : 0u;
}

// ---- Keyboard ----------------------------------------------------------------------------------------------
GUEST_REGION(sysdlg_osk_type_case, 0x0894E09C, 0x0894E0A0, 0x0894E0FC, 0x0894E104, 0x0894E10C, 0x0894E114, 0x0894E11C, 0x0894E124) {
    switch (GUEST_LABEL(sysdlg_osk_type_case)) {
    case sysdlg_osk_type_case_label::at_0894E09C: ctx.v0() = 12; break;
    case sysdlg_osk_type_case_label::at_0894E0A0: ctx.v0() = 0; break;
    case sysdlg_osk_type_case_label::at_0894E0FC: ctx.v0() = 8; break;
    case sysdlg_osk_type_case_label::at_0894E104: ctx.v0() = 4; break;
    case sysdlg_osk_type_case_label::at_0894E10C: ctx.v0() = 1; break;
    case sysdlg_osk_type_case_label::at_0894E114: ctx.v0() = 13; break;
    case sysdlg_osk_type_case_label::at_0894E11C: ctx.v0() = 9; break;
    case sysdlg_osk_type_case_label::at_0894E124: ctx.v0() = 5; break;
    }
}

// a0 description, a1 initial text, a2 output buffer, a3 output length (units), t0 input class.
GUEST_FUNCTION_ENTRY_UNKNOWN(sysdlg_osk_open) {
    const u32 desc = ctx.a0(), initial = ctx.a1(), out = ctx.a2(), out_len = ctx.a3(), cls = ctx.r[R_T0];
    // Tested before the block is touched, because the keyboard block and its data record are in
    // use for as long as a keyboard is open.
    if (kind() != 0) {
        entry::sysdlg_result.set(RESULT_REFUSED);
        return void(ctx.v0() = RESULT_REFUSED);
    }
    const u32 block = entry::sysdlg_osk_block, data = entry::sysdlg_osk_data;
    gcall<entry::sysdlg_param_header>(ctx, OSK_BLOCK_SIZE, block);
    set(block, osk::data, data);
    set(block, osk::data_count, 1);
    // Classes 0 to 6 are translated through the table; a higher class gives type 0 and does not
    // read past its end.
    const u32 type = cls <= 6 ? gcall_case(ctx, entry::sysdlg_osk_type_table, cls, "sysdlg_osk_open") : 0u;
    guest_fill(data, 0, OSK_DATA_SIZE);
    set(data, osk::input_type, type);
    set(data, osk::lines, 1);
    set(data, osk::description, desc);
    set(data, osk::initial, initial);
    set(data, osk::out_length, out_len);
    set(data, osk::out_text, out);
    // Until a confirm the keyboard's result buffer shows the starting text, cut to the buffer's
    // length so a long starting text cannot overrun it.
    wstr::copy_within(out, initial, out_len);
    entry::sysdlg_result.set(gcall<entry::sysdlg_start>(ctx, KIND_OSK, block));
    ctx.v0() = entry::sysdlg_result.get();
}

// A cancelled keyboard puts the initial text back (cut to the output's length, as at the start).
GUEST_FUNCTION_DIRECT(sysdlg_osk_restore) {
    const u32 block = entry::sysdlg_osk_block, data = entry::sysdlg_osk_data;
    // Needs the initial text to be still valid when the keyboard closes, since it is copied a
    // second time from the address kept in the data record. Anything but 0 in the block's result
    // word counts as not confirmed.
    if (get(block, hdr::result) != 0) {
        wstr::copy_within(get(data, osk::out_text), get(data, osk::initial), get(data, osk::out_length));
        outcome(OUTCOME_FAILED);
    }
}

// ---- Save data -------------------------------------------------------------------------------------------------
// a0 count: the save-name list, "name i" for i below count, then an empty entry.
GUEST_FUNCTION_DIRECT(savedata_name_list_build) {
    // The list ends with an empty name among the entries the runtime reads.
    const u32 count = std::min(ctx.a0(), SAVE_NAME_LIST_MAX - 1);
    // Each name has a slot of 20 bytes. A count of 3 fills the slots at 0, 20 and 40 and clears
    // the one at 60. A count of 100 is cut to 63, so the empty entry sits in slot 63, the last of
    // the 64.
    for (u32 i = 0; i < count; ++i)
        gcall<entry::libc_sprintf>(ctx, entry::save_name_list + SAVE_NAME_BYTES * i, entry::save_name_format, i);
    guest_fill(entry::save_name_list + SAVE_NAME_BYTES * count, 0, SAVE_NAME_BYTES);
}

namespace {
void put_names_and_key(u32 block) {
    copy_name(block + sd::GAME_NAME, entry::save_game_name, NAME13 + 1);
    copy_name(block + sd::FILE_NAME, entry::save_file_name, NAME13 + 1);
}
void put_key(u32 block) { guest_copy(block + sd::KEY, entry::save_key, DIGEST_BYTES); }
}  // namespace

// a0 destination, a1 payload size, a2 buffer size.
GUEST_FUNCTION_DIRECT(savedata_load_setup) {
    // Expects a block already prepared by sysdlg_param_header. The buffer must hold the 16 digest
    // bytes and the payload, so size has to be at least payload + 16. Destination and payload size
    // are only remembered here; the copy is made in savedata_finish_load, so the destination must
    // stay valid until then.
    const u32 dst = ctx.a0(), payload = ctx.a1(), size = ctx.a2();
    const u32 block = entry::sysdlg_save_block;
    put_names_and_key(block);
    const u32 buffer = gcall<entry::cxx_operator_new_array>(ctx, size);  // never 0
    set(block, sd::buffer, buffer);
    set(block, sd::buffer_size, size);
    entry::sysdlg_load_dest.set(dst);
    entry::sysdlg_load_size.set(payload);
}

// a0 save title, a1 detail, a2 buffer, a3 payload size, t0 total size: digest and texts.
GUEST_FUNCTION_DIRECT(savedata_save_setup) {
    const u32 title = ctx.a0(), detail = ctx.a1(), buffer = ctx.a2(), payload = ctx.a3(), total = ctx.r[R_T0];
    const u32 block = entry::sysdlg_save_block;
    put_names_and_key(block);
    guest_copy(block + sd::ICON, entry::sysdlg_file_icon, filerec::size);
    guest_copy(block + sd::PICTURE, entry::sysdlg_file_picture, filerec::size);
    set(block, sd::buffer, buffer);
    set(block, sd::data_size, total);
    set(block, sd::buffer_size, total);
    // Writes the digest into the first 16 bytes of the caller's buffer. The caller leaves those
    // bytes free, puts the payload behind them and counts both in the total. The payload must not
    // change after this call, or the digest will no longer match when the save is loaded.
    md5_of_payload(ctx, buffer, payload, buffer);
    utf16_to_utf8(entry::sysdlg_title.get(), block + sd::TITLE, sd::TEXT_BYTES);
    utf16_to_utf8(title, block + sd::SAVE_TITLE, sd::TEXT_BYTES);
    utf16_to_utf8(detail, block + sd::DETAIL, sd::DETAIL_BYTES);
    set(block, sd::new_save, entry::sysdlg_file_new);
    set(block, sd::parental, PARENTAL_LEVEL);
}

// a0 save title, a1 detail, a2 new-save title, a3 buffer, t0 payload size, t1 total size.
GUEST_FUNCTION_ENTRY_UNKNOWN(savedata_autosave_start) {
    const u32 title = ctx.a0(), detail = ctx.a1(), new_title = ctx.a2(), buffer = ctx.a3();
    const u32 payload = ctx.r[R_T0], total = ctx.r[R_T1];
    // Refused before the block is prepared, because all save-data dialogs share the one block and
    // clearing it would destroy the parameters of the dialog that is open.
    if (kind() != 0) return void(ctx.v0() = RESULT_REFUSED);
    const u32 block = entry::sysdlg_save_block;
    gcall<entry::sysdlg_param_header>(ctx, SAVE_BLOCK_SIZE, block);
    set(block, sd::mode, 1);
    set(block, sd::overwrite, 0);
    // The slot is the one last used by a successful load or save of a kind that updates the name,
    // so an autosave goes where the player's current game came from.
    copy_name(block + sd::SAVE_NAME, entry::save_name_last, SAVE_NAME_BYTES);
    put_key(block);
    set(block, sd::secure_version, 0);
    utf16_to_utf8(new_title, entry::sysdlg_new_title, NEW_TITLE_BYTES);
    gcall<entry::savedata_save_setup>(ctx, title, detail, buffer, payload, total);
    ctx.v0() = gcall<entry::sysdlg_start>(ctx, KIND_AUTOSAVE, block);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(savedata_delete_all_start) {
    if (kind() != 0) return void(ctx.v0() = RESULT_REFUSED);
    const u32 block = entry::sysdlg_save_block;
    gcall<entry::sysdlg_param_header>(ctx, SAVE_BLOCK_SIZE, block);
    set(block, sd::mode, 7);
    ctx.v0() = gcall<entry::sysdlg_start>(ctx, KIND_DELETE_ALL, block);
}

// a0 name count, a1 destination, a2 payload size, a3 buffer size, t0 validation function or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(savedata_list_load_start) {
    const u32 count = ctx.a0(), dst = ctx.a1(), payload = ctx.a2(), size = ctx.a3(), check = ctx.r[R_T0];
    if (kind() != 0) return void(ctx.v0() = RESULT_REFUSED);
    const u32 block = entry::sysdlg_save_block;
    gcall<entry::sysdlg_param_header>(ctx, SAVE_BLOCK_SIZE, block);
    gcall<entry::savedata_name_list_build>(ctx, count);
    put_key(block);
    // Kept until savedata_finish_load, which calls it with the payload's address and size after
    // the digest has matched. With 0 the digest is the only test.
    entry::sysdlg_validate.set(check);
    set(block, sd::mode, 4);
    set(block, sd::focus, SAVE_FOCUS_LATEST);
    set(block, sd::name_list, entry::save_name_list);
    set(block, sd::secure_version, 0);
    gcall<entry::savedata_load_setup>(ctx, dst, payload, size);
    ctx.v0() = gcall<entry::sysdlg_start>(ctx, KIND_LIST_LOAD, block);
}

// a0 name count, a1 save title, a2 detail, a3 new-save title, t0 buffer, t1 payload size, t2 total.
GUEST_FUNCTION_ENTRY_UNKNOWN(savedata_list_save_start) {
    const u32 count = ctx.a0(), title = ctx.a1(), detail = ctx.a2(), new_title = ctx.a3();
    const u32 buffer = ctx.r[R_T0], payload = ctx.r[R_T1], total = ctx.r[R_T2];
    if (kind() != 0) return void(ctx.v0() = RESULT_REFUSED);
    const u32 block = entry::sysdlg_save_block;
    gcall<entry::sysdlg_param_header>(ctx, SAVE_BLOCK_SIZE, block);
    gcall<entry::savedata_name_list_build>(ctx, count);
    put_key(block);
    set(block, sd::mode, 5);
    set(block, sd::overwrite, 1);
    set(block, sd::focus, SAVE_FOCUS_LATEST);
    utf16_to_utf8(new_title, entry::sysdlg_new_title, NEW_TITLE_BYTES);
    set(block, sd::name_list, entry::save_name_list);
    set(block, sd::secure_version, 0);
    gcall<entry::savedata_save_setup>(ctx, title, detail, buffer, payload, total);
    ctx.v0() = gcall<entry::sysdlg_start>(ctx, KIND_LIST_SAVE, block);
}

GUEST_FUNCTION_DIRECT(savedata_finish_plain) {
    refresh_free_clusters(ctx);
    if (get(entry::sysdlg_save_block, hdr::result) != 0) outcome(OUTCOME_FAILED);
}

GUEST_FUNCTION_DIRECT(savedata_finish_load) {
    const u32 block = entry::sysdlg_save_block;
    const u32 r = get(block, hdr::result), k = kind();
    bool cancelled = false, success = r == 0;
    // Result 2 is split by the abort word into success or cancel. Any other nonzero result leaves
    // both flags false and is handled as a failure.
    if (r == SAVE_STATUS_ABORTABLE) {
        if (get(block, sd::abort_status) != 0) cancelled = true;
        else success = true;
    }
    if (!success && !cancelled) {
        // Decides whether a failure is shown to the player. Kind 2 always leads to an error
        // message, kind 9 only for codes other than the two tested here; the remaining kinds just
        // end with outcome 3.
        if (k == 2 || (k == 9 && r != ERR_LOAD_NO_FILE && r != ERR_LOAD_OTHER)) {
            outcome(OUTCOME_ERROR_SHOWN);
            entry::sysdlg_followup.set(r);
        } else {
            outcome(OUTCOME_FAILED);
        }
    } else if (success) {
        // The loaded bytes are tested in the save buffer before anything is copied. The digest is
        // computed again and compared with the stored one, then the validation function may still
        // reject the content. Data that fails either test never reaches the destination, so the
        // game's state there stays as it was.
        const u32 buffer = get(block, sd::buffer), payload = entry::sysdlg_load_size.get();
        GuestFrame frame(ctx, DIGEST_BYTES);
        md5_of_payload(ctx, buffer, payload, frame.at(0));
        bool good = true;
        for (u32 i = 0; i < DIGEST_BYTES; ++i)
            if (rd8(frame.at(0) + i) != rd8(buffer + i)) good = false;
        if (good && entry::sysdlg_validate.get() != 0)
            good = gcall_addr(ctx, entry::sysdlg_validate.get(), buffer + DIGEST_BYTES, payload) != 0;
        if (!good) {
            outcome(OUTCOME_ERROR_SHOWN);
            // The system reported a good load, so there is no error code of its own to show. This
            // one is put in its place, and complete passes it to the error message.
            entry::sysdlg_followup.set(ERR_LOAD_BROKEN);
        } else {
            if (!kind_keeps_name(k)) guest_copy(entry::save_name_last, block + sd::SAVE_NAME, SAVE_NAME_BYTES);
            const u32 dst = entry::sysdlg_load_dest.get();
            guest_copy(dst, buffer + DIGEST_BYTES, payload);
            entry::sysdlg_ms_changed.set(0);
            refresh_free_clusters(ctx);
        }
    }
    if (cancelled) outcome(OUTCOME_CANCELLED);
    // Reached on every path, so the buffer allocated for the load is released after success,
    // failure and cancel alike. The payload has already been copied out by then.
    free_save_buffer(ctx);
}

GUEST_FUNCTION_DIRECT(savedata_finish_save) {
    const u32 block = entry::sysdlg_save_block;
    const u32 r = get(block, hdr::result), k = kind();
    const bool aborted = r == SAVE_STATUS_ABORTABLE && get(block, sd::abort_status) != 0;
    // Success keeps the outcome at the 2 that sysdlg_start stored, so only the other branches set
    // one. The slot name is remembered here too, for a later autosave.
    if (r == 0 || (r == SAVE_STATUS_ABORTABLE && !aborted)) {
        if (!kind_keeps_name(k)) guest_copy(entry::save_name_last, block + sd::SAVE_NAME, SAVE_NAME_BYTES);
        entry::sysdlg_ms_changed.set(0);
        refresh_free_clusters(ctx);
    } else if (aborted) {
        outcome(OUTCOME_CANCELLED);
    } else if (r == ERR_SAVE_NO_SPACE || k == 3 || k == 10) {
        outcome(OUTCOME_ERROR_SHOWN);
        entry::sysdlg_followup.set(r);
    } else {
        outcome(OUTCOME_FAILED);
    }
    set(block, sd::buffer, 0);  // the caller owns the buffer
}

GUEST_FUNCTION_DIRECT(savedata_finish_delete) {
    const u32 block = entry::sysdlg_save_block;
    const u32 r = get(block, hdr::result);
    const bool aborted = r == SAVE_STATUS_ABORTABLE && get(block, sd::abort_status) != 0;
    // Having found nothing to delete is treated as success, since the wanted state is reached
    // either way.
    if (r == 0 || r == ERR_DELETE_NONE || (r == SAVE_STATUS_ABORTABLE && !aborted)) {
        entry::sysdlg_ms_changed.set(0);
        refresh_free_clusters(ctx);
    } else if (aborted) {
        outcome(OUTCOME_CANCELLED);
    } else {
        outcome(OUTCOME_FAILED);
    }
    // savedata_delete_all_start leaves the buffer pointer at 0 through the header routine, so
    // after such a dialog this frees nothing.
    free_save_buffer(ctx);
}

// ---- Message dialog -----------------------------------------------------------------------------------------------
// a0 error code.
GUEST_FUNCTION_ENTRY_UNKNOWN(sysdlg_error_message_start) {
    const u32 code = ctx.a0();
    // An error message that is already open is using this block, so the test must come before the
    // header routine clears it. If another kind is open, sysdlg_start does the refusing.
    if (kind() == KIND_ERROR_MESSAGE) {
        entry::sysdlg_result.set(RESULT_REFUSED);
        return void(ctx.v0() = RESULT_REFUSED);
    }
    const u32 block = entry::sysdlg_msg_block;
    gcall<entry::sysdlg_param_header>(ctx, MSG_BLOCK_SIZE, block);
    set(block, msg::mode, 0);
    set(block, msg::error, code);
    entry::sysdlg_result.set(gcall<entry::sysdlg_start>(ctx, KIND_ERROR_MESSAGE, block));
    ctx.v0() = entry::sysdlg_result.get();
}

// ---- Memory stick -------------------------------------------------------------------------------------------------
namespace ms_space {  // what the free-space request fills (20 bytes)
constexpr Field<u32, 4> free_clusters;
constexpr u32 size = 20;
static_assert(fields_fit(size, free_clusters));
}  // namespace ms_space
GUEST_ENTRY_RULE(ms_free_clusters, call ms_free_space_check 1, call ms_free_space_check -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ms_free_clusters) {
    GuestFrame frame(ctx, 24);
    // The request takes a 4-byte argument that holds the address of the result record, not the
    // record itself. Both lie in the 24-byte frame: the pointer at 0 and the 20-byte record at 4.
    const u32 in = frame.at(0), result = frame.at(4);
    guest_fill(result, 0, ms_space::size);

    wr32(in, result);
    const i32 r = (i32)gsyscall<sys::sceIoDevctl>(ctx, entry::ms_free_device, 0x02425818u, in, 4u, 0u, 0u);
    // A failed request gives -1, which cannot be mistaken for a full stick with 0 free clusters.
    ctx.v0() = r < 0 ? (u32)-1 : get(result, ms_space::free_clusters);
}

GUEST_ENTRY_RULE(ms_inserted, call save_medium_ready 1, call save_medium_ready -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ms_inserted) {
    GuestFrame frame(ctx, 8);
    // Cleared beforehand, so a call that writes nothing reads as not inserted. Only an answer of
    // exactly 1 from a successful request counts as a stick in place.
    wr32(frame.at(0), 0);
    const i32 r = (i32)gsyscall<sys::sceIoDevctl>(ctx, entry::ms_insert_device, 0x02425823u, 0u, 0u, frame.at(0), 4u);
    ctx.v0() = (r >= 0 && rd32(frame.at(0)) == 1) ? 1u : 0u;
}

GUEST_ENTRY_RULE(ms_free_space_check, call ms_callback 1, call ms_callback -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ms_free_space_check) {
    // The comparison is signed, so a failed request appears as -1 on both sides: a stick that is
    // still missing is no change, while removing or inserting one is. The flag is only set here; a
    // successful load, save or delete clears it and takes a new reference count.
    const i32 clusters = (i32)gcall<entry::ms_free_clusters>(ctx);
    if (clusters != entry::ms_free_clusters_last.get()) entry::sysdlg_ms_changed.set(1);
}

// The file-system module (IoFileMgrForUser, StdioForUser): PSP device paths over the folder
// that holds PSP_GAME, the open-file and directory tables, and the disc index that gives every
// disc file a sector number ("sce_lbn" paths, sector numbers in file status).
#pragma once
#include <cstddef>
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

// PSP error words of the file system.
constexpr u32 IO_ERR_NO_FILE = 0x80010002u;       // also every mapping or host failure
constexpr u32 IO_ERR_BAD_FD = 0x80010009u;
constexpr u32 IO_ERR_MKDIR = 0x80010011u;         // the folder cannot be made (exists)
constexpr u32 IO_ERR_NO_DESCRIPTOR = 0x80010018u;

constexpr u32 DISC_FIRST_SECTOR = 0x8000u;
constexpr u32 DISC_SECTOR_SIZE = 2048u;
constexpr u32 IO_MAX_FILES = 64;         // descriptors 3..63 are handed out
constexpr u32 IO_FIRST_FD = 3;
constexpr u32 IO_MAX_DIRS = 16;          // directory descriptors 0x100 + i
constexpr u32 IO_DIR_FD_BASE = 0x100;
constexpr std::size_t IO_HOST_PATH_MAX = 512;  // host paths, including the terminator
constexpr std::size_t IO_GUEST_PATH_MAX = 256; // guest paths kept in the tables

// One disc file: its guest path (e.g. /PSP_GAME/USRDIR/DATA/X.BIN), first sector and size.
struct DiscFileEntry {
    char path[200];
    u32 first_sector;
    u64 size;
    u32 key;  // hash of the path with case and separators folded (lookup filter)
};

// IoStat in guest memory (88 bytes) and IoDirent (IoStat, then the name at 88).
enum : u32 {
    IOSTAT_MODE = 0,
    IOSTAT_ATTR = 4,
    IOSTAT_SIZE = 8,
    IOSTAT_CTIME = 16,
    IOSTAT_ATIME = 32,
    IOSTAT_MTIME = 48,
    IOSTAT_PRIVATE = 64,
    IOSTAT_BYTES = 88,
    IODIRENT_NAME = 88,
    IODIRENT_NAME_BYTES = 256,
};

// Disc index and memory-stick folders (after io_register).
void io_init();
// The recursive walk of one disc folder; appends its files to the disc index.
void index_disc_dir(const char* host_dir, const char* guest_dir);
u32 disc_index_count();
const DiscFileEntry* disc_index_entry(u32 i);

// Maps a guest path to a host path (IO_HOST_PATH_MAX bytes) and, when `norm_out` is given, the
// normalized disc path ("/PSP_GAME/..."; empty for memory-stick and other prefixed devices).
// 0 on success; -1 for a path without a device prefix or one that climbs out of the device.
int map_guest_path(const char* path, char* host_out, char* norm_out, std::size_t norm_cap);

// Closes every file and listing, forgets the disc index, resets the current directory (tests).
void io_reset();

// System-function handlers, in registration order.
void sceIoOpen(CpuContext& ctx);
void sceIoOpenAsync(CpuContext& ctx);
void sceIoClose(CpuContext& ctx);
void sceIoRead(CpuContext& ctx);
void sceIoWrite(CpuContext& ctx);
void sceIoLseek(CpuContext& ctx);
void sceIoLseek32(CpuContext& ctx);
void sceIoGetstat(CpuContext& ctx);
void sceIoDopen(CpuContext& ctx);
void sceIoDread(CpuContext& ctx);
void sceIoDclose(CpuContext& ctx);
void sceIoMkdir(CpuContext& ctx);
void sceIoRename(CpuContext& ctx);
void sceIoChdir(CpuContext& ctx);
void sceIoDevctl(CpuContext& ctx);
void sceKernelStdin(CpuContext& ctx);
void sceKernelStdout(CpuContext& ctx);
void sceKernelStderr(CpuContext& ctx);

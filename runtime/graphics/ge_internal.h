// What the parts of the GE front end share: the list slots and callback slots, the register
// file and matrices, the per-flush job and snapshot tables, the statistics, and the steps of a
// drawing command. Tests include this header to build lists and to look at the queued jobs.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"
#include "runtime/graphics/ge_state.h"

constexpr u32 GE_LIST_COUNT = 64;
constexpr u32 GE_CALLBACK_COUNT = 16;
constexpr u32 GE_CALL_DEPTH = 32;
constexpr u32 GE_COMMAND_BUDGET = 4000000;  // commands per run of one list
constexpr u32 GE_MAX_VERTICES = 4096;       // per drawing command (and cache size)
constexpr u32 GE_MAX_RANGES = 8;            // frame-buffer ranges drawn since the last flush
constexpr u32 GE_CLUT_BYTES = 1024;
constexpr u32 GE_FLUSH_CAUSES = 13;

constexpr u32 GE_EDRAM_ADDR = 0x04000000u;
constexpr u32 GE_EDRAM_SIZE = 0x00200000u;
constexpr u32 GE_ERR_NO_CALLBACK_SLOT = 0x80000022u;
constexpr u32 GE_ERR_BAD_LIST = 0x80000100u;

// Flush causes counted for the statistics.
enum GeFlushCause : int {
    FLUSH_TEXTURE_OVERLAP = 1,
    FLUSH_TOO_MANY_TARGETS = 2,
    FLUSH_STATE_POOL_FULL = 3,
    FLUSH_JOBS_FULL = 4,
    FLUSH_BLOCK_TRANSFER = 6,
    FLUSH_SIGNAL = 7,
    FLUSH_FINISH = 8,
    FLUSH_LIST_SYNC = 9,
    FLUSH_DRAW_SYNC = 10,
    FLUSH_FRAME_END = 11,
};

// One display list in the queue (the id handed to the game is the slot index).
struct GeList {
    u32 active;
    u32 finished;
    u32 pc;
    u32 stall;        // 0: none
    u32 callback_id;
    u32 base;
    u32 offset;
    u32 call_stack[GE_CALL_DEPTH];
    i32 depth;
};

struct GeCallbackSlot {
    u32 signal_func;
    u32 signal_arg;
    u32 finish_func;
    u32 finish_arg;
};

// Interpreter state shared by every list: registers, addresses, matrices and the raw CLUT.
struct GeCore {
    u32 regs[256];  // whole command words, opcode included
    u32 vertex_address;
    u32 index_address;
    float world[12];  // 4x3, column after column (translation last)
    float view[12];
    float proj[16];   // 4x4, column after column
    float tgen[12];
    float bones[96];  // 8 matrices of 4x3
    u32 world_index, view_index, proj_index, tgen_index, bone_index;
    u8 clut_raw[GE_CLUT_BYTES];
    bool clut_valid;       // the staging CLUT matches clut_raw in clut_format_done
    u32 clut_format_done;
};

struct GeStats {
    u32 primitives;
    u32 flushes;
    u64 ge_time_us;
    u64 flush_time_us;
    u32 causes[GE_FLUSH_CAUSES + 1];  // index 1..13
};

struct GeRange {
    u32 start, end;  // 28-bit addresses, end exclusive
};

// Per-flush tables and the staging snapshot.
struct GeTables {
    RasterJob* jobs;        // GE_MAX_JOBS
    u32 job_count;
    GeDrawState* pool;      // GE_MAX_STATES
    u32 pool_count;
    const GeDrawState* last;  // last snapshot appended (null after a flush)
    GeDrawState staging;
    GeRange ranges[GE_MAX_RANGES];
    u32 range_count;
    u32 last_flush_jobs;    // jobs handed over by the latest flush that drew something
};

GeCore& ge_core();
GeList& ge_list(u32 index);
GeCallbackSlot& ge_callback(u32 index);
bool ge_callback_in_use(u32 index);
GeStats& ge_stats();
GeTables& ge_tables();

// Reserves the job array and the state pool (once); ge_register calls it, tests may too.
void ge_tables_init();
// Back to the start state: registers, matrices, lists, callbacks, tables and statistics (tests).
void ge_reset();

// Runs one list until it ends, reaches its stall address or spends the command budget.
void ge_run_list(CpuContext& ctx, u32 index);

// Draws and empties the queue; ge_flush_for counts the cause first.
void ge_flush();
void ge_flush_for(GeFlushCause cause);

// Snapshot building and appending.
void ge_build_staging();
const GeDrawState* ge_append_snapshot();
// Texture and target bookkeeping of one drawing command (may flush with cause 1 or 2).
void ge_track_targets();
// The next free job, its state set to the current snapshot; a full array is flushed first
// (cause 4) and the snapshot carried over into the emptied pool. The caller fills the rest.
RasterJob& ge_next_job();

// One drawing command (argument of opcode 0x04).
void ge_draw(u32 argument);

// ---- Vertex processing (ge_vertex.cpp) -----------------------------------------------------
// Decoded vertex type: formats and byte offsets inside one vertex.
struct GeVertexFormat {
    u32 tc, col, nrm, pos, wt, idx;  // component formats
    u32 weight_count, morph_count;
    bool through;
    u32 wt_off, tc_off, col_off, nrm_off, pos_off;
    u32 size;  // bytes of one morph target's vertex
};
GeVertexFormat ge_decode_vertex_type(u32 vtype);

// Viewport and culling values the assembly step needs.
struct GeViewport {
    float sx, sy, sz, cx, cy, cz, offx, offy;
};
GeViewport ge_viewport();

// Caches of the current drawing command: clip-space vertices (x, y, z, w in the first four
// floats, u and v in texels not divided by w) and projected vertices, with a clip code each.
XformVertex* ge_clip_cache();
XformVertex* ge_proj_cache();
u8* ge_clip_codes();

// Decodes, transforms and projects the vertex at guest address `addr` into cache slot `slot`.
void ge_vertex_prepare(const GeVertexFormat& fmt);
void ge_process_vertex(const GeVertexFormat& fmt, u32 addr, u32 slot);

// ---- Primitive assembly (ge_prim.cpp) -----------------------------------------------------------
constexpr u8 CLIP_NEAR = 0x10;
u8 ge_clip_code(const XformVertex& c);
XformVertex ge_project(const XformVertex& c, const GeViewport& vp);
// Emits the jobs of `count` primitives' vertices; `slots` maps vertex position to cache slot.
void ge_assemble(u32 kind, const u16* slots, u32 count, bool through);

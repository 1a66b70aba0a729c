// The emulated movie library: sceMpeg and scePsmf handlers over a per-movie stream state that
// splits the MPEG-2 program stream of a PSMF movie into H.264 and ATRAC3+ elementary streams,
// decodes pictures with OpenH264 straight into guest frame buffers and hands audio frames to
// the ATRAC3+ decoder wrapper.
//
// All of it is called from system-call handlers on the calling guest thread, so no locks.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

struct AtracDecoder;
struct MpegH264;

// ---- PSP error words -----------------------------------------------------------------------
constexpr u32 MPEG_ERR_FAIL = 0xFFFFFFFFu;
constexpr u32 MPEG_ERR_BAD_VERSION = 0x80610002u;
constexpr u32 MPEG_ERR_BAD_HEADER = 0x806101FEu;
constexpr u32 MPEG_ERR_NO_MEMORY = 0x80610022u;
constexpr u32 PSMF_ERR_NOT_PSMF = 0x80615001u;
constexpr u32 PSMF_ERR_BAD_VERSION = 0x80615002u;
constexpr u32 PSMF_ERR_NO_HEADER = 0x80615003u;
constexpr u32 MPEG_ERR_NO_AU = 0x80618001u;
constexpr u32 MPEG_ERR_RING_UNLINKED = 0x80618009u;
constexpr u32 MPEG_ERR_NO_DATA = 0x80628002u;

// ---- Sizes ---------------------------------------------------------------------------------
constexpr u32 MPEG_PACKET_SIZE = 2048;
constexpr u32 MPEG_RING_BYTES_PER_PACKET = 2152;  // what the library wants per ring packet
constexpr u32 MPEG_MAX_INSTANCES = 4;
constexpr u32 MPEG_MAX_STREAMS = 16;
constexpr u32 MPEG_DATA_MIN = 0x10000;
constexpr u32 MPEG_HEADER_COPY = 2048;
constexpr u32 MPEG_PTS_QUEUE = 256;
constexpr u32 MPEG_SOURCE_QUEUE = 1024;
constexpr i64 MPEG_VIDEO_STEP = 3003;  // one picture at 29.97 Hz in 90 kHz units
constexpr i64 MPEG_AUDIO_STEP = 4180;  // one ATRAC3+ frame of 2048 samples at 44.1 kHz
constexpr u32 MPEG_AUDIO_OUT_BYTES = 8192;
constexpr u32 MPEG_MAX_FRAME_WIDTH = 2048;
// Upper bounds of the host buffers. A program-stream buffer never holds more than this many
// unread bytes (the oldest are dropped first); an elementary stream that reaches its bound
// without a complete access unit is handed to the decoder as it stands.
constexpr u32 MPEG_PS_CAP = 32u << 20;
constexpr u32 MPEG_ES_CAP = 4u << 20;

// Guest ring-buffer record (48 bytes).
namespace mpeg_ring {
constexpr u32 PACKETS = 0, DELIVERED = 4, WRITTEN = 8, HELD = 12, PACKET_SIZE = 16, AREA = 20,
              CALLBACK = 24, CALLBACK_ARG = 28, AREA_END = 32, HANDLE = 40, GP = 44;
}
// Guest access-unit record (24 bytes).
namespace mpeg_au {
constexpr u32 PTS_HI = 0, PTS_LO = 4, DTS_HI = 8, DTS_LO = 12, ES_BUFFER = 16, ES_SIZE = 20;
}

// ---- Host buffers --------------------------------------------------------------------------
// Delivered program-stream bytes with a read position; compacted rather than shifted.
// `consumed` counts every byte ever removed from the front, so consumed + unread is the
// stream position just past the last delivered byte.
struct PsBuffer {
    u8* data;
    u32 capacity;
    u32 read;
    u32 unread;
    u64 consumed;
};
struct PtsEntry {
    i32 offset;
    i64 pts;
};
// Where the payload that starts at `offset` of an elementary stream came from: the stream
// position of its program-stream packet.
struct SourceEntry {
    u32 offset;
    u64 ps_pos;
};
// Elementary-stream bytes, always starting at the front, with the time stamps of the packets
// whose payload they came from.
struct EsBuffer {
    u8* data;
    u32 length;
    u32 capacity;
    PtsEntry queue[MPEG_PTS_QUEUE];
    u32 queue_count;
    u32 removals;  // counts es_consume calls that removed bytes
    // Origins of the payloads still held, oldest first; the first one always covers the front
    // byte (a payload that finds the queue full is counted with the one before it).
    SourceEntry sources[MPEG_SOURCE_QUEUE];
    u32 source_count;
};

void ps_append(PsBuffer& b, const u8* src, u32 n);
void es_append(EsBuffer& b, const u8* src, u32 n);
void es_push_pts(EsBuffer& b, i64 pts);
// Records that the bytes appended next come from the packet at stream position `ps_pos`.
void es_push_source(EsBuffer& b, u64 ps_pos);
// Removes the first n bytes. Stamps inside them are dropped, or with `carry` the last of them
// moves to the new front (it belongs to the unit that starts there).
void es_consume(EsBuffer& b, u32 n, bool carry = false);

// Stream state of one movie (zero at creation, released as a whole).
struct MpegStreamState {
    i32 started;
    i64 presentation_start;
    PsBuffer video_ps;
    PsBuffer audio_ps;
    EsBuffer video_es;
    EsBuffer audio_es;
    MpegH264* h264;
    AtracDecoder* atrac;
    i32 atrac_channels;
    i64 video_ts;
    i64 audio_ts;
    i32 end_of_stream;
    i32 video_stream;
    i32 audio_stream;
    i32 full_range;
    u32 bytes_delivered;
    u32 expected_size;
    i32 ring_capacity;
    i32 pictures;  // pictures delivered since the stream started
    // The last video step stopped because the unit it was assembling needs more packets.
    i32 video_waiting;
    // Where the access-unit search stopped, so that a unit growing over many packets is not
    // scanned from its start again each time (valid while no bytes were removed).
    i32 split_valid;
    u32 split_removals;
    i32 split_code;    // start code to examine again (-1: none yet)
    u32 split_search;  // where the search for the following start code goes on
    i32 split_slice_seen;
};

struct MpegStreamEntry {
    u32 id;
    u32 type;
    u32 number;
};

struct MpegContext {
    u32 key;
    u32 ring;
    u8 header[MPEG_HEADER_COPY];
    i64 presentation_start;
    i32 frame_width;
    i32 es_in_use[2];
    i32 picture_ready;
    i32 header_parsed;
    u32 header_size;
    u32 stream_size;
    i32 version_index;
    i32 magic_ok;
    MpegStreamEntry streams[MPEG_MAX_STREAMS];
    MpegStreamState st;
};

// ---- Demultiplexer and decode (mpeg_demux.cpp) ---------------------------------------------
// Parses a PSMF header of `len` bytes (fewer than the header needs read as zero) into `c`.
void psmf_parse_header(MpegContext& c, const u8* hdr, u32 len);

enum MpegDemuxKind : int { DEMUX_VIDEO = 0, DEMUX_AUDIO = 1 };
enum MpegDemuxResult : int { DEMUX_NEED_DATA = 0, DEMUX_WANTED = 1, DEMUX_OTHER = 2 };
int mpeg_demux(PsBuffer& ps, int kind, i32 stream, EsBuffer& es);

// Length of the first whole access unit at the front of `st.video_es` (0 when none is complete
// and `final` is false, the whole length when it is true). Picks up the full-range flag of
// every sequence parameter set it passes.
u32 h264_au_split(MpegStreamState& st, bool final);
// video_full_range_flag of the sequence parameter set whose payload (after the NAL header,
// emulation prevention still in place) is `p`; `current` when the set carries no signal type.
i32 h264_sps_full_range(const u8* p, u32 len, i32 current);

// Drops bytes until an ATRAC3+ frame header leads the audio bytes; true (with the frame's
// size) once that frame is complete.
bool atrac_frame_sync(EsBuffer& es, u32* size);

// One decoded picture in the decoder's own planes.
struct H264Picture {
    const u8* y;
    const u8* u;
    const u8* v;
    int y_stride;
    int uv_stride;
    int width;
    int height;
    bool has_pts;
    i64 pts;
};
MpegH264* h264_create();
// Decodes one access unit (its PTS, when it has one, travels through the decoder with it).
// 1 with a picture, 0 without, -1 without a decoder.
int h264_decode(MpegH264* dec, const u8* data, u32 len, bool has_pts, i64 pts, H264Picture* out);
// Takes one picture the decoder still holds back for reordering; 1 with a picture, else 0.
int h264_flush(MpegH264* dec, H264Picture* out);
// Pictures the decoder still holds back (0 without a decoder).
int h264_pending(MpegH264* dec);
void h264_destroy(MpegH264* dec);

// YUV 4:2:0 to 32-bit RGB (R | G << 8 | B << 16) rows of a frame `frame_width` pixels wide at
// guest address `fb`, clipped at the end of guest memory.
void mpeg_convert_picture(const H264Picture& pic, u32 fb, u32 frame_width, bool full_range);
// One row of that conversion into host memory (chroma rows already picked for the luma row).
void yuv420_to_rgb_row(const u8* y, const u8* u, const u8* v, u32* dst, u32 width, bool full_range);

// Bodies of sceMpegAvcDecode and sceMpegAtracDecode.
void mpeg_video_step(MpegContext& c, u32 fb, u32 frame_width);
void mpeg_audio_step(MpegContext& c, u32 out);
// Frees the buffers and decoders and zeroes the state.
void mpeg_stream_release(MpegStreamState& st);
// Bytes of delivered stream the video side still needs: from the packet that holds the first
// byte not yet decoded to the end of what was delivered. While a unit waits for more packets
// its bytes already taken out of the packets do not count, so a unit larger than the ring
// cannot keep the ring full for ever. After the end of the stream nothing is pending.
u64 mpeg_video_pending(const MpegStreamState& st);

// ---- Handlers (mpeg.cpp) -------------------------------------------------------------------
void sceMpegInit(CpuContext& ctx);
void sceMpegFinish(CpuContext& ctx);
void sceMpegQueryMemSize(CpuContext& ctx);
void sceMpegRingbufferQueryMemSize(CpuContext& ctx);
void sceMpegRingbufferConstruct(CpuContext& ctx);
void sceMpegRingbufferDestruct(CpuContext& ctx);
void sceMpegCreate(CpuContext& ctx);
void sceMpegDelete(CpuContext& ctx);
void sceMpegQueryStreamOffset(CpuContext& ctx);
void sceMpegQueryStreamSize(CpuContext& ctx);
void sceMpegRegistStream(CpuContext& ctx);
void sceMpegUnRegistStream(CpuContext& ctx);
void sceMpegMallocAvcEsBuf(CpuContext& ctx);
void sceMpegFreeAvcEsBuf(CpuContext& ctx);
void sceMpegInitAu(CpuContext& ctx);
void sceMpegQueryAtracEsSize(CpuContext& ctx);
void sceMpegRingbufferAvailableSize(CpuContext& ctx);
void sceMpegRingbufferPut(CpuContext& ctx);
void sceMpegGetAvcAu(CpuContext& ctx);
void sceMpegAvcDecode(CpuContext& ctx);
void sceMpegAvcDecodeStop(CpuContext& ctx);
void sceMpegGetAtracAu(CpuContext& ctx);
void sceMpegAtracDecode(CpuContext& ctx);
void scePsmfSetPsmf(CpuContext& ctx);
void scePsmfGetNumberOfSpecificStreams(CpuContext& ctx);

// The instance whose key is the word at `handle`, or null (tests and the handlers).
MpegContext* mpeg_find(u32 handle);
// Releases every instance and resets the stream-id counter (tests).
void mpeg_reset();

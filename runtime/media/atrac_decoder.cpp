// The ATRAC3+ decoder wrapper over libavcodec (send one packet, receive one frame of planar
// float samples, convert to 16-bit).
#include "runtime/media/atrac_decoder.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include "runtime/media/atrac.h"
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {
// Turns single ATRAC3+ frames into 16-bit samples through a decoder object that owns the codec
// context, one reusable packet and frame, a padded input buffer and two float planes.
// atrac_decoder_create builds it all or returns null, atrac_decode_frame runs one frame through
// it, and atrac_decoder_destroy also cleans up after a half-finished create. Samples pass from the
// codec's frame into the two planes and from there, by atrac_float_to_s16, into the caller's
// buffer.
constexpr int PLANE_SAMPLES = 4096;
// Frames are copied into a host buffer with libavcodec's zeroed tail, so its bit reader may
// look past the frame end without leaving our memory.
constexpr int PACKET_PAD = AV_INPUT_BUFFER_PADDING_SIZE;
}  // namespace

struct AtracDecoder {
    AVCodecContext* codec;
    AVPacket* packet;
    AVFrame* frame;
    int channels;
    int block_align;
    u8* packet_buf;  // block_align + PACKET_PAD bytes
    alignas(32) float left[PLANE_SAMPLES];
    alignas(32) float right[PLANE_SAMPLES];
};

// NaN is tested first because it fails both comparisons and would reach the cast, where the
// conversion is undefined. For example 0.5 gives 16383.5 and so 16383, and -0.5 gives -16383.
i16 atrac_float_to_s16(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 1.0f) return 32767;
    if (x <= -1.0f) return -32767;
    return (i16)(x * 32767.0f);  // |x| < 1 here, so the product fits; truncates toward zero
}

void atrac_decoder_destroy(AtracDecoder* dec) {
    if (!dec) return;
    avcodec_free_context(&dec->codec);
    av_packet_free(&dec->packet);
    av_frame_free(&dec->frame);
    std::free(dec->packet_buf);
    // The object was placed by hand in aligned_alloc memory, so it is destroyed and freed in two
    // steps; delete would not match that allocation.
    dec->~AtracDecoder();
    std::free(dec);
}

AtracDecoder* atrac_decoder_create(int channels, int block_align) {
    if (channels < 1 || channels > 2 || block_align <= 0) return nullptr;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ATRAC3P);
    if (!codec) return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up to 32:
    // 100 would become 128.
    const std::size_t size = (sizeof(AtracDecoder) + 31) & ~std::size_t(31);
    void* mem = std::aligned_alloc(32, size);
    if (!mem) return nullptr;
    std::memset(mem, 0, size);
    AtracDecoder* dec = new (mem) AtracDecoder;
    dec->channels = channels;
    dec->block_align = block_align;
    dec->codec = avcodec_alloc_context3(codec);
    dec->packet = av_packet_alloc();
    dec->frame = av_frame_alloc();
    dec->packet_buf = (u8*)std::calloc(1, (std::size_t)block_align + PACKET_PAD);
    if (!dec->codec || !dec->packet || !dec->frame || !dec->packet_buf) {
        atrac_decoder_destroy(dec);
        return nullptr;
    }
    av_channel_layout_default(&dec->codec->ch_layout, channels);
    dec->codec->sample_rate = 44100;
    dec->codec->block_align = block_align;
    if (avcodec_open2(dec->codec, codec, nullptr) < 0) {
        atrac_decoder_destroy(dec);
        return nullptr;
    }
    return dec;
}

int atrac_decode_frame(AtracDecoder* dec, const u8* frame, int length, i16* out, int out_channels) {
    if (!dec) return -1;
    if (!frame || length <= 0) return AVERROR_INVALIDDATA;  // an empty packet would flush
    if (length > dec->block_align) length = dec->block_align;
    std::memcpy(dec->packet_buf, frame, (std::size_t)length);
    // Cleared for each frame, as a short one would otherwise be followed by bytes of an earlier,
    // longer frame. The cut to block_align above keeps the tail inside packet_buf.
    std::memset(dec->packet_buf + length, 0, PACKET_PAD);
    dec->packet->data = dec->packet_buf;
    dec->packet->size = length;
    int err = avcodec_send_packet(dec->codec, dec->packet);
    // The packet only points at packet_buf and holds no reference, so this resets its fields and
    // leaves the buffer for the next frame.
    av_packet_unref(dec->packet);
    if (err < 0) return err;
    err = avcodec_receive_frame(dec->codec, dec->frame);
    if (err == AVERROR(EAGAIN)) return 0;  // consumed, nothing out yet
    if (err < 0) return err;

    const AVFrame* f = dec->frame;
    int count = f->nb_samples;
    const int planes = f->ch_layout.nb_channels;
    if (f->format != AV_SAMPLE_FMT_FLTP || planes < 1 || !f->data[0] || (planes > 1 && !f->data[1])) {
        av_frame_unref(dec->frame);
        return AVERROR_INVALIDDATA;
    }
    if (count > ATRAC_MAX_FRAME_SAMPLES) count = ATRAC_MAX_FRAME_SAMPLES;
    if (count > 0) {
        std::memcpy(dec->left, f->data[0], (std::size_t)count * sizeof(float));
        std::memcpy(dec->right, planes > 1 ? f->data[1] : f->data[0], (std::size_t)count * sizeof(float));
    }
    // The planes must be filled before this, since it gives up the frame's sample memory.
    av_frame_unref(dec->frame);

    if (out && count > 0) {
        if (out_channels == 2) {
            // A mono stream was copied into both planes above.
            for (int i = 0; i < count; ++i) {
                out[2 * i] = atrac_float_to_s16(dec->left[i]);
                out[2 * i + 1] = atrac_float_to_s16(dec->right[i]);
            }
        } else {
            for (int i = 0; i < count; ++i) out[i] = atrac_float_to_s16(dec->left[i]);
        }
    }
    return count;
}

// The OpenH264 decoder behind the movie library. Pictures may come out later than their
// access unit (Main and High profile streams are reordered), so each unit's time stamp is
// handed to the decoder with it and read back from the picture that comes out.
#include <wels/codec_api.h>
#include <cstring>
#include "runtime/media/mpeg.h"

struct MpegH264 {
    ISVCDecoder* dec;
};

namespace {
// The decoder carries a 64-bit word per unit; a set marker bit tells a real time stamp apart
// from "none" (time stamps themselves are 33-bit values).
constexpr unsigned long long TS_PRESENT = 1ull << 40;
constexpr unsigned long long TS_MASK = (1ull << 33) - 1;

int take_picture(const SBufferInfo& info, unsigned char* const planes[3], H264Picture* out) {
    if (info.iBufferStatus != 1 || !planes[0] || !planes[1] || !planes[2]) return 0;
    const SSysMEMBuffer& sb = info.UsrData.sSystemBuffer;
    out->y = planes[0];
    out->u = planes[1];
    out->v = planes[2];
    out->y_stride = sb.iStride[0];
    out->uv_stride = sb.iStride[1];
    out->width = sb.iWidth;
    out->height = sb.iHeight;
    out->has_pts = (info.uiOutYuvTimeStamp & TS_PRESENT) != 0;
    out->pts = (i64)(info.uiOutYuvTimeStamp & TS_MASK);
    return 1;
}
}  // namespace

MpegH264* h264_create() {
    ISVCDecoder* dec = nullptr;
    if (WelsCreateDecoder(&dec) != 0 || !dec) return nullptr;
    SDecodingParam param;
    std::memset(&param, 0, sizeof param);
    param.eEcActiveIdc = ERROR_CON_SLICE_COPY;
    param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    if (dec->Initialize(&param) != 0) {
        WelsDestroyDecoder(dec);
        return nullptr;
    }
    int level = 0;
    dec->SetOption(DECODER_OPTION_TRACE_LEVEL, &level);
    return new MpegH264{dec};
}

int h264_decode(MpegH264* h, const u8* data, u32 len, bool has_pts, i64 pts, H264Picture* out) {
    if (!h) return -1;
    if (len == 0 || len > 0x7FFFFFFFu) return 0;
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    info.uiInBsTimeStamp = has_pts ? (TS_PRESENT | ((unsigned long long)pts & TS_MASK)) : 0;
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    h->dec->DecodeFrameNoDelay(data, (int)len, planes, &info);
    return take_picture(info, planes, out);
}

int h264_pending(MpegH264* h) {
    if (!h) return 0;
    int remaining = 0;
    h->dec->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &remaining);
    return remaining;
}

int h264_flush(MpegH264* h, H264Picture* out) {
    if (h264_pending(h) <= 0) return 0;
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    h->dec->FlushFrame(planes, &info);
    return take_picture(info, planes, out);
}

void h264_destroy(MpegH264* h) {
    if (!h) return;
    h->dec->Uninitialize();
    WelsDestroyDecoder(h->dec);
    delete h;
}

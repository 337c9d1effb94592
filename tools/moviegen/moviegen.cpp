// Makes small movies for the tests and the demo:
//
//     quillora-moviegen OUT.avi|.mov|.mpg|.mpeg|.mp4|.m4v|.mkv|.webm FRAMES RATE WIDTH HEIGHT
//
// AVI, MOV and MKV files hold MJPEG pictures and 16-bit PCM sound, MPEG files MPEG-1
// pictures and MP2 sound, MP4 and M4V files MPEG-4 pictures and AAC sound, WEBM files VP8
// pictures and Vorbis sound. Frame n is filled with colour n mod 8 of moviegen_colour, so
// that a picture tells which frame it is; the sound is a 1 kHz tone at half the full scale.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// 0xRRGGBB of the eight frame colours.
constexpr uint32_t kColours[8] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
constexpr double kToneHz = 1000.0;

// Ends the process with status 1, so callers go on without an error path and main's cleanup is
// skipped.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "quillora-moviegen: %s\n", what);
    std::exit(1);
}

// What one run shares between opening, encoding and closing. The streams belong to format and go
// with it; main frees the other members itself.
struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    AVPacket* packet = nullptr;
};

// Sends one frame to an encoder and writes every packet it then has ready. One frame may yield no
// packet or several, so the loop runs until the encoder asks for more input or reports its end. A
// null frame starts the final drain, after which the codec takes no more frames.
void write_packets(Output* o, AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0) fail("a frame cannot be encoded");
    while (avcodec_receive_packet(codec, o->packet) == 0) {
        // A picture lasts one frame: without a duration the last one would end where it
        // begins, and the containers that keep the length of a stream (MOV, MP4) would cut
        // it off.
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO && o->packet->duration == 0) o->packet->duration = 1;
        // The codec counts in frames or samples, while the muxer may have chosen another unit for
        // the stream when the header was written, so the stream's time base is read afresh for
        // each packet.
        av_packet_rescale_ts(o->packet, codec->time_base, stream->time_base);
        o->packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, which is why one
        // packet serves the whole run.
        if (av_interleaved_write_frame(o->format, o->packet) < 0) fail("a packet cannot be written");
    }
}

// Opens an encoder and adds its stream. The order matters: setup and the global header flag must
// come before avcodec_open2, and the parameters are copied after it because opening can fill in
// the extradata and the frame size.
AVCodecContext* open_codec(Output* o, AVCodecID id, AVStream** stream, void (*setup)(AVCodecContext*, void*), void* data) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) fail("no encoder");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    setup(c, data);
    if (o->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) fail("the encoder cannot be opened");
    *stream = avformat_new_stream(o->format, nullptr);
    avcodec_parameters_from_context((*stream)->codecpar, c);
    (*stream)->time_base = c->time_base;
    return c;
}

// A kind of file: its container and codecs. MJPEG pictures are full-range, the others
// studio-range; sound other than PCM is at 44.1 kHz.
struct Kind {
    const char* extensions[2];
    const char* container;
    AVCodecID video, audio;
};
constexpr Kind kKinds[] = {
    {{"avi", nullptr}, "avi", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE},
    {{"mov", nullptr}, "mov", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE},
    {{"mkv", nullptr}, "matroska", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE},
    {{"mpg", "mpeg"}, "mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2},
    {{"mp4", "m4v"}, "mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC},
    {{"webm", nullptr}, "webm", AV_CODEC_ID_VP8, AV_CODEC_ID_VORBIS},
};

struct VideoSetup {
    const Kind* kind;
    int rate, width, height;
};

// Settings passed to open_codec; data is a VideoSetup that has to live only through that call.
void setup_video(AVCodecContext* c, void* data) {
    const auto* v = static_cast<const VideoSetup*>(data);
    const bool mjpeg = v->kind->video == AV_CODEC_ID_MJPEG;
    c->width = v->width;
    c->height = v->height;
    c->time_base = AVRational{1, v->rate};
    c->framerate = AVRational{v->rate, 1};
    c->pix_fmt = mjpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    c->gop_size = mjpeg ? 1 : 6;
    // Without B-frames, packets leave the encoder in display order.
    c->max_b_frames = 0;
    c->bit_rate = 400000;
    c->qmin = 2;
    // The low ceiling on the quantizer holds the flat colours close to their values even where the
    // bit rate would ask for coarser steps.
    c->qmax = v->kind->video == AV_CODEC_ID_VP8 ? 10 : 4;
}

void setup_audio(AVCodecContext* c, void* data) {
    const auto* kind = static_cast<const Kind*>(data);
    const bool pcm = kind->audio == AV_CODEC_ID_PCM_S16LE;
    // Takes the first format the encoder lists; main's sample loop writes 16-bit integers for S16
    // and floats for anything else.
    c->sample_fmt = c->codec->sample_fmts ? c->codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    c->sample_rate = pcm ? 22050 : 44100;
    // With one channel, planar and interleaved samples lie alike, so main can fill data[0] in both
    // cases.
    av_channel_layout_default(&c->ch_layout, 1);
    c->time_base = AVRational{1, c->sample_rate};
    c->bit_rate = 64000;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) fail("usage: quillora-moviegen OUT FRAMES RATE WIDTH HEIGHT");
    av_log_set_level(AV_LOG_ERROR);
    const std::string out = argv[1];
    const int frames = std::atoi(argv[2]), rate = std::atoi(argv[3]);
    const int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    // atoi gives 0 for text that is no number, so that is refused here too. Sizes must be even
    // because 4:2:0 chroma planes have half the width and height.
    if (frames <= 0 || rate <= 0 || width <= 0 || height <= 0 || width % 2 || height % 2) fail("bad numbers");
    std::string ext = out.substr(out.find_last_of('.') + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
        for (const char* e : k.extensions)
            if (e && ext == e) kind = &k;
    if (!kind) fail("no such container");
    const bool mjpeg = kind->video == AV_CODEC_ID_MJPEG;
    Output o;
    // The container is named from kKinds and not left to a guess from the file name, so m4v gets
    // the mp4 muxer.
    if (avformat_alloc_output_context2(&o.format, nullptr, kind->container, out.c_str()) < 0) fail("no such container");
    VideoSetup v{kind, rate, width, height};
    o.video = open_codec(&o, kind->video, &o.video_stream, setup_video, &v);
    o.audio = open_codec(&o, kind->audio, &o.audio_stream, setup_audio, const_cast<Kind*>(kind));
    o.packet = av_packet_alloc();
    if (avio_open(&o.format->pb, out.c_str(), AVIO_FLAG_WRITE) < 0) fail("the file cannot be made");
    // Both streams must exist by now, since the header describes them.
    if (avformat_write_header(o.format, nullptr) < 0) fail("the header cannot be written");

    AVFrame* picture = av_frame_alloc();
    picture->format = o.video->pix_fmt;
    picture->width = width;
    picture->height = height;
    av_frame_get_buffer(picture, 0);
    AVFrame* sound = av_frame_alloc();
    sound->format = o.audio->sample_fmt;
    sound->sample_rate = o.audio->sample_rate;
    av_channel_layout_copy(&sound->ch_layout, &o.audio->ch_layout);
    // PCM has no fixed frame size and reports 0, so blocks of 1024 are used.
    sound->nb_samples = o.audio->frame_size > 0 ? o.audio->frame_size : 1024;
    av_frame_get_buffer(sound, 0);

    // Widened before multiplying: 100000 frames at 44100 Hz would overflow an int.
    const int64_t total_samples = static_cast<int64_t>(frames) * o.audio->sample_rate / rate;
    int64_t sample = 0;
    for (int n = 0; n < frames; ++n) {
        const uint32_t c = kColours[n % 8];
        const double r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        // Full-range for MJPEG, studio range for the others.
        double y = 0.299 * r + 0.587 * g + 0.114 * b, u = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
               w = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
        if (!mjpeg) {
            y = 16 + y * 219 / 255;
            u = 128 + (u - 128) * 224 / 255;
            w = 128 + (w - 128) * 224 / 255;
        }
        // Rounds and clamps. Full-range red gives w = 255.5, which rounding takes to 256 and the
        // clamp back to 255; in studio range it becomes 240.
        const auto byte = [](double v) { return static_cast<int>(std::clamp(v + 0.5, 0.0, 255.0)); };
        // The encoder may still hold the last picture's buffer; this copies it if so, before the
        // pixels change.
        av_frame_make_writable(picture);
        // Filled row by row because linesize may be wider than the picture.
        for (int row = 0; row < height; ++row) std::memset(picture->data[0] + row * picture->linesize[0], byte(y), width);
        for (int row = 0; row < height / 2; ++row) {
            std::memset(picture->data[1] + row * picture->linesize[1], byte(u), width / 2);
            std::memset(picture->data[2] + row * picture->linesize[2], byte(w), width / 2);
        }
        picture->pts = n;
        write_packets(&o, o.video, o.video_stream, picture);
        // The sound of this frame's time.
        const int64_t until = static_cast<int64_t>(n + 1) * o.audio->sample_rate / rate;
        // Whole blocks are written once the pictures have reached their end, and the last frame
        // pads past the total. With 10 frames at 25 and 22050 Hz, the total is 8820: frame 0
        // reaches 882 and writes nothing, frame 1 reaches 1764 and writes one block, and the last
        // frame writes two, ending at 9216.
        while (sample + sound->nb_samples <= until || (n == frames - 1 && sample < total_samples)) {
            av_frame_make_writable(sound);
            for (int k = 0; k < sound->nb_samples; ++k) {
                // The phase comes from the absolute sample number, so the tone runs on unbroken
                // between blocks.
                const double t = std::sin(2 * M_PI * kToneHz * static_cast<double>(sample + k) / o.audio->sample_rate);
                if (sound->format == AV_SAMPLE_FMT_S16) reinterpret_cast<int16_t*>(sound->data[0])[k] = static_cast<int16_t>(16383 * t);
                else reinterpret_cast<float*>(sound->data[0])[k] = static_cast<float>(0.5 * t);
            }
            sound->pts = sample;
            write_packets(&o, o.audio, o.audio_stream, sound);
            sample += sound->nb_samples;
        }
    }
    // Both encoders are drained before the trailer, or the packets they still hold would be lost.
    write_packets(&o, o.video, o.video_stream, nullptr);
    write_packets(&o, o.audio, o.audio_stream, nullptr);
    av_write_trailer(o.format);
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&o.packet);
    avcodec_free_context(&o.video);
    avcodec_free_context(&o.audio);
    // Closed after the trailer is written and before the context that holds pb is freed, as
    // freeing it does not close the file.
    avio_closep(&o.format->pb);
    avformat_free_context(o.format);
    return 0;
}

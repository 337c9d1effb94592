// Playing a 640 x 480 MPEG-1 movie of 25 frames a second to the screen through the
// player's movie driver (every frame sought in turn and drawn on the screen's device
// context), against decoding and converting its frames with the libraries alone.
// Target: at most 1.3 times.
#include "ratio.h"

#include "platform/kernel/drives.h"
#include "platform/win.h"

#include <quillora/xmo.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kFrames = 100;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::string folder;
QuilloraXmoEntry entry = nullptr;

void prepare() {
    folder = (std::filesystem::temp_directory_path() / ("quillora-bench-qmovie-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    const std::string make = std::string(QUILLORA_MOVIEGEN) + " " + folder + "/movie.mpg " + std::to_string(kFrames) +
                             " 25 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " 2>/dev/null";
    if (std::system(make.c_str()) != 0) std::abort();
    setenv("QUILLORA_DRIVE_C", folder.c_str(), 1);
    win::drives_reset();
    win::HMODULE module = win::LoadLibraryA(QUILLORA_MOVIE_DRIVER);
    entry = module ? reinterpret_cast<QuilloraXmoEntry>(win::GetProcAddress(module, "xmo_entry")) : nullptr;
    if (!entry) std::abort();
}

int16_t call(QuilloraXmoInstance* in, uint16_t command, const void* block) {
    return entry(in, command, reinterpret_cast<intptr_t>(block));
}

void play(benchmark::State& state) {
    win::HDC screen = win::GetDC(nullptr);
    for (auto _ : state) {
        QuilloraXmoInstance in{};
        QuilloraXmoOpen open{};
        call(&in, 4, &open);
        const QuilloraXmoFile names{"C:\\movie.mpg", "C:\\movie.mpg"};
        if (call(&in, 10, &names) != 0) std::abort();
        const QuilloraXmoDraw draw{reinterpret_cast<HDC>(screen), 0, 0, kWidth, kHeight};
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            entry(&in, 17, frame);
            call(&in, 23, &draw);
        }
        entry(&in, 5, 0);
        entry(&in, 6, 0);
    }
    win::ReleaseDC(nullptr, screen);
}

void decode(benchmark::State& state) {
    const std::string path = folder + "/movie.mpg";
    std::vector<uint8_t> bits(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) std::abort();
        avformat_find_stream_info(format, nullptr);
        const AVCodec* decoder = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        codec->thread_count = 1;
        avcodec_open2(codec, decoder, nullptr);
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        SwsContext* scale = nullptr;
        uint8_t* rows[1] = {bits.data()};
        int pitch[1] = {kWidth * 4};
        const auto take = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                scale = sws_getCachedContext(scale, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                             kWidth, kHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                sws_scale(scale, frame->data, frame->linesize, 0, frame->height, rows, pitch);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            take();
        }
        avcodec_send_packet(codec, nullptr);
        take();
        sws_freeContext(scale);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
}

BENCHMARK(play)->Name("play_mpeg1/ours")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(decode)->Name("play_mpeg1/std")->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::stay_on_one_processor();
    // Each run of either side opens and closes a decoder, whose frames free megabytes.
    // The C library hands freed memory back to the system below thresholds it raises as
    // large blocks are freed, so whether a side faults its memory in again at every run
    // would depend on what the process happened to free before (the side that frees a
    // large buffer of its own is spared). Fixed thresholds treat both sides alike.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    prepare();
    const int failed = bench_ratio::run(argc, argv, 1.3);
    std::filesystem::remove_all(folder);
    return failed;
}

// Playing a 640 x 480 MPEG-1 movie of 25 frames a second to the screen through the
// player's movie driver (every frame sought in turn and drawn on the screen's device
// context), against decoding and converting its frames with the libraries alone.
// The two alternate, a play and a decoding in each pair, the first of them taking turns,
// so that the load of a shared machine falls on both alike; the figure is the median over
// the pairs of the play's time over the decoding's. Target: at most 1.2 times.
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
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrames = 100;
constexpr int kPairs = 15;
constexpr double kTarget = 1.2;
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

void play() {
    win::HDC screen = win::GetDC(nullptr);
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
    win::ReleaseDC(nullptr, screen);
}

void decode() {
    const std::string path = folder + "/movie.mpg";
    // The rows the frames are converted into, kept from run to run.
    static std::vector<uint8_t> bits(static_cast<size_t>(kWidth) * kHeight * 4);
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

// The real and processor time of one run, in milliseconds.
struct Spent {
    double real = 0, processor = 0;
};

double processor_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <class F> Spent timed(F run) {
    const auto start = std::chrono::steady_clock::now();
    const double processor = processor_ms();
    run();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            processor_ms() - processor};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<Spent> ours, theirs;

void pairs(benchmark::State& state) {
    bool play_first = true;
    for (auto _ : state) {
        if (play_first) ours.push_back(timed(play));
        theirs.push_back(timed(decode));
        if (!play_first) ours.push_back(timed(play));
        play_first = !play_first;
    }
    state.counters["pairs"] = static_cast<double>(ours.size());
}
BENCHMARK(pairs)->Name("play_mpeg1/alternating with the libraries alone")->Iterations(kPairs)->Unit(benchmark::kMillisecond);

// Prints the medians of the runs and of the pairs' ratios; answers 0 when the real-time
// figure meets the target.
int report() {
    if (ours.empty() || ours.size() != theirs.size()) {
        std::printf("play_mpeg1: no figure, target %.2f times the libraries alone\n", kTarget);
        return 1;
    }
    std::vector<double> real, processor, ours_real, theirs_real;
    for (size_t i = 0; i < ours.size(); ++i) {
        real.push_back(ours[i].real / theirs[i].real);
        processor.push_back(ours[i].processor / theirs[i].processor);
        ours_real.push_back(ours[i].real);
        theirs_real.push_back(theirs[i].real);
    }
    const double ratio = median(real);
    const bool ok = ratio <= kTarget;
    std::printf("play_mpeg1: %zu pairs, medians %.1f ms played, %.1f ms decoded and converted alone\n", ours.size(),
                median(ours_real), median(theirs_real));
    std::printf("play_mpeg1: %.2f times the libraries alone (processor time %.2f; target %.2f) %s\n", ratio,
                median(processor), kTarget, ok ? "ok" : "SLOWER THAN TARGET");
    return ok ? 0 : 1;
}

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
    bench_ratio::initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const int failed = report();
    std::filesystem::remove_all(folder);
    return failed;
}

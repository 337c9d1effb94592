// Media: sound, movies, video and the OLE layer, between the presentation and the engine.
//
// Frame movies: movies kept inside the piece as a series of 8-bit device-independent
// frames, each a difference over the frames before it, some of them key frames. The
// renderer composes frames into an off-screen image bitmap (and, for the masked draw
// modes, a mask bitmap), converts the colour tables for the display once per table, draws
// the composed image through a redraw area with the raster operations of the icon's draw
// mode, and preloads the records of the next frame.
//
// Stored formats (little endian, laid out by the tables below). The movie block (item 28
// of the Movie icon's group) starts with the kind 4098; its wrap flag says the movie
// stores one more frame that leads from the last frame back to the first. The movie data,
// the first record of the icon's chunk list, starts with a head that gives the number of
// colour tables and their size (4 bytes a colour), where the frame records, the 40-byte
// bitmap-information template and the colour tables (quads blue, green, red, 0) lie, and
// the palette checksum (0 none) and place of the precomputed index tables (one u16
// palette index per colour). A frame record's flags are 0x01 image bits RLE8, 0x02 mask
// bits RLE8 and 0x40 key frame; its changed rectangle counts from the movie's top-left;
// its image and mask bits are each a chunk-list entry, an offset and a size.
#pragma once

#include "base/layout.h"
#include "base/mem.h"
#include "present/rlist.h"
#include "store/nd.h"
#include "platform/win.h"

#include <cstdint>
#include <vector>

constexpr int16_t FM_KIND = 4098;
constexpr uint32_t FM_MOVIE_BLOCK_SIZE = 22;
constexpr uint32_t FM_DATA_HEAD = 34;
constexpr uint32_t FM_FRAME_RECORD_SIZE = 32;
constexpr uint32_t FM_INFO_SIZE = 40;
// The picture header of a movie's bitmaps, as the platform's drawing takes it.
using FmInfo = win::BITMAPINFOHEADER;
inline constexpr auto FM_INFO_LAYOUT = layout::table<FmInfo, FM_INFO_SIZE>(
    layout::u32("size", 0, &FmInfo::biSize), layout::s32("width", 4, &FmInfo::biWidth),
    layout::s32("height", 8, &FmInfo::biHeight), layout::u16("planes", 12, &FmInfo::biPlanes),
    layout::u16("bit_count", 14, &FmInfo::biBitCount), layout::u32("compression", 16, &FmInfo::biCompression),
    layout::u32("image_size", 20, &FmInfo::biSizeImage), layout::s32("x_per_metre", 24, &FmInfo::biXPelsPerMeter),
    layout::s32("y_per_metre", 28, &FmInfo::biYPelsPerMeter), layout::u32("colours_used", 32, &FmInfo::biClrUsed),
    layout::u32("colours_important", 36, &FmInfo::biClrImportant));
// The largest side of a frame movie's bitmaps.
constexpr int32_t FM_MAX_SIDE = 4096;

constexpr uint16_t FM_IMAGE_RLE8 = 0x01;
constexpr uint16_t FM_MASK_RLE8 = 0x02;
constexpr uint16_t FM_KEY_FRAME = 0x40;

// Draw modes (the icon's draw-mode option): 0 the mask from the image's own colours, 1
// from the frame's mask bits, 3 a plain copy; any other combines the image with the
// screen by destination XNOR source.
enum : int { FM_MASK_FROM_IMAGE = 0, FM_MASK_BITS = 1, FM_COPY = 3 };
constexpr win::DWORD FM_XNOR = 0x00990066;

// Flag of a movie: black, not white, is the transparent colour.
constexpr uint8_t FM_BLACK_TRANSPARENT = 0x02;

// The movie block's fields.
struct FmMovieBlock {
    int32_t frames = 0;
    int16_t width = 0;
    int16_t height = 0;
    bool wrap = false;
};
// The fields after the kind (an i16 at 0, FM_KIND).
inline constexpr auto FM_MOVIE_BLOCK_LAYOUT = layout::table<FmMovieBlock, FM_MOVIE_BLOCK_SIZE>(
    layout::s32("frames", 2, &FmMovieBlock::frames), layout::s16("width", 16, &FmMovieBlock::width),
    layout::s16("height", 18, &FmMovieBlock::height), layout::u16("wrap", 20, &FmMovieBlock::wrap));
// Reads a movie block: false unless it is a frame movie's of at least one frame and a
// size of 1 ... 4096 pixels a side.
bool fm_read_movie_block(const uint8_t* bytes, uint32_t length, FmMovieBlock* out);

struct FrameRecord {
    uint16_t flags;
    int16_t left, top, right, bottom;
    uint16_t table;
    uint16_t image_entry;
    int32_t image_offset;
    int32_t image_size;
    uint16_t mask_entry;
    int32_t mask_offset;
    int32_t mask_size;
};
inline constexpr auto FM_FRAME_RECORD_LAYOUT = layout::table<FrameRecord, FM_FRAME_RECORD_SIZE>(
    layout::u16("flags", 0, &FrameRecord::flags), layout::s16("left", 2, &FrameRecord::left),
    layout::s16("top", 4, &FrameRecord::top), layout::s16("right", 6, &FrameRecord::right),
    layout::s16("bottom", 8, &FrameRecord::bottom), layout::u16("table", 10, &FrameRecord::table),
    layout::u16("image_entry", 12, &FrameRecord::image_entry), layout::s32("image_offset", 14, &FrameRecord::image_offset),
    layout::s32("image_size", 18, &FrameRecord::image_size), layout::u16("mask_entry", 22, &FrameRecord::mask_entry),
    layout::s32("mask_offset", 24, &FrameRecord::mask_offset), layout::s32("mask_size", 28, &FrameRecord::mask_size));

// The state of an open frame movie.
struct FrameMovie {
    NodeId icon = 0;               // the icon that holds the movie, after library links
    FmMovieBlock block;
    ChunkList chunks = nullptr;
    MemHandle data = nullptr;      // chunk-list entry 1, locked while the movie is open
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    // The movie data's head.
    uint16_t tables = 0;
    uint16_t table_size = 0;
    uint32_t frames_at = 0;
    uint32_t info_at = 0;
    uint32_t tables_at = 0;
    uint32_t checksum = 0;
    uint32_t index_at = 0;
    // The size of the movie's bitmaps, from the picture header at info_at.
    int32_t template_width = 0;
    int32_t template_height = 0;

    int draw_mode = 0;
    uint8_t flags = 0;             // FM_BLACK_TRANSPARENT
    bool palette_device = false;   // colour tables become u16 palette indexes
    uint32_t table_bytes = 0;      // 256 x 2 or 256 x 4
    win::HBITMAP image = nullptr;
    win::HBITMAP mask = nullptr;
    // One entry per colour table: the 40-byte template and the converted table; an entry
    // whose first word is 0 is not built yet.
    std::vector<uint8_t> color_cache;
    std::vector<uint8_t> mask_cache;
    int32_t last_rendered = -1;
};
// The movie data's head, read into the open movie.
inline constexpr auto FM_DATA_HEAD_LAYOUT = layout::table<FrameMovie, FM_DATA_HEAD>(
    layout::u16("tables", 4, &FrameMovie::tables), layout::u16("table_size", 6, &FrameMovie::table_size),
    layout::u32("frames_at", 8, &FrameMovie::frames_at), layout::u32("info_at", 16, &FrameMovie::info_at),
    layout::u32("tables_at", 20, &FrameMovie::tables_at), layout::u32("checksum", 26, &FrameMovie::checksum),
    layout::u32("index_at", 30, &FrameMovie::index_at));

// The highest frame number: the last frame index, or the wrap frame after it.
int32_t fm_frame_limit(const FrameMovie* movie);
// The frames a render of `current` composes, in order; empty when the image is already
// at that frame.
std::vector<int32_t> fm_render_frames(const FrameMovie* movie, int32_t current);

// Prepares the movie of the icon (resolved through its library link) from its movie
// block, its colour tables converted for the screen and the current palette: 1, or 0 with nothing held when the icon has no usable chunk list, its movie data
// does not hold together or the bitmaps cannot be made.
int fm_open_movie(NodeId icon, const FmMovieBlock& block, FrameMovie* movie, win::HDC screen);
// The same over a chunk list, which the movie takes over (it is freed with the movie, or
// at once when the open fails), with the draw mode and flags given.
int fm_open_chunks(ChunkList chunks, const FmMovieBlock& block, int draw_mode, uint8_t flags, FrameMovie* movie,
                   win::HDC screen);
// Brings the image (and mask) bitmap up to the frame: 1, or 0 when a frame's records
// cannot be loaded or do not hold together (the frames composed before stay).
int fm_render_frame(FrameMovie* movie, int32_t current, win::HDC memory_dc);
// Renders and draws the frame at the object's place: the whole object, or the part of it
// that the redraw list covers. 0 when the render failed.
int fm_draw_frame(FrameMovie* movie, int32_t current, win::HDC dc, const win::RECT* object, RectList redraw, int whole);
// The union of the changed rects of the frames the next render of `current` composes;
// empty without movie data.
void fm_frame_bounds(const FrameMovie* movie, int32_t current, win::RECT* out);
// Copies frame record n: false when it lies outside the movie data.
bool fm_read_frame_record(const FrameMovie* movie, int32_t frame, FrameRecord* out);
// Loads and releases the records of the frame after `current`, so that the record cache
// holds them for the next render.
void fm_preload_next(FrameMovie* movie, int32_t current);
void fm_close_movie(FrameMovie* movie);

// Start-up: whether mask bitmaps may be monochrome (never on Windows NT, which the
// platform is). Always answers 1.
int fm_probe_rle8_support();
// Whether masks are monochrome bitmaps; the probe sets it, tests set it to draw through
// both kinds of mask.
void fm_set_mono_masks(bool on);

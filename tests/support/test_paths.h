// Where the tests find the files and programs of the tree they were built in.
//
// The values live in one small source that CMake generates for each build tree
// (generated/test_paths.cpp), never on a compiler's command line: every other object of
// the tests is then the same in any clone of the repository, wherever it lies, and a clone
// in a new folder takes them from the compiler cache.
#pragma once

namespace test_paths {
extern const char player[];           // the player
extern const char source_dir[];       // the repository
extern const char binary_dir[];       // the build tree
extern const char sdk_dir[];          // sdk/ of the repository
extern const char c_compiler[];       // the C compiler of the build
extern const char export_list[];      // the list of the player's exported names
extern const char moviegen[];         // quillora-moviegen
extern const char movie_driver[];     // the player's movie driver
extern const char video_driver[];     // the player's video-device driver
extern const char test_library[];     // a plain shared object
extern const char usercode_fixture[];  // user-code libraries of tests/fixtures/outside
extern const char retry_fixture[];
extern const char requests_fixture[];
extern const char movie_drivers[];    // the folder of the movie and video drivers with scripted answers
extern const char counter_server[];   // in-process servers of the component model
extern const char swatch_server[];
extern const char utility_standin[];  // a library that is not the OLE utility library
extern const char kitlet_dir[];       // the folder of the test Kitlets
} // namespace test_paths

#define QUILLORA_PLAYER test_paths::player
#define QUILLORA_SOURCE_DIR test_paths::source_dir
#define QUILLORA_BINARY_DIR test_paths::binary_dir
#define QUILLORA_SDK_DIR test_paths::sdk_dir
#define QUILLORA_C_COMPILER test_paths::c_compiler
#define QUILLORA_EXPORT_LIST test_paths::export_list
#define QUILLORA_MOVIEGEN test_paths::moviegen
#define QUILLORA_MOVIE_DRIVER test_paths::movie_driver
#define QUILLORA_VIDEO_DRIVER test_paths::video_driver
#define QUILLORA_TEST_LIBRARY test_paths::test_library
#define QUILLORA_USERCODE_FIXTURE test_paths::usercode_fixture
#define QUILLORA_RETRY_FIXTURE test_paths::retry_fixture
#define QUILLORA_REQUESTS_FIXTURE test_paths::requests_fixture
#define QUILLORA_MOVIE_DRIVERS test_paths::movie_drivers
#define QUILLORA_COUNTER_SERVER test_paths::counter_server
#define QUILLORA_SWATCH_SERVER test_paths::swatch_server
#define QUILLORA_UTILITY_STANDIN test_paths::utility_standin
#define QUILLORA_KITLET_DIR test_paths::kitlet_dir

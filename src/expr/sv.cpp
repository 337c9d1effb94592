// The system-variable table and the getters, setters and resets behind it.
#include "expr/sv.h"

#include "base/clk.h"
#include "base/intl.h"
#include "base/mem.h"
#include "base/util.h"
#include "expr/ev_nameidx.h"
#include "expr/ev_str.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "store/nd.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const SysVarEntry TABLE[SV_COUNT] = {
    {VT_STRING, 1, SVK_INTERACTION},  // 8193 NumEntry
    {VT_INTEGER, 2, SVK_DECISION},  // 8194 RepCount
    {VT_INTEGER, 99, 0},  // 8195 Random
    {VT_INTEGER, 99, SV_WRITABLE},  // 8196 Precision
    {VT_INTEGER, 99, SV_WRITABLE},  // 8197 MaxRand
    {VT_INTEGER, 99, SV_WRITABLE},  // 8198 MinRand
    {VT_STRING, 1, SVK_INTERACTION},  // 8199 NumEntry2
    {VT_STRING, 1, SVK_INTERACTION},  // 8200 NumEntry3
    {VT_STRING, 1, SVK_INTERACTION | SV_WRITABLE},  // 8201 EntryText
    {VT_INTEGER, 1, SVK_INTERACTION},  // 8202 NumCount
    {VT_REAL, 1, SVK_INTERACTION},  // 8203 TimeInInteraction
    {VT_INTEGER, 1, SVK_INTERACTION},  // 8204 Tries
    {VT_INTEGER, 1, SVK_RESPONSE},  // 8205 ChoiceNumber
    {VT_INTEGER, 1, SVK_INTERACTION},  // 8206 ChoiceCount
    {VT_INTEGER, 1, SVK_INTERACTION},  // 8207 ResponseStatus
    {VT_STRING, 1, SVK_INTERACTION},  // 8208 Correct
    {VT_INTEGER, 4, 0},  // 8209 WindowLeft
    {VT_INTEGER, 1, SVK_INTERACTION},  // 8210 CorrectChoice
    {VT_INTEGER, 1, SVK_INTERACTION},  // 8211 ChoicesMatched
    {VT_INTEGER, 1, SVK_INTERACTION},  // 8212 WordCount
    {VT_INTEGER, 1, SVK_INTERACTION},  // 8213 CharCount
    {VT_INTEGER, 1, SVK_RESPONSE},  // 8214 TimesMatched
    {SVT_LOGICAL, 1, SVK_RESPONSE},  // 8215 MatchedEver
    {VT_INTEGER, 1, SVK_RESPONSE | SV_WRITABLE},  // 8216 BranchPath
    {VT_STRING, 1, SV_WRITABLE},  // 8217 JudgeString
    {VT_STRING, 1, SV_WRITABLE},  // 8218 PresetEntry
    {VT_INTEGER, 1, SV_WRITABLE},  // 8219 JudgedInteractions
    {VT_INTEGER, 1, SV_WRITABLE},  // 8220 JudgedResponses
    {VT_INTEGER, 1, SV_WRITABLE},  // 8221 TotalCorrect
    {VT_INTEGER, 1, SV_WRITABLE},  // 8222 TotalWrong
    {VT_INTEGER, 1, SV_WRITABLE},  // 8223 FirstTryCorrect
    {VT_INTEGER, 1, SV_WRITABLE},  // 8224 FirstTryWrong
    {VT_INTEGER, 1, 0},  // 8225 PercentCorrect
    {VT_INTEGER, 1, 0},  // 8226 PercentWrong
    {VT_INTEGER, 2, SVK_PATH},  // 8227 PathSelected
    {VT_INTEGER, 2, SVK_PATH},  // 8228 TimesSelected
    {SVT_LOGICAL, 2, SVK_PATH},  // 8229 SelectedEver
    {VT_STRING, 4, 0},  // 8230 FileTitle
    {VT_STRING, 7, 0},  // 8231 FileName
    {VT_STRING, 4, SV_WRITABLE},  // 8232 UserName
    {VT_STRING, 4, SV_WRITABLE},  // 8233 FirstName
    {VT_INTEGER, 4, 0},  // 8234 Sessions
    {VT_INTEGER, 4, 0},  // 8235 WindowWidth
    {VT_INTEGER, 4, 0},  // 8236 WindowHeight
    {VT_INTEGER, 4, 0},  // 8237 ClickX
    {VT_INTEGER, 4, 0},  // 8238 ClickY
    {VT_INTEGER, 4, 0},  // 8239 CursorX
    {VT_INTEGER, 4, 0},  // 8240 CursorY
    {VT_STRING, 3, 0},  // 8241 FirstDate
    {VT_STRING, 3, 0},  // 8242 StartTime
    {VT_REAL, 3, 0},  // 8243 ElapsedDays
    {VT_STRING, 3, 0},  // 8244 TotalTime
    {VT_REAL, 3, 0},  // 8245 TotalHours
    {VT_STRING, 3, 0},  // 8246 SessionTime
    {VT_REAL, 3, 0},  // 8247 SessionHours
    {VT_REAL, 3, 0},  // 8248 SystemSeconds
    {VT_REAL, 3, 0},  // 8249 ClickSeconds
    {VT_STRING, 3, 0},  // 8250 Date
    {VT_STRING, 3, 0},  // 8251 Time
    {VT_STRING, 3, 0},  // 8252 DayName
    {VT_INTEGER, 3, 0},  // 8253 Day
    {VT_STRING, 3, 0},  // 8254 MonthName
    {VT_INTEGER, 3, 0},  // 8255 Month
    {VT_INTEGER, 3, 0},  // 8256 Year
    {VT_STRING, 3, 0},  // 8257 FullDate
    {VT_STRING, 4, 0},  // 8258 Key
    {VT_INTEGER, 4, 0},  // 8259 KeyNum
    {VT_INTEGER, 9, SVK_EXECUTING},  // 8260 ExecutingIconID
    {VT_REAL, 4, 0},  // 8261 Pi
    {VT_REAL, 4, 0},  // 8262 e
    {VT_INTEGER, 99, 0},  // 8263 (hidden stored value, no name)
    {VT_STRING, 4, 0},  // 8264 Version
    {VT_INTEGER, 99, 0},  // 8265 (hidden stored value, no name)
    {VT_STRING, 3, 0},  // 8266 FullTime
    {VT_REAL, 1, SVK_ICON},  // 8267 TimeRemaining
    {VT_REAL, 1, SVK_INTERACTION},  // 8268 ResponseTime
    {VT_INTEGER, 4, 0},  // 8269 Machine
    {VT_STRING, 4, 0},  // 8270 MachineName
    {VT_INTEGER, 4, 0},  // 8271 OSNumber
    {VT_STRING, 4, 0},  // 8272 OSName
    {SVT_LOGICAL, 4, 0},  // 8273 ShiftDown
    {SVT_LOGICAL, 4, 0},  // 8274 CommandDown
    {SVT_LOGICAL, 4, 0},  // 8275 AltDown
    {SVT_LOGICAL, 4, 0},  // 8276 CapsLock
    {SVT_LOGICAL, 4, 0},  // 8277 MouseDown
    {VT_INTEGER, 9, SVK_ICON},  // 8278 DisplayX
    {VT_INTEGER, 9, SVK_ICON},  // 8279 DisplayY
    {VT_REAL, 9, SVK_ICON},  // 8280 PathPosition
    {VT_REAL, 9, SVK_ICON},  // 8281 PositionX
    {VT_REAL, 9, SVK_ICON},  // 8282 PositionY
    {SVT_LOGICAL, 9, SVK_ICON},  // 8283 Moving
    {SVT_LOGICAL, 9, SVK_ICON},  // 8284 Animating
    {SVT_LOGICAL, 9, SVK_ICON},  // 8285 Dragging
    {VT_STRING, 1, SVK_RESPONSE},  // 8286 MatchedIconTitle
    {VT_INTEGER, 1, SVK_RESPONSE},  // 8287 ResponseType
    {VT_INTEGER, 4, SV_WRITABLE},  // 8288 EvalStatus
    {VT_STRING, 4, SV_WRITABLE},  // 8289 EvalMessage
    {SVT_LOGICAL, 9, SVK_ICON | SV_WRITABLE},  // 8290 Movable
    {VT_STRING, 9, SVK_EXECUTING},  // 8291 ExecutingIconTitle
    {VT_INTEGER, 3, 0},  // 8292 Hour
    {VT_INTEGER, 3, 0},  // 8293 Minute
    {VT_INTEGER, 3, 0},  // 8294 Sec
    {SVT_LOGICAL, 4, SV_WRITABLE},  // 8295 Resume
    {VT_INTEGER, 5, SVK_ICON},  // 8296 VideoFrame
    {VT_INTEGER, 6, SV_WRITABLE},  // 8297 LastX
    {VT_INTEGER, 6, SV_WRITABLE},  // 8298 LastY
    {SVT_LOGICAL, 2, SVK_DECISION},  // 8299 AllSelected
    {VT_INTEGER, 2, SVK_DECISION},  // 8300 PathCount
    {VT_INTEGER, 7, 0},  // 8301 DiskBytes
    {VT_INTEGER, 4, 0},  // 8302 MemoryAvailable
    {VT_INTEGER, 7, 0},  // 8303 FileSize
    {SVT_LOGICAL, 9, SVK_ICON},  // 8304 Within
    {VT_STRING, 7, 0},  // 8305 RecordsLocation
    {VT_INTEGER, 99, 0},  // 8306 DirectorySize
    {VT_INTEGER, 4, 0},  // 8307 WindowTop
    {VT_STRING, 7, 0},  // 8308 FileLocation
    {VT_STRING, 99, 0},  // 8309 CreatorProgram
    {VT_INTEGER, 99, SV_WRITABLE},  // 8310 ButtonTime
    {VT_INTEGER, 99, SV_WRITABLE},  // 8311 MenuTime
    {SVT_LOGICAL, 5, SVK_ICON},  // 8312 VideoDone
    {SVT_LOGICAL, 5, SVK_ICON},  // 8313 VideoResponding
    {SVT_LOGICAL, 4, 0},  // 8314 ControlDown
    {SVT_LOGICAL, 4, 0},  // 8315 DoubleClick
    {VT_INTEGER, 7, 0},  // 8316 IOStatus
    {VT_STRING, 7, 0},  // 8317 IOMessage
    {VT_INTEGER, 1, SVK_RESPONSE},  // 8318 PreviousMatch
    {VT_INTEGER, 99, SV_WRITABLE},  // 8319 MaxBackground
    {VT_INTEGER, 99, 0},  // 8320 TriggerCount
    {SVT_LOGICAL, 4, 0},  // 8321 SoundPlaying
    {VT_INTEGER, 4, 0},  // 8322 ScreenDepth
    {VT_STRING, 1, 0},  // 8323 LastObjectClicked
    {VT_STRING, 4, 0},  // 8324 Tab
    {VT_STRING, 4, 0},  // 8325 Return
    {VT_INTEGER, 4, 0},  // 8326 WindowHandle
    {VT_STRING, 1, 0},  // 8327 ObjectMoved
    {VT_STRING, 1, SVK_INTERACTION},  // 8328 ObjectMatched
    {VT_REAL, 4, SV_WRITABLE},  // 8329 TimeOutLimit
    {VT_INTEGER, 1, SVK_ICON},  // 8330 ResponseTop
    {VT_INTEGER, 1, SVK_ICON},  // 8331 ResponseLeft
    {VT_INTEGER, 1, SVK_ICON},  // 8332 ResponseHeight
    {VT_INTEGER, 1, SVK_ICON},  // 8333 ResponseWidth
    {SVT_LOGICAL, 1, SVK_INTERACTION | SV_WRITABLE},  // 8334 ForceCaps
    {VT_STRING, 99, 0},  // 8335 CustomBanner
    {VT_INTEGER, 1, SVK_INTERACTION},  // 8336 CorrectChoicesMatched
    {VT_INTEGER, 1, SVK_INTERACTION},  // 8337 WrongChoicesMatched
    {SVT_LOGICAL, 1, SVK_INTERACTION},  // 8338 AllCorrectMatched
    {VT_STRING, 99, 0},  // 8339 VideoUsesPrinterPort
    {VT_STRING, 99, 0},  // 8340 MotionTrails
    {VT_STRING, 99, 0},  // 8341 CaseSensitive
    {VT_STRING, 99, 0},  // 8342 PathsReplaced
    {VT_STRING, 99, 0},  // 8343 TotalPathsSelected
    {VT_STRING, 1, 0},  // 8344 WordClicked
    {VT_INTEGER, 1, 0},  // 8345 LineClicked
    {VT_INTEGER, 4, SV_WRITABLE},  // 8346 ResumeIcon
    {VT_INTEGER, 6, SVK_ICON},  // 8347 Layer
    {VT_INTEGER, 9, SV_WRITABLE},  // 8348 IconLog
    {SVT_LOGICAL, 4, 0},  // 8349 MoviePlaying
    {VT_STRING, 1, 0},  // 8350 ObjectClicked
    {VT_STRING, 1, 0},  // 8351 LastWordClicked
    {VT_INTEGER, 1, 0},  // 8352 LastLineClicked
    {VT_STRING, 7, SV_WRITABLE},  // 8353 SearchPath
    {SVT_LOGICAL, 4, 0},  // 8354 RightMouseDown
    {SVT_LOGICAL, 4, 0},  // 8355 MiddleMouseDown
    {VT_INTEGER, 8, SVK_FRAMEWORK},  // 8356 PageCount
    {VT_INTEGER, 8, SVK_FRAMEWORK},  // 8357 CurrentPageID
    {VT_INTEGER, 8, SVK_FRAMEWORK},  // 8358 CurrentPageNum
    {VT_INTEGER, 8, SVK_ICON},  // 8359 MatchCount
    {VT_INTEGER, 8, 0},  // 8360 Navigating
    {VT_INTEGER, 8, 0},  // 8361 NavTo
    {VT_INTEGER, 8, 0},  // 8362 NavFrom
    {VT_INTEGER, 9, 0},  // 8363 RootIcon
    {VT_STRING, 9, 0},  // 8364 CallStackText
    {VT_INTEGER, 9, SVK_ICON},  // 8365 CalledFrom
    {VT_STRING, 8, SV_WRITABLE},  // 8366 HotTextClicked
    {VT_INTEGER, 4, SVK_ICON},  // 8367 MediaPosition
    {SVT_LOGICAL, 4, SVK_ICON},  // 8368 MediaPlaying
    {VT_INTEGER, 4, SVK_ICON},  // 8369 MediaLength
    {VT_INTEGER, 9, SVK_ICON},  // 8370 DisplayTop
    {VT_INTEGER, 9, SVK_ICON},  // 8371 DisplayLeft
    {VT_INTEGER, 9, SVK_ICON},  // 8372 DisplayWidth
    {VT_INTEGER, 9, SVK_ICON},  // 8373 DisplayHeight
    {VT_INTEGER, 99, SVK_ICON},  // 8374 (none)
    {SVT_LOGICAL, 2, SVK_DECISION},  // 8375 TimeExpired
    {VT_STRING, 7, 0},  // 8376 OrigWorkingDirectory
    {VT_INTEGER, 8, SVK_ICON},  // 8377 SearchPercentComplete
    {VT_STRING, 8, SV_WRITABLE},  // 8378 LastSearchString
    {SVT_LOGICAL, 1, SVK_ICON | SV_WRITABLE},  // 8379 Checked
    {VT_INTEGER, 9, SVK_ICON},  // 8380 IconID
    {VT_STRING, 9, SVK_ICON},  // 8381 IconTitle
    {VT_INTEGER, 4, 0},  // 8382 ScreenWidth
    {VT_INTEGER, 4, 0},  // 8383 ScreenHeight
    {VT_STRING, 4, 0},  // 8384 OSVersion
    {VT_INTEGER, 4, 0},  // 8385 AppType
    {VT_STRING, 4, 0},  // 8386 AppTypeName
    {VT_INTEGER, 7, SV_WRITABLE},  // 8387 PathType
    {VT_INTEGER, 7, SV_WRITABLE},  // 8388 FileNameType
    {VT_INTEGER, 99, 0},  // 8389 NetConnected
    {VT_STRING, 99, 0},  // 8390 NetLocation
    {VT_STRING, 99, SV_WRITABLE},  // 8391 (none)
};

// The numbers in an Interaction's entry text.
constexpr uint16_t SV_NUM_ENTRY = 8193;
constexpr uint16_t SV_NUM_ENTRY_2 = 8199;
constexpr uint16_t SV_NUM_ENTRY_3 = 8200;
constexpr uint16_t SV_NUM_COUNT = 8202;

// Variables computed by the modules they speak of, which register their procedures at
// start-up. A row without a registered getter is not built: it answers the empty value
// of its type and assignments to it change nothing.
constexpr uint16_t MODULE_ROWS[] = {
    // interactions, responses and judging
    8203, 8204, 8205, 8206, 8207, 8208, 8210, 8211, 8214, 8215, 8216, 8219,
    8220, 8221, 8222, 8223, 8224, 8225, 8226, 8268, 8286, 8287, 8318, 8328, 8330, 8331, 8332,
    8333, 8334, 8336, 8337, 8338, 8379,
    // decisions and their branch records
    8194, 8227, 8228, 8229, 8299, 8300, 8375,
    // session statistics
    8241, 8242, 8243, 8244, 8245, 8246, 8247, 8249,
    // presentation window, kernel, input state and media
    8209, 8230, 8234, 8235, 8236, 8237, 8238, 8239, 8240, 8258, 8259, 8295, 8307, 8315, 8321, 8326,
    8346, 8349, 8367, 8368, 8369,
    // video devices
    8296, 8312, 8313,
    // the open piece and the records folder
    8231, 8301, 8303, 8305, 8308,
    // navigation, and find
    8356, 8357, 8358, 8359, 8360, 8361, 8362, 8377,
    // icons: node database, display objects, motion and the kernel
    8260, 8278, 8279, 8280, 8281, 8282, 8283, 8284, 8285, 8290, 8291, 8304, 8348, 8363, 8364, 8365,
    8370, 8371, 8372, 8373, 8381,
    // time limits
    SV_TIME_REMAINING, SV_TIME_OUT_LIMIT,
};
// The same by row, for the look-up on every read and write.
constexpr std::array<bool, SV_COUNT> MODULE_ROW = [] {
    std::array<bool, SV_COUNT> rows{};
    for (uint16_t n : MODULE_ROWS) rows[n - SV_FIRST] = true;
    return rows;
}();

struct Procs {
    SvGetProc get;
    SvSetProc set;
};
Procs registered[SV_COUNT] = {};

constexpr unsigned STR_PRODUCT = 0;
constexpr unsigned STR_MACHINE_NAME = 1353;
constexpr unsigned STR_OS_NAME = 1363;
constexpr unsigned STR_APP_TYPE_NAME = 7810;

NameIndex names{STR_SYSVAR_NAMES, SV_COUNT - 1, {}, false};
uint32_t context_override = 0;
char working_folder[262] = "";

// The current icons of the kinds and the selected children, as the engine reports them.
SvIconContext icon_context{};
uint32_t current_of_kind(int kind) { return icon_context.current_of_kind ? icon_context.current_of_kind(kind) : 0; }
uint32_t selected_child(uint32_t icon) { return icon_context.selected_child ? icon_context.selected_child(icon) : 0; }

void empty_of_type(int16_t type, Value* out) {
    if (type == VT_STRING) ev_init_value(out);
    else if (type == VT_REAL) ev_make_real_value(0.0, out);
    else ev_make_int_value(0, out);
}

int16_t storage_type(int16_t type) { return type == SVT_LOGICAL ? VT_INTEGER : type; }

void text_result(const char* text, Value* out) {
    if (!ev_make_text_value(out, text)) ev_set_error(11);
}

void string_result(unsigned id, Value* out) {
    char text[256];
    if (win::LoadStringA(nullptr, id, text, sizeof text) <= 0) text[0] = 0;
    text_result(text, out);
}

int key_down(int key) { return (win::GetKeyState(key) & 0x8000) != 0; }

// The interaction's entry text, its characters, its words and its numbers.
void entry_text_value(uint16_t id, uint32_t interaction, Value* out) {
    const char* text = exvar_get_entry_text(interaction);
    const char* t = text ? text : "";
    std::string number;
    if (id == SV_ENTRY_TEXT) {
        text_result(t, out);
    } else if (id == SV_NUM_COUNT) {
        ev_make_int_value(ev_str_number_count(t), out);
    } else if (id == SV_NUM_ENTRY || id == SV_NUM_ENTRY_2 || id == SV_NUM_ENTRY_3) {
        const int32_t n = id == SV_NUM_ENTRY ? 1 : id == SV_NUM_ENTRY_2 ? 2 : 3;
        if (ev_str_number_text(t, n, &number)) text_result(number.c_str(), out);
    } else if (id == 8213) {
        ev_make_int_value(static_cast<int32_t>(std::strlen(t)), out);
    } else {
        int32_t words = 0;
        bool in_word = false;
        for (const char* p = t; *p != 0; ++p) {
            bool white = *p == ' ' || (*p >= 9 && *p <= 13);
            if (!white && !in_word) ++words;
            in_word = !white;
        }
        ev_make_int_value(words, out);
    }
    if (text) exvar_release_entry_text(interaction);
}

// Computes the variables of this module; false for one that reports its stored value.
bool compute(uint16_t id, uint32_t icon, Value* out) {
    char text[300];
    switch (id) {
    case SV_ENTRY_TEXT: case 8212: case 8213: case SV_NUM_ENTRY: case SV_NUM_ENTRY_2: case SV_NUM_ENTRY_3:
    case SV_NUM_COUNT: entry_text_value(id, icon, out); return true;
    case 8248: ev_make_real_value(clk_now_ms() / 1000.0, out); return true;
    case 8250: intl_format_short_date(text, sizeof text, intl_now()); text_result(text, out); return true;
    case 8251: intl_format_time(text, sizeof text, intl_now(), false); text_result(text, out); return true;
    case 8266: intl_format_time(text, sizeof text, intl_now(), true); text_result(text, out); return true;
    case 8257: intl_format_long_date(text, sizeof text, intl_now()); text_result(text, out); return true;
    case 8252: intl_day_month_name(text, sizeof text, intl_now(), 0); text_result(text, out); return true;
    case 8254: intl_day_month_name(text, sizeof text, intl_now(), 1); text_result(text, out); return true;
    case 8253: ev_make_int_value(intl_date_part(intl_now(), 0), out); return true;
    case 8255: ev_make_int_value(intl_date_part(intl_now(), 1), out); return true;
    case 8256: ev_make_int_value(intl_date_part(intl_now(), 2), out); return true;
    case 8292: ev_make_int_value(static_cast<int32_t>(intl_now() % 86400 / 3600), out); return true;
    case 8293: ev_make_int_value(static_cast<int32_t>(intl_now() % 3600 / 60), out); return true;
    case 8294: ev_make_int_value(static_cast<int32_t>(intl_now() % 60), out); return true;
    case 8261: ev_make_real_value(3.1415926536, out); return true;
    case 8262: ev_make_real_value(2.718281828459045, out); return true;
    case 8264: util_version_text(text, sizeof text); text_result(text, out); return true;
    case 8269: case 8271: ev_make_int_value(3, out); return true;
    case 8270: string_result(STR_MACHINE_NAME, out); return true;
    case 8272: string_result(STR_OS_NAME, out); return true;
    case 8309: string_result(STR_PRODUCT, out); return true;
    case 8324: text_result("\t", out); return true;
    case 8325: text_result("\r", out); return true;
    case 8376: text_result(working_folder, out); return true;
    case 8384: text_result(util_os_info()->name, out); return true;
    case 8385: ev_make_int_value(2, out); return true;
    case 8386: string_result(STR_APP_TYPE_NAME, out); return true;
    case 8389: ev_make_int_value(0, out); return true;
    case 8390: ev_init_value(out); return true;
    case 8273: ev_make_int_value(key_down(win::VK_SHIFT), out); return true;
    case 8274: case 8314: ev_make_int_value(key_down(win::VK_CONTROL), out); return true;
    case 8275: ev_make_int_value(key_down(win::VK_MENU), out); return true;
    case 8276: ev_make_int_value(win::GetKeyState(win::VK_CAPITAL) & 1, out); return true;
    case 8277: ev_make_int_value(key_down(win::VK_LBUTTON), out); return true;
    case 8354: ev_make_int_value(key_down(win::VK_RBUTTON), out); return true;
    case 8355: ev_make_int_value(key_down(win::VK_MBUTTON), out); return true;
    case 8382: ev_make_int_value(win::GetSystemMetrics(win::SM_CXSCREEN), out); return true;
    case 8383: ev_make_int_value(win::GetSystemMetrics(win::SM_CYSCREEN), out); return true;
    case 8322: {
        win::HDC dc = win::GetDC(nullptr);
        ev_make_int_value(dc ? win::GetDeviceCaps(dc, win::BITSPIXEL) : 0, out);
        if (dc) win::ReleaseDC(nullptr, dc);
        return true;
    }
    case 8302: {
        uint32_t bytes = mem_avail_page_file();
        ev_make_int_value(bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(bytes), out);
        return true;
    }
    case SV_ICON_OF_REFERENCE: case SV_ICON_ID: ev_make_int_value(static_cast<int32_t>(icon), out); return true;
    case 8347: ev_make_int_value(-1, out); return true;
    default: return false;
    }
}

// FirstName from a UserName written "Surname, first ...": the first word after the
// comma (the whole text without one), its first letter a capital.
void set_first_name(const Value* user_name) {
    const char* text = ev_lock_text(user_name);
    const char* comma = std::strchr(text, ',');
    const char* p = comma ? comma + 1 : text;
    while (*p == ' ') ++p;
    char first[256];
    int n = 0;
    while (p[n] != 0 && p[n] != ' ' && n < static_cast<int>(sizeof first) - 1) {
        first[n] = p[n];
        ++n;
    }
    first[n] = 0;
    ev_unlock_text(user_name);
    if (n > 0) {
        char head[2] = {first[0], 0};
        win::CharUpperA(head);
        first[0] = head[0];
    }
    Value v;
    if (ev_make_text_value(&v, first)) exvar_store_value(SV_FIRST_NAME, &v);
    ev_free_value(&v);
}

// Variables whose reset makes nothing more than the empty value.
bool reset_only_empties(uint16_t id) {
    switch (id) {
    case SV_ENTRY_TEXT: case 8216: case SV_USER_NAME: case 8290: case SV_RESUME: case 8328:
    case SV_TIME_OUT_LIMIT: case 8334: case 8346: case 8347: case 8348: case 8379: return true;
    default: return false;
    }
}

} // namespace

int sv_build_table() {
    name_index_reset(&names);
    context_override = 0;
    if (win::GetCurrentDirectoryA(sizeof working_folder, working_folder) == 0) working_folder[0] = 0;
    for (const SysVarEntry& e : TABLE)
        if (e.type != VT_STRING && e.type != VT_INTEGER && e.type != VT_REAL && e.type != SVT_LOGICAL) return 0;
    return 1;
}

const SysVarEntry* sv_entry(uint16_t id) {
    if (id < SV_FIRST || id > SV_LAST) return nullptr;
    return &TABLE[id - SV_FIRST];
}

uint16_t sv_find_by_name(const char* name) {
    int row = name_index_find(&names, name);
    return row < 0 ? 0 : static_cast<uint16_t>(SV_FIRST + row);
}

int sv_get_name(uint16_t id, char* buffer, int size) {
    if (size > 0) buffer[0] = 0;
    if (sv_entry(id) == nullptr) return 0;
    return name_index_name(&names, id - SV_FIRST, buffer, size);
}

int sv_is_writable(uint16_t id) {
    const SysVarEntry* e = sv_entry(id);
    return e != nullptr && (e->context & SV_WRITABLE) != 0;
}

int sv_is_reserved(uint16_t id) {
    const SysVarEntry* e = sv_entry(id);
    return e != nullptr && e->category == SVC_RESERVED;
}

int sv_context_kind(uint16_t id) {
    const SysVarEntry* e = sv_entry(id);
    return e ? (e->context & SV_KIND_MASK) : 0;
}

int sv_is_built(uint16_t id) {
    if (sv_entry(id) == nullptr) return 0;
    return registered[id - SV_FIRST].get != nullptr || !MODULE_ROW[id - SV_FIRST];
}

int sv_gives_named_icon(uint16_t id) {
    return (id == SV_ICON_ID || id == SV_ICON_OF_REFERENCE) && registered[id - SV_FIRST].get == nullptr;
}

void sv_set_icon_context(const SvIconContext* context) { icon_context = context ? *context : SvIconContext{}; }

void sv_register_procs(const SvProcs* rows, int count) {
    for (int i = 0; i < count; ++i)
        if (sv_entry(rows[i].id) != nullptr) registered[rows[i].id - SV_FIRST] = Procs{rows[i].get, rows[i].set};
}

uint32_t sv_set_context_icon(uint32_t icon) {
    context_override = icon;
    return icon;
}

uint32_t sv_resolve_context_icon(uint32_t evaluating_icon, uint16_t id, uint32_t icon, int kind) {
    if (context_override != 0 && var_is_library_icon(evaluating_icon) && (kind == SVK_ICON || kind == SVK_RESPONSE))
        evaluating_icon = context_override;
    // A named icon must be a valid icon of types 1-13.
    if (icon != 0 && !nd_id_valid(icon)) return 0;
    // Only the kinds below look at the named icon's type.
    if (kind == SVK_ICON) return icon != 0 ? icon : evaluating_icon;
    const int type = icon != 0 ? nd_type(icon) : 0;
    switch (kind) {
    case SVK_EXECUTING: return icon != 0 ? icon : current_of_kind(kind);
    case SVK_INTERACTION: return icon != 0 ? (type == ND_INTERACTION ? icon : 0) : current_of_kind(kind);
    case SVK_DECISION: return icon != 0 ? (type == ND_DECISION ? icon : 0) : current_of_kind(kind);
    case SVK_FRAMEWORK: return icon != 0 ? (type == ND_FRAMEWORK ? icon : 0) : current_of_kind(kind);
    case SVK_RESPONSE:
        if (icon != 0) {
            if (type == ND_INTERACTION) return selected_child(icon);
            return nd_parent_is_interaction(icon) ? icon : 0;
        }
        if (id == SV_CHOICE_NUMBER || id == SV_MATCHED_ICON_TITLE || !nd_parent_is_interaction(evaluating_icon))
            return selected_child(current_of_kind(SVK_INTERACTION));
        return evaluating_icon;
    case SVK_PATH:
        if (icon != 0) {
            if (type == ND_DECISION) return selected_child(icon);
            return nd_parent_is_decision(icon) ? icon : 0;
        }
        return selected_child(current_of_kind(SVK_DECISION));
    default: return 0;
    }
}

int sv_get_value(uint32_t evaluating_icon, uint16_t id, uint32_t icon, Value* out) {
    ev_make_int_value(0, out);
    const SysVarEntry* e = sv_entry(id);
    if (e == nullptr || e->category == SVC_RESERVED) return 0;
    empty_of_type(e->type, out);
    int kind = e->context & SV_KIND_MASK;
    uint32_t target = 0;
    if (kind != SVK_GLOBAL) {
        target = sv_resolve_context_icon(evaluating_icon, id, icon, kind);
        if (target == 0) return 0;
    }
    if (!sv_is_built(id)) return 0;
    if (SvGetProc get = registered[id - SV_FIRST].get) {
        get(target, out);
        return 0;
    }
    if (compute(id, target, out)) return 0;
    Value stored;
    if (!exvar_load_value(id, &stored)) return 0;
    ev_convert_value(&stored, storage_type(e->type));
    *out = stored;
    return 0;
}

void sv_set_value(uint32_t evaluating_icon, uint16_t id, uint32_t icon, const Value* value) {
    const SysVarEntry* e = sv_entry(id);
    if (e == nullptr || e->category == SVC_RESERVED) return;
    int kind = e->context & SV_KIND_MASK;
    uint32_t target = 0;
    if (kind != SVK_GLOBAL) {
        target = sv_resolve_context_icon(evaluating_icon, id, icon, kind);
        if (target == 0) return;
    }
    if (!sv_is_built(id) || id == 8347) return;
    Value v;
    if (ev_copy_value(&v, value) != 0) {
        ev_free_value(&v);
        return;
    }
    ev_convert_value(&v, storage_type(e->type));
    if (SvSetProc set = registered[id - SV_FIRST].set) {
        set(target, &v);
    } else if (id == SV_ENTRY_TEXT) {
        exvar_set_entry_text(target, ev_lock_text(&v));
        ev_unlock_text(&v);
    } else {
        exvar_store_value(id, &v);
        if (id == SV_USER_NAME) set_first_name(&v);
    }
    ev_free_value(&v);
}

void sv_reset_value(uint32_t, uint16_t id) {
    const SysVarEntry* e = sv_entry(id);
    if (e == nullptr || reset_only_empties(id)) return;
    if (id >= SV_JUDGED_INTERACTIONS && id <= SV_PERCENT_WRONG) return;
    exvar_delete_value(id);
}

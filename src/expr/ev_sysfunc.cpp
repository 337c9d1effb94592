// The system-function table, name look-up, argument conversion and calls.
#include "expr/ev_sysfunc.h"

#include "expr/ev_evalfn.h"
#include "expr/ev_math.h"
#include "expr/ev_nameidx.h"
#include "expr/ev_run.h"
#include "expr/ev_str.h"
#include "expr/varstore.h"

#include <array>
#include <cstring>

namespace {

MemHandle empty_text(int, Value*) { return nullptr; }
int32_t zero_integer(int, Value*) { return 0; }
double zero_real(int, Value*) { return 0.0; }
Value* zero_value(Value* result, int, Value*) {
    ev_make_int_value(0, result);
    return result;
}

Value* array_get(Value* result, int count, Value* args) {
    exvar_array_get(count > 0 ? args[0].u.integer : 0, result);
    return result;
}
Value* array_set(Value* result, int count, Value* args) {
    Value empty{};
    return exvar_array_set(count > 0 ? args[0].u.integer : 0, count > 1 ? &args[1] : &empty, result);
}
// Not available on this platform: the call fails as an unknown function would.
int32_t post_pict(int, Value*) {
    ev_set_error(21);
    return 0;
}

constexpr SysFuncHandler EMPTY_TEXT{empty_text, nullptr, nullptr, nullptr};
constexpr SysFuncHandler ZERO_INTEGER{nullptr, zero_integer, nullptr, nullptr};
constexpr SysFuncHandler ZERO_REAL{nullptr, nullptr, zero_real, nullptr};
constexpr SysFuncHandler ZERO_VALUE{nullptr, nullptr, nullptr, zero_value};
constexpr SysFuncHandler ARRAY_GET{nullptr, nullptr, nullptr, array_get};
constexpr SysFuncHandler ARRAY_SET{nullptr, nullptr, nullptr, array_set};
constexpr SysFuncHandler POST_PICT{nullptr, post_pict, nullptr, nullptr};
constexpr SysFuncHandler EVAL{nullptr, nullptr, nullptr, ev_eval_function};
constexpr SysFuncHandler EVAL_ASSIGN{nullptr, nullptr, nullptr, ev_eval_assign_function};

// A row whose family's module registers its handler (ev_register_sysfuncs); until then
// it answers the empty result of its form.
constexpr uint8_t NOT_YET = 0;

// Rows in id order: handler, category, result kind, context, signature, status.
// Families that give no context make their functions usable anywhere.
constexpr SysFuncEntry TABLE[SYSFUNC_COUNT] = {
    {ZERO_VALUE, 1, RK_NUMBER, SF_ANYWHERE, "N", SFS_BUILT},  // 31000 ABS
    {ZERO_INTEGER, 1, RK_INTEGER, SF_ANYWHERE, "N", SFS_BUILT},  // 31001 INT
    {ZERO_REAL, 1, RK_REAL, SF_ANYWHERE, "R", SFS_BUILT},  // 31002 ATAN
    {ZERO_REAL, 1, RK_REAL, SF_ANYWHERE, "R", SFS_BUILT},  // 31003 COS
    {ZERO_REAL, 1, RK_REAL, SF_ANYWHERE, "R", SFS_BUILT},  // 31004 SIN
    {ZERO_REAL, 1, RK_REAL, SF_ANYWHERE, "R", SFS_BUILT},  // 31005 TAN
    {ZERO_REAL, 1, RK_REAL, SF_ANYWHERE, "R", SFS_BUILT},  // 31006 EXP
    {ZERO_REAL, 1, RK_REAL, SF_ANYWHERE, "R", SFS_BUILT},  // 31007 LN
    {ZERO_REAL, 1, RK_REAL, SF_ANYWHERE, "R", SFS_BUILT},  // 31008 EXP10
    {ZERO_REAL, 1, RK_REAL, SF_ANYWHERE, "R", SFS_BUILT},  // 31009 LOG10
    {ZERO_INTEGER, 1, RK_INTEGER, SF_ANYWHERE, "N", SFS_BUILT},  // 31010 Sign
    {ZERO_REAL, 1, RK_REAL, SF_ANYWHERE, "R", SFS_BUILT},  // 31011 SQRT
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "SLL", SFS_BUILT},  // 31012 SubStr
    {ZERO_REAL, 1, RK_REAL, SF_ANYWHERE, "Rl", SFS_BUILT},  // 31013 Round
    {ZERO_VALUE, 1, RK_NUMBER, SF_ANYWHERE, "NN", SFS_BUILT},  // 31014 MOD
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31015 NBF__
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31016 SetCursor
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "", SFS_BUILT},  // 31017 WaitMouseUp
    {ZERO_INTEGER, 5, RK_INTEGER, SF_CALC_ONLY, "Sss", SFS_BUILT},  // 31018 JumpOutReturn
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "S", SFS_BUILT},  // 31019 UpperCase
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "S", SFS_BUILT},  // 31020 LowerCase
    {ZERO_INTEGER, 2, RK_INTEGER, SF_ANYWHERE, "S", SFS_BUILT},  // 31021 CharCount
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "SS", SFS_BUILT},  // 31022 Strip
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "SS", SFS_BUILT},  // 31023 Reduce
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "SL", SFS_BUILT},  // 31024 RepeatString
    {ZERO_INTEGER, 2, RK_INTEGER, SF_ANYWHERE, "SS", SFS_BUILT},  // 31025 Find
    {ZERO_INTEGER, 2, RK_INTEGER, SF_ANYWHERE, "SS", SFS_BUILT},  // 31026 RFind
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "SSS", SFS_BUILT},  // 31027 Replace
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "SSS", SFS_BUILT},  // 31028 ReplaceWord
    {ZERO_INTEGER, 2, RK_INTEGER, SF_ANYWHERE, "S", SFS_BUILT},  // 31029 WordCount
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "LS", SFS_BUILT},  // 31030 GetWord
    {ZERO_INTEGER, 2, RK_INTEGER, SF_ANYWHERE, "S", SFS_BUILT},  // 31031 NumCount
    {ZERO_VALUE, 2, RK_NUMBER, SF_ANYWHERE, "LS", SFS_BUILT},  // 31032 GetNumber
    {EMPTY_TEXT, 4, RK_TEXT, SF_ANYWHERE, "L", SFS_BUILT},  // 31033 Date
    {EMPTY_TEXT, 4, RK_TEXT, SF_ANYWHERE, "L", SFS_BUILT},  // 31034 FullDate
    {ZERO_INTEGER, 4, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31035 Day
    {ZERO_INTEGER, 4, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31036 Month
    {ZERO_INTEGER, 4, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31037 Year
    {EMPTY_TEXT, 4, RK_TEXT, SF_ANYWHERE, "L", SFS_BUILT},  // 31038 DayName
    {EMPTY_TEXT, 4, RK_TEXT, SF_ANYWHERE, "L", SFS_BUILT},  // 31039 MonthName
    {ZERO_INTEGER, 4, RK_INTEGER, SF_ANYWHERE, "LLL", SFS_BUILT},  // 31040 DateToNum
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "LL", SFS_BUILT},  // 31041 ZoomRect
    {ZERO_VALUE, 1, RK_NUMBER, SF_ANYWHERE, "RRR", SFS_BUILT},  // 31042 Random
    {ZERO_INTEGER, 3, RK_INTEGER, SF_CALC_ONLY, "l", SFS_BUILT},  // 31043 Quit
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31044 Test
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31045 (no name)
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31046 (no name)
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31047 (no name)
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31048 (no name)
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31049 (no name)
    {EMPTY_TEXT, 10, RK_TEXT, SF_ANYWHERE, "L", SFS_BUILT},  // 31050 IconTitle
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "", SFS_BUILT},  // 31051 Beep
    {ZERO_INTEGER, 5, RK_INTEGER, SF_CALC_ONLY, "Sss", SFS_BUILT},  // 31052 JumpFile
    {ZERO_INTEGER, 7, RK_INTEGER, SF_CALC_ONLY, "LLLLL", SFS_BUILT},  // 31053 Line
    {EVAL, 2, RK_VALUE, SF_ANYWHERE, "Sss", SFS_BUILT},  // 31054 Eval
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "S", SFS_BUILT},  // 31055 PressKey
    {ZERO_INTEGER, 3, RK_INTEGER, SF_CALC_ONLY, "", SFS_BUILT},  // 31056 Restart
    {ZERO_INTEGER, 3, RK_INTEGER, SF_CALC_ONLY, "l", SFS_BUILT},  // 31057 QuitRestart
    {ARRAY_GET, 1, RK_VALUE, SF_ANYWHERE, "L", SFS_BUILT},  // 31058 ArrayGet
    {ARRAY_SET, 1, RK_VALUE, SF_ANYWHERE, "LA", SFS_BUILT},  // 31059 ArraySet
    {ZERO_INTEGER, 8, RK_INTEGER, SF_CALC_ONLY, "SS", SFS_BUILT},  // 31060 WriteExtFile
    {EMPTY_TEXT, 8, RK_TEXT, SF_CALC_ONLY, "S", SFS_BUILT},  // 31061 ReadExtFile
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "S", SFS_BUILT},  // 31062 Char
    {ZERO_INTEGER, 6, RK_INTEGER, SF_ANYWHERE, "l", SFS_BUILT | SFS_CHOSEN},  // 31063 VideoDisplay
    {ZERO_INTEGER, 6, RK_INTEGER, SF_ANYWHERE, "ll", SFS_BUILT | SFS_CHOSEN},  // 31064 VideoSound
    {ZERO_INTEGER, 6, RK_INTEGER, SF_ANYWHERE, "l", SFS_BUILT | SFS_CHOSEN},  // 31065 VideoSpeed
    {ZERO_INTEGER, 7, RK_INTEGER, SF_CALC_ONLY, "LLLLL", SFS_BUILT},  // 31066 Box
    {ZERO_INTEGER, 7, RK_INTEGER, SF_CALC_ONLY, "LLLLL", SFS_BUILT},  // 31067 Circle
    {EVAL_ASSIGN, 2, RK_VALUE, SF_ANYWHERE, "Sss", SFS_BUILT},  // 31068 EvalAssign
    {ZERO_INTEGER, 3, RK_INTEGER, SF_CALC_ONLY, "vvvvvvvvvv", SFS_BUILT},  // 31069 Initialize
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31070 ShowCursor
    {EMPTY_TEXT, 13, RK_TEXT, SF_ANYWHERE, "", SFS_BUILT},  // 31071 Application
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "Sl", SFS_BUILT},  // 31072 Capitalize
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "SLls", SFS_BUILT},  // 31073 GetLine
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "Ll", SFS_BUILT},  // 31074 Preload
    {ZERO_INTEGER, 7, RK_INTEGER, SF_ANYWHERE, "LL", SFS_BUILT},  // 31075 Overlapping
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "SLls", SFS_BUILT},  // 31076 DeleteLine
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "SLSs", SFS_BUILT},  // 31077 ReplaceLine
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "SLSs", SFS_BUILT},  // 31078 InsertLine
    {ZERO_INTEGER, 3, RK_INTEGER, SF_CALC_ONLY, "", NOT_YET},  // 31079 PrintScreen
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "l", SFS_BUILT},  // 31080 ReplaceSelection
    {ZERO_INTEGER, 7, RK_INTEGER, SF_CALC_ONLY, "Lllll", SFS_BUILT},  // 31081 DrawLine
    {ZERO_INTEGER, 7, RK_INTEGER, SF_CALC_ONLY, "Lllll", SFS_BUILT},  // 31082 DrawBox
    {ZERO_INTEGER, 7, RK_INTEGER, SF_CALC_ONLY, "Lllll", SFS_BUILT},  // 31083 DrawCircle
    {ZERO_INTEGER, 8, RK_INTEGER, SF_CALC_ONLY, "SS", SFS_BUILT},  // 31084 AppendExtFile
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31085 InfoWindRect
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31086 InfoWindFull
    {ZERO_INTEGER, 6, RK_INTEGER, SF_ANYWHERE, "sl", SFS_BUILT | SFS_CHOSEN},  // 31087 VideoText
    {ZERO_INTEGER, 5, RK_INTEGER, SF_CALC_ONLY, "Sss", SFS_BUILT},  // 31088 JumpFileReturn
    {ZERO_INTEGER, 5, RK_INTEGER, SF_CALC_ONLY, "Sss", SFS_BUILT},  // 31089 JumpOut
    {ZERO_INTEGER, 5, RK_INTEGER, SF_CALC_ONLY, "L", SFS_BUILT},  // 31090 GoTo
    {ZERO_INTEGER, 3, RK_INTEGER, SF_CALC_ONLY, "LL", SFS_BUILT},  // 31091 MoveWindow
    {ZERO_INTEGER, 3, RK_INTEGER, SF_CALC_ONLY, "LL", SFS_BUILT},  // 31092 ResizeWindow
    {ZERO_INTEGER, 2, RK_INTEGER, SF_ANYWHERE, "Ss", SFS_BUILT},  // 31093 LineCount
    {ZERO_REAL, 1, RK_REAL, SF_ANYWHERE, "R", SFS_BUILT},  // 31094 ASIN
    {ZERO_REAL, 1, RK_REAL, SF_ANYWHERE, "R", SFS_BUILT},  // 31095 ACOS
    {ZERO_INTEGER, 8, RK_INTEGER, SF_ANYWHERE, "Sl", SFS_BUILT},  // 31096 DeleteFile
    {ZERO_INTEGER, 8, RK_INTEGER, SF_ANYWHERE, "S", SFS_BUILT},  // 31097 FileType
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "l", SFS_BUILT},  // 31098 SaveRecords
    {EMPTY_TEXT, 8, RK_TEXT, SF_ANYWHERE, "Ss", SFS_BUILT},  // 31099 Catalog
    {ZERO_INTEGER, 8, RK_INTEGER, SF_ANYWHERE, "S", SFS_BUILT},  // 31100 CreateFolder
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "", SFS_BUILT},  // 31101 TextCopy
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "", SFS_BUILT},  // 31102 TextCut
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "", SFS_BUILT},  // 31103 TextPaste
    {POST_PICT, 99, RK_INTEGER, SF_ANYWHERE, "R", SFS_BUILT},  // 31104 PostPict
    {ZERO_INTEGER, 5, RK_INTEGER, SF_ANYWHERE, "l", SFS_BUILT},  // 31105 TimeOutGoTo
    {ZERO_INTEGER, 5, RK_INTEGER, SF_ANYWHERE, "s", SFS_BUILT},  // 31106 ResumeFile
    {EMPTY_TEXT, 5, RK_TEXT, SF_ANYWHERE, "s", SFS_BUILT},  // 31107 ResumeFileName
    {ZERO_INTEGER, 3, RK_INTEGER, SF_CALC_ONLY, "L", SFS_BUILT},  // 31108 ShowMenuBar
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31109 KillTrigger
    {ZERO_INTEGER, 10, RK_INTEGER, SF_CALC_ONLY, "L", SFS_BUILT},  // 31110 DisplayIcon
    {ZERO_INTEGER, 3, RK_INTEGER, SF_CALC_ONLY, "L", SFS_BUILT},  // 31111 ShowTitleBar
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "", SFS_BUILT},  // 31112 FlushKeys
    {ZERO_INTEGER, 10, RK_INTEGER, SF_CALC_ONLY, "", SFS_BUILT},  // 31113 EraseAll
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31114 SetVideoDevice
    {EMPTY_TEXT, 10, RK_TEXT, SF_ANYWHERE, "ll", SFS_BUILT},  // 31115 IconLogTitle
    {ZERO_INTEGER, 10, RK_INTEGER, SF_CALC_ONLY, "L", SFS_BUILT},  // 31116 EraseIcon
    {ZERO_INTEGER, 5, RK_INTEGER, SF_CALC_ONLY, "Sss", SFS_BUILT},  // 31117 JumpPrintReturn
    {EMPTY_TEXT, 2, RK_TEXT, SF_ANYWHERE, "SLLS", SFS_BUILT},  // 31118 ReplaceString
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "Ll", SFS_BUILT},  // 31119 LayerDisplay
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "l", SFS_BUILT},  // 31120 SyncPoint
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "R", SFS_BUILT},  // 31121 SyncWait
    {ZERO_INTEGER, 13, RK_INTEGER, SF_ANYWHERE, "SSS", SFS_BUILT},  // 31122 SetProperty
    {EMPTY_TEXT, 13, RK_TEXT, SF_ANYWHERE, "SS", SFS_BUILT},  // 31123 GetProperty
    {ZERO_INTEGER, 13, RK_INTEGER, SF_ANYWHERE, "S", SFS_BUILT},  // 31124 CloseWindow
    {ZERO_INTEGER, 97, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31125 SetMoov
    {ZERO_VALUE, 99, RK_VALUE, SF_ANYWHERE, "La.", SFS_BUILT},  // 31126 BackDoor
    {ZERO_INTEGER, 10, RK_INTEGER, SF_CALC_ONLY, "L", SFS_BUILT},  // 31127 DisplayIconNoErase
    {ZERO_INTEGER, 97, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31128 RefreshScreen
    {ZERO_INTEGER, 8, RK_INTEGER, SF_ANYWHERE, "SS", SFS_BUILT},  // 31129 RenameFile
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "N", SFS_BUILT | SFS_CHOSEN},  // 31130 DisableCmdSpace
    {ZERO_INTEGER, 97, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31131 CheckVolume
    {ZERO_INTEGER, 97, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT | SFS_CHOSEN},  // 31132 OpenDigitalMovie
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "l", SFS_BUILT},  // 31133 IconLogID
    {ZERO_INTEGER, 6, RK_INTEGER, SF_ANYWHERE, "", SFS_BUILT | SFS_CHOSEN},  // 31134 VideoPause
    {ZERO_INTEGER, 6, RK_INTEGER, SF_ANYWHERE, "l", SFS_BUILT | SFS_CHOSEN},  // 31135 VideoPlay
    {ZERO_INTEGER, 6, RK_INTEGER, SF_ANYWHERE, "l", SFS_BUILT | SFS_CHOSEN},  // 31136 VideoStep
    {ZERO_INTEGER, 6, RK_INTEGER, SF_ANYWHERE, "l", SFS_BUILT | SFS_CHOSEN},  // 31137 VideoSeek
    {ZERO_INTEGER, 6, RK_INTEGER, SF_ANYWHERE, "lll", SFS_BUILT | SFS_CHOSEN},  // 31138 VideoChromaKey
    {EMPTY_TEXT, 6, RK_TEXT, SF_ANYWHERE, "sl", SFS_BUILT | SFS_CHOSEN},  // 31139 VideoSend
    {ZERO_INTEGER, 9, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31140 PageHistoryID
    {EMPTY_TEXT, 9, RK_TEXT, SF_ANYWHERE, "Ll", SFS_BUILT},  // 31141 PageHistoryTitle
    {ZERO_INTEGER, 9, RK_INTEGER, SF_ANYWHERE, "", SFS_BUILT},  // 31142 PurgePageHistory
    {ZERO_INTEGER, 9, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31143 PageFoundID
    {EMPTY_TEXT, 9, RK_TEXT, SF_ANYWHERE, "Ll", SFS_BUILT},  // 31144 PageFoundTitle
    {EMPTY_TEXT, 9, RK_TEXT, SF_ANYWHERE, "Lll", SFS_BUILT},  // 31145 GetTextContaining
    {ZERO_INTEGER, 9, RK_INTEGER, SF_ANYWHERE, "Sllllll", SFS_BUILT},  // 31146 FindText
    {EMPTY_TEXT, 9, RK_TEXT, SF_ANYWHERE, "L", SFS_BUILT},  // 31147 Keywords
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31148 IconNext
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31149 IconPrev
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "Ll", SFS_BUILT},  // 31150 IconNumChildren
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "Ll", SFS_BUILT},  // 31151 IconFirstChild
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "Ll", SFS_BUILT},  // 31152 IconLastChild
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31153 IconParent
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "LLl", SFS_BUILT},  // 31154 ChildIDToNum
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "LLl", SFS_BUILT},  // 31155 ChildNumToID
    {EMPTY_TEXT, 10, RK_TEXT, SF_ANYWHERE, "L", SFS_BUILT},  // 31156 IconTypeName
    {ZERO_INTEGER, 9, RK_INTEGER, SF_ANYWHERE, "Ll", SFS_BUILT},  // 31157 PageContaining
    {EMPTY_TEXT, 10, RK_TEXT, SF_ANYWHERE, "L", SFS_BUILT},  // 31158 IconTitleShort
    {ZERO_INTEGER, 11, RK_INTEGER, SF_CALC_ONLY, "Ls", SFS_BUILT},  // 31159 OLEDoVerb
    {ZERO_INTEGER, 11, RK_INTEGER, SF_CALC_ONLY, "Ll", SFS_BUILT},  // 31160 OLEIconize
    {ZERO_INTEGER, 11, RK_INTEGER, SF_CALC_ONLY, "Ll", SFS_BUILT},  // 31161 OLESetAutoUpdate
    {ZERO_INTEGER, 11, RK_INTEGER, SF_CALC_ONLY, "L", SFS_BUILT},  // 31162 OLEUpdateNow
    {ZERO_INTEGER, 11, RK_INTEGER, SF_CALC_ONLY, "Ll", SFS_BUILT},  // 31163 OLESetTrigger
    {ZERO_INTEGER, 11, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31164 OLEGetTrigger
    {ZERO_INTEGER, 11, RK_INTEGER, SF_CALC_ONLY, "Ls", SFS_BUILT},  // 31165 OLESetTriggerVerb
    {EMPTY_TEXT, 11, RK_TEXT, SF_ANYWHERE, "L", SFS_BUILT},  // 31166 OLEGetTriggerVerb
    {EMPTY_TEXT, 11, RK_TEXT, SF_ANYWHERE, "L", SFS_BUILT},  // 31167 OLEGetObjectVerbs
    {ZERO_INTEGER, 3, RK_INTEGER, SF_CALC_ONLY, "L", SFS_BUILT},  // 31168 MediaPlay
    {ZERO_INTEGER, 3, RK_INTEGER, SF_CALC_ONLY, "LL", SFS_BUILT},  // 31169 MediaPause
    {ZERO_INTEGER, 3, RK_INTEGER, SF_CALC_ONLY, "LL", SFS_BUILT},  // 31170 MediaSeek
    {ZERO_INTEGER, 2, RK_INTEGER, SF_ANYWHERE, "S", SFS_BUILT},  // 31171 Code
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31172 IconType
    {ZERO_INTEGER, 7, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31173 SetMode
    {ZERO_INTEGER, 7, RK_INTEGER, SF_ANYWHERE, "Ll", SFS_BUILT},  // 31174 SetFill
    {ZERO_INTEGER, 7, RK_INTEGER, SF_ANYWHERE, "Ll", SFS_BUILT},  // 31175 SetFrame
    {ZERO_INTEGER, 7, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31176 SetLine
    {ZERO_INTEGER, 7, RK_INTEGER, SF_ANYWHERE, "LLL", SFS_BUILT},  // 31177 RGB
    {ZERO_INTEGER, 3, RK_INTEGER, SF_ANYWHERE, "S", SFS_BUILT | SFS_CHOSEN},  // 31178 Trace
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31179 GetMovieInstance
    {ZERO_INTEGER, 10, RK_INTEGER, SF_ANYWHERE, "L", SFS_BUILT},  // 31180 Unload
    {ZERO_INTEGER, 3, RK_INTEGER, SF_CALC_ONLY, "L", SFS_BUILT},  // 31181 ShowTaskBar
    {ZERO_INTEGER, 14, RK_INTEGER, SF_ANYWHERE, "S", SFS_BUILT | SFS_CHOSEN},  // 31182 GoToNetPage
    {EMPTY_TEXT, 14, RK_TEXT, SF_ANYWHERE, "S", SFS_BUILT | SFS_CHOSEN},  // 31183 NetDownload
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT},  // 31184 ZaptFuncOne
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT},  // 31185 ZaptFuncTwo
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT},  // 31186 ZaptFuncThree
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT},  // 31187 ZaptFuncFour
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT},  // 31188 ZaptFuncFive
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT},  // 31189 ZaptFuncSix
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT},  // 31190 ZaptFuncSeven
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT},  // 31191 ZaptFuncEight
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT},  // 31192 ZaptFuncNine
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "a.", SFS_BUILT},  // 31193 ZaptFuncTen
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "", SFS_BUILT},  // 31194 OldStyleScrollBars
    {ZERO_INTEGER, 99, RK_INTEGER, SF_ANYWHERE, "Ll", SFS_BUILT},  // 31195 NetPreload
};

NameIndex names{STR_SYSFUNC_NAMES, SYSFUNC_COUNT, {}, false};
uint32_t caller_icon = 0;
constexpr bool is_empty(const SysFuncHandler& h) { return !h.text && !h.integer && !h.real && !h.value; }

constexpr std::array<SysFuncHandler, SYSFUNC_COUNT> own_handlers() {
    std::array<SysFuncHandler, SYSFUNC_COUNT> handlers{};
    for (int row = 0; row < SYSFUNC_COUNT; ++row) handlers[row] = TABLE[row].handler;
    return handlers;
}

// Whether a handler answers the empty result of its form and does nothing else.
constexpr bool is_empty_result(const SysFuncHandler& h) {
    return h.text == empty_text || h.integer == zero_integer || h.real == zero_real || h.value == zero_value;
}

// A row's own handler is plain when it only answers an empty result.
constexpr std::array<bool, SYSFUNC_COUNT> own_plain() {
    std::array<bool, SYSFUNC_COUNT> plain{};
    for (int row = 0; row < SYSFUNC_COUNT; ++row) plain[row] = is_empty_result(TABLE[row].handler);
    return plain;
}

// The rows whose own handlers reach nothing but the variable store's array.
constexpr std::array<bool, SYSFUNC_COUNT> own_array_only() {
    std::array<bool, SYSFUNC_COUNT> array_only{};
    for (int row = 0; row < SYSFUNC_COUNT; ++row)
        array_only[row] = TABLE[row].handler.value == array_get || TABLE[row].handler.value == array_set;
    return array_only;
}

// The handler each row runs: its own until a module registers one.
std::array<SysFuncHandler, SYSFUNC_COUNT> handlers = own_handlers();
constexpr std::array<bool, SYSFUNC_COUNT> OWN_PLAIN = own_plain();
std::array<bool, SYSFUNC_COUNT> plain = OWN_PLAIN;
constexpr std::array<bool, SYSFUNC_COUNT> OWN_ARRAY_ONLY = own_array_only();
std::array<bool, SYSFUNC_COUNT> array_only = OWN_ARRAY_ONLY;

// Moves at every registration, which may change a row's handler or class.
uint32_t registrations = 0;

void register_rows(const SysFuncProc* rows, int count, bool plain_handlers) {
    ++registrations;
    for (int i = 0; i < count; ++i) {
        if (ev_sysfunc_entry(rows[i].id) == nullptr) continue;
        const int row = rows[i].id - SYSFUNC_FIRST;
        const bool own = is_empty(rows[i].handler);
        handlers[row] = own ? TABLE[row].handler : rows[i].handler;
        plain[row] = own ? OWN_PLAIN[row] : plain_handlers;
        array_only[row] = own && OWN_ARRAY_ONLY[row];
    }
}

constexpr bool is_letter(char c) {
    switch (c) {
    case 'S': case 's': case 'L': case 'l': case 'R': case 'r':
    case 'N': case 'n': case 'V': case 'v': case 'A': case 'a': return true;
    default: return false;
    }
}

constexpr int16_t letter_type(char c) {
    switch (c) {
    case 'S': case 's': return VT_STRING;
    case 'L': case 'l': return VT_INTEGER;
    case 'R': case 'r': return VT_REAL;
    case 'N': case 'n': return VT_NUMBER;
    default: return -1;
    }
}

// The arguments are converted by the letters, whatever their case: each argument by the
// next letter, the last one repeating where a "." follows it or the signature ends; a
// character that is not a letter stops the conversions. A row's plan holds what that walk
// does to each argument: the type it converts to, PLAN_KEEP for an argument left as it
// is, PLAN_STOP once it has stopped. Every signature is shorter than a plan, so that the
// arguments past it fare as its last entry says. Worked out when the program is built.
constexpr int PLAN_ARGUMENTS = 12;
constexpr int8_t PLAN_KEEP = -1;
constexpr int8_t PLAN_STOP = -2;
using Plan = std::array<int8_t, PLAN_ARGUMENTS>;

constexpr std::array<Plan, SYSFUNC_COUNT> make_plans() {
    std::array<Plan, SYSFUNC_COUNT> plans{};
    for (int row = 0; row < SYSFUNC_COUNT; ++row) {
        const char* signature = TABLE[row].signature;
        int at = 0;
        bool stopped = false;
        for (int i = 0; i < PLAN_ARGUMENTS; ++i) {
            const char c = signature[at];
            stopped = stopped || !is_letter(c);
            if (stopped) {
                plans[row][i] = PLAN_STOP;
                continue;
            }
            const int16_t type = letter_type(c);
            plans[row][i] = static_cast<int8_t>(type >= 0 ? type : PLAN_KEEP);
            const char next = signature[at + 1];
            if (next != '.' && next != 0) ++at;
        }
    }
    return plans;
}

constexpr bool signatures_fit() {
    for (const SysFuncEntry& row : TABLE) {
        int n = 0;
        while (row.signature[n] != 0) ++n;
        if (n >= PLAN_ARGUMENTS) return false;
    }
    return true;
}
static_assert(signatures_fit(), "a signature as long as a plan");

constexpr std::array<Plan, SYSFUNC_COUNT> PLANS = make_plans();

// What the plan does to argument i.
int8_t plan_type(const Plan& plan, int i) { return plan[i < PLAN_ARGUMENTS ? i : PLAN_ARGUMENTS - 1]; }

void convert_arguments(const Plan& plan, int count, Value* args) {
    for (int i = 0; i < count; ++i) {
        const int8_t type = plan_type(plan, i);
        if (type == PLAN_STOP) return;
        const int16_t given = args[i].type;
        const bool converted = given == type || (type == VT_NUMBER && (given == VT_INTEGER || given == VT_REAL));
        if (type != PLAN_KEEP && !converted) ev_convert_value(&args[i], type);
    }
}

void make_result(const SysFuncHandler& h, uint8_t result_kind, int count, Value* args, Value* result) {
    switch (result_kind) {
    case RK_INTEGER: ev_make_int_value(h.integer ? h.integer(count, args) : 0, result); return;
    case RK_REAL: ev_make_real_value(h.real ? h.real(count, args) : 0.0, result); return;
    case RK_TEXT:
        // A text row's handler in the value form fills the result itself, so that a short
        // text needs no block.
        if (h.value == nullptr) {
            ev_make_handle_value(result, h.text ? h.text(count, args) : nullptr);
            return;
        }
        [[fallthrough]];
    case RK_NUMBER:
    case RK_VALUE: {
        // The result is the handler's area: a value it fills there needs no copy.
        ev_init_value(result);
        ev_sysfunc_keep_answer(h.value ? h.value(result, count, args) : result, result);
        return;
    }
    default: ev_init_value(result); return;
    }
}

} // namespace

int ev_build_sysfunc_table() {
    name_index_reset(&names);
    caller_icon = 0;
    ev_str_register();
    ev_math_register();
    for (const SysFuncEntry& row : TABLE)
        if (row.signature == nullptr) return 0;
    return 1;
}

void ev_register_sysfuncs(const SysFuncProc* rows, int count) { register_rows(rows, count, false); }

void ev_register_plain_sysfuncs(const SysFuncProc* rows, int count) { register_rows(rows, count, true); }

uint32_t ev_sysfunc_registrations() { return registrations; }

bool ev_sysfunc_is_plain(int16_t id) { return ev_sysfunc_entry(id) != nullptr && plain[id - SYSFUNC_FIRST]; }

const SysFuncEntry* ev_sysfunc_entry(int16_t id) {
    if (id < SYSFUNC_FIRST || id > SYSFUNC_LAST) return nullptr;
    return &TABLE[id - SYSFUNC_FIRST];
}

int ev_lookup_sysfunc(const char* name, int16_t* out_id) {
    if (std::strlen(name) > NAME_INDEX_LIMIT) return 27;
    int row = name_index_find(&names, name);
    if (row < 0) return 21;
    if (TABLE[row].category == SFC_RESERVED) return 31;
    if (TABLE[row].category == SFC_UNAVAILABLE) return 21;
    *out_id = static_cast<int16_t>(SYSFUNC_FIRST + row);
    return 0;
}

int ev_sysfunc_name(int16_t id, char* buffer, int size) {
    if (size <= 0) return 0;
    buffer[0] = 0;
    if (ev_sysfunc_entry(id) == nullptr) return 0;
    return name_index_name(&names, id - SYSFUNC_FIRST, buffer, size);
}

int ev_sysfunc_signature(int16_t id, FunctionSignature* out) {
    const SysFuncEntry* row = ev_sysfunc_entry(id);
    if (row == nullptr) return 0;
    *out = FunctionSignature{row->signature, row->context, 0, 0};
    return 1;
}

int ev_sysfunc_required_count(int16_t id) {
    const SysFuncEntry* row = ev_sysfunc_entry(id);
    if (row == nullptr) return 0;
    int n = 0;
    while (row->signature[n] >= 'A' && row->signature[n] <= 'Z') ++n;
    return n;
}

char ev_sysfunc_param_kind(int16_t id, int index) {
    const SysFuncEntry* row = ev_sysfunc_entry(id);
    if (row == nullptr || index < 0) return 0;
    const char* s = row->signature;
    int letters = static_cast<int>(std::strlen(s));
    bool repeats = letters > 0 && s[letters - 1] == '.';
    if (repeats) --letters;
    char c;
    if (index < letters) c = s[index];
    else if (repeats && letters > 0) c = s[letters - 1];
    else return 0;
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ev_sysfunc_reaches_array_only(int16_t id) {
    return ev_sysfunc_entry(id) != nullptr && array_only[id - SYSFUNC_FIRST];
}

namespace {

// The value-form handler of a row of the class given (plain, or reaching the array alone)
// that may be called straight with `count` numbers: each argument taken as a number as it
// is or, where `integers` is given, also converted to an integer (its bit set there).
SysFuncValue straight_handler(int16_t id, int count, const std::array<bool, SYSFUNC_COUNT>& of_class,
                              uint32_t* integers) {
    const SysFuncEntry* row = ev_sysfunc_entry(id);
    if (row == nullptr || row->category == SFC_RESERVED || !of_class[id - SYSFUNC_FIRST]) return nullptr;
    const SysFuncValue handler = handlers[id - SYSFUNC_FIRST].value;
    const bool value_form = row->result_kind == RK_NUMBER || row->result_kind == RK_VALUE ||
                            (row->result_kind == RK_TEXT && handler != nullptr);
    if (!value_form) return nullptr;
    // Neither class of handler asks for its caller's icon, which is left as it is.
    const Plan& plan = PLANS[id - SYSFUNC_FIRST];
    uint32_t mask = 0;
    for (int i = 0; i < count; ++i) {
        const int8_t type = plan_type(plan, i);
        if (type == VT_INTEGER && integers != nullptr && i < 32) mask |= 1u << i;
        else if (type != VT_NUMBER && type != PLAN_KEEP && type != PLAN_STOP) return nullptr;
    }
    if (integers != nullptr) *integers = mask;
    return handler;
}

} // namespace

SysFuncValue ev_sysfunc_number_handler(int16_t id, int count) { return straight_handler(id, count, plain, nullptr); }

SysFuncValue ev_sysfunc_array_handler(int16_t id, int count, uint32_t* integers) {
    return straight_handler(id, count, array_only, integers);
}

EvArrayFunction ev_sysfunc_array_function(SysFuncValue handler) {
    if (handler == array_get) return EvArrayFunction::get;
    if (handler == array_set) return EvArrayFunction::set;
    return EvArrayFunction::none;
}

int ev_call_sysfunc(uint32_t evaluating_icon, int16_t id, int count, Value* args, Value* result) {
    ev_init_value(result);
    const SysFuncEntry* row = ev_sysfunc_entry(id);
    if (row == nullptr) return 0;
    // A handler may evaluate further expressions, which call functions of their own:
    // the caller of this call comes back when it ends.
    uint32_t saved_caller = caller_icon;
    caller_icon = evaluating_icon;
    if (row->category != SFC_RESERVED) {
        convert_arguments(PLANS[id - SYSFUNC_FIRST], count, args);
        make_result(handlers[id - SYSFUNC_FIRST], row->result_kind, count, args, result);
    }
    caller_icon = saved_caller;
    return 0;
}

uint32_t ev_get_caller_icon() { return caller_icon; }

/* User-code libraries: functions that a piece's calculations call.
 *
 * A piece declares each function by name, with the library file (".ucd", ".u32" or
 * ".dll"), the entry point's name ("@" and a number for an ordinal) and a signature of
 * letters: the return letter, then one letter per argument.
 *
 *   letter  argument received                      result returned
 *   B       int32: the integer's low byte, 0-255    its low byte, zero-extended
 *   C       int32: the low byte, sign-extended      its low byte, sign-extended
 *   I       int32                                   its low 16 bits, sign-extended
 *   L, U    int32                                   int32
 *   W       int32                                   its low 16 bits, zero-extended
 *   F       float                                   float
 *   D       double                                  double
 *   P       intptr_t: a text's address, or the      int32
 *           integer sign-extended
 *   S       const char*: the text (read only)       HGLOBAL: a global memory block of
 *                                                   text, which the player takes over
 *   V       (first argument letter) no arguments    nothing (the result is 0)
 *   A       (first argument letter) a pointer to    -
 *           a QuilloraParamBlock, before the others
 *
 * Entry points are plain C functions taking the arguments in order. A declared argument
 * that a call leaves out arrives as zero (S: an empty text).
 *
 * Where the piece stores no entry or signature, the library supplies them in resources of
 * type "DLL_HEADER" (see module.h): resource 1 holds zero-terminated lines
 * "Function=Entry" (or "Function" alone: the entry has the function's name), ended by an
 * empty line; the resource named after a function holds three zero-terminated texts: a
 * description, the return letter and the argument letters. Names and entries have at
 * most 40 characters. */
#ifndef QUILLORA_USERCODE_H
#define QUILLORA_USERCODE_H

#include <quillora/winapi.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a leading A passes: the block's size, the presentation window, three zeros. */
typedef struct QuilloraParamBlock {
    uint32_t size;
    HWND window;
    uint32_t reserved[3];
} QuilloraParamBlock;

#ifdef __cplusplus
}
#endif

#endif

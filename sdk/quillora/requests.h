/* Request messages: what code in the player's process (a user-code function, the library
 * of a DLL display object) sends to the presentation window (the window of
 * QuilloraParamBlock and QuilloraDllObjectCall) with SendMessageA to drive the piece.
 * Every block is laid out by the sender in its own memory; pointers and handles are
 * pointer-sized. The answer is SendMessageA's result.
 *
 *   message                         wParam           lParam                    answer
 *   QUILLORA_CREATE_DLL_OBJECT      -                QuilloraDllObjectRequest* the new object's id;
 *                                                                              0 no path or not loaded,
 *                                                                              -1 no entry, -2 no memory,
 *                                                                              -3 data over 1024 bytes
 *   QUILLORA_ERASE_DLL_OBJECT       -                object id                 0
 *   QUILLORA_CALL_DLL_OBJECT        command code     QuilloraObjectCall*       its answer (also in inout)
 *   QUILLORA_DIRTY_DLL_OBJECT       -                QuilloraDirtyRect*        -
 *   QUILLORA_GET_PALETTE            -                -                         the current HPALETTE
 *   QUILLORA_SET_PALETTE            HPALETTE         bits 0 and 1: flags       the install's result
 *   QUILLORA_DEFAULT_PALETTE        -                -                         0
 *   QUILLORA_COMPILE                -                QuilloraExpressionRequest* an expression error code
 *   QUILLORA_EVALUATE               -                QuilloraExpressionRequest* an expression error code
 *   QUILLORA_COMPILE_AND_EVALUATE   -                QuilloraExpressionRequest* an expression error code
 *   QUILLORA_SET_PICTURE_VALUE      value            icon id                   -1 no picture group, else 0
 *   QUILLORA_GET_VARIABLE           -                QuilloraVariableRequest*  an expression error code
 *   QUILLORA_SET_VARIABLE           -                QuilloraVariableRequest*  an expression error code
 *   QUILLORA_STOP_SOUND             -                -                         -
 *
 * Expression error codes: 0 none, 11 out of memory, 12 not assignable, 20 a bad request
 * (a null pointer, a handle of 0, an unknown type), 22 no such variable, 23 no such icon,
 * 25 a title given for a variable that has none, and the compiler's codes. */
#ifndef QUILLORA_REQUESTS_H
#define QUILLORA_REQUESTS_H

#include <quillora/winapi.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QUILLORA_CREATE_DLL_OBJECT = 0x6000,
    QUILLORA_ERASE_DLL_OBJECT = 0x6001,
    QUILLORA_CALL_DLL_OBJECT = 0x6002,
    QUILLORA_DIRTY_DLL_OBJECT = 0x6003,
    QUILLORA_GET_PALETTE = 0x6004,
    QUILLORA_SET_PALETTE = 0x6005,
    QUILLORA_DEFAULT_PALETTE = 0x6006,
    QUILLORA_COMPILE = 0x6007,
    QUILLORA_EVALUATE = 0x6008,
    QUILLORA_COMPILE_AND_EVALUATE = 0x6009,
    QUILLORA_SET_PICTURE_VALUE = 0x600A,
    QUILLORA_GET_VARIABLE = 0x600B,
    QUILLORA_SET_VARIABLE = 0x600C,
    QUILLORA_STOP_SOUND = 0x600D,
};

/* Value types of expression and variable requests. */
enum {
    QUILLORA_TYPE_STRING = 0,
    QUILLORA_TYPE_INTEGER = 1,
    QUILLORA_TYPE_REAL = 2,
    QUILLORA_TYPE_AS_FOUND = 3, /* replaced by the type found */
};

typedef struct QuilloraExpressionRequest {
    const char* source;     /* in to compiling */
    HGLOBAL code;           /* out of QUILLORA_COMPILE, in to QUILLORA_EVALUATE */
    int32_t size;           /* the code's size; after a failed compile, where it stopped */
    int32_t error_position; /* the span of the source a compile error points at */
    int32_t error_length;
    int32_t type;           /* wanted type, in and out */
    union {
        HGLOBAL text; /* a text block the sender owns */
        int32_t integer;
        double real;
    } result;
} QuilloraExpressionRequest;

typedef struct QuilloraVariableRequest {
    const char* name;
    const char* title; /* an icon's title, or 0 */
    int32_t icon;      /* an icon id, or 0 */
    int32_t flags;     /* QUILLORA_CREATE_VARIABLE */
    int32_t type;      /* reading also QUILLORA_TYPE_AS_FOUND */
    union {
        const char* text; /* setting */
        HGLOBAL block;    /* reading: a text block the sender owns */
        int32_t integer;
        double real;
    } value;
} QuilloraVariableRequest;

/* Setting without title or icon: a variable of that name is made when none has it. */
enum { QUILLORA_CREATE_VARIABLE = 1 };

enum { QUILLORA_DLL_DATA_LIMIT = 1024 };

typedef struct QuilloraDllObjectRequest {
    int32_t size;       /* sizeof(QuilloraDllObjectRequest) when `text` is given, else anything else */
    const char* path;   /* the library's file */
    const char* entry;  /* the entry point's name, or "@" and an ordinal */
    RECT rect;
    int32_t kind;       /* 1 background layer, 2 screen layer, else the middle layer */
    const void* data;   /* the object's private data, copied */
    int32_t length;     /* at most QUILLORA_DLL_DATA_LIMIT */
    const char* text;   /* the object's name, at most 254 characters kept */
} QuilloraDllObjectRequest;

/* What the object's entry point receives. */
typedef struct QuilloraDllObjectCall {
    int32_t size; /* sizeof(QuilloraDllObjectCall) */
    int32_t id;
    int32_t owner; /* the number of the icon the object belongs to */
    HWND window;   /* the presentation window */
    intptr_t value;
    intptr_t value2;
    RECT rect;
    void* data;
    int32_t length;
    const char* text;
    int32_t reserved;
} QuilloraDllObjectCall;

typedef int32_t (*QuilloraDllObjectEntry)(QuilloraDllObjectCall* call, int32_t command);

/* Commands of a DLL display object's entry point. Points are packed as x in the low 16
 * bits, y in the next 16. */
enum {
    QUILLORA_OBJECT_ADDED = 0,        /* once, after the object was added */
    QUILLORA_OBJECT_FREED = 1,        /* the object goes; its library is released after */
    QUILLORA_OBJECT_DRAW = 2,         /* value: the HDC */
    QUILLORA_OBJECT_SAVE = 3,         /* put into value: a global block to be saved (the player frees it), or 0 */
    QUILLORA_OBJECT_LOAD = 4,         /* the object is bound again after a restore; value: the saved block, or 0 */
    QUILLORA_OBJECT_CLICK = 5,        /* value2: the point */
    QUILLORA_OBJECT_DOUBLE_CLICK = 6, /* value2: the point */
    QUILLORA_OBJECT_MOUSE_UP = 7,     /* value2: the point */
    QUILLORA_OBJECT_ACTIVATED = 8,
    QUILLORA_OBJECT_DEACTIVATED = 9,
    /* 10-12 come to objects whose text is the name a SetProperty, GetProperty or
     * CloseWindow call gives (ignoring case). */
    QUILLORA_OBJECT_SET_PROPERTY = 10, /* value: the property, value2: its value */
    QUILLORA_OBJECT_GET_PROPERTY = 11, /* value: the property; put into value2: its text as a global block */
    QUILLORA_OBJECT_CLOSE = 12,        /* value: the property given, if any; answer 0: the object is erased */
    QUILLORA_OBJECT_MOUSE_MOVE = 13,   /* value2: the point */
    QUILLORA_OBJECT_HIT_TEST = 14,   /* value2: the point; answer 0 for a hit */
};

/* lParam of QUILLORA_CALL_DLL_OBJECT: wParam is the command passed on, value and the
 * in/out word become value and value2, and the answer is written to inout. */
typedef struct QuilloraObjectCall {
    int32_t id;
    intptr_t value;
    intptr_t inout;
} QuilloraObjectCall;

/* lParam of QUILLORA_DIRTY_DLL_OBJECT: list 2 marks the rectangle for drawing, any other
 * value for erasing. */
typedef struct QuilloraDirtyRect {
    int32_t id;
    int32_t list;
    RECT rect;
} QuilloraDirtyRect;

#ifdef __cplusplus
}
#endif

#endif

/* The tables a library of outside code exports besides its entry points: its resources
 * (FindResourceA, LoadResource, LockResource and SizeofResource read them) and its
 * ordinals (GetProcAddress with MAKEINTRESOURCEA(n) finds entry n).
 *
 *     static const QuilloraOrdinal ordinals[] = {{5, (void*)Add}};
 *     QUILLORA_ORDINALS(ordinals)
 *
 * The resource table is usually written by the resource compiler from a readable source
 * (quillora-rescomp --module OUTPUT.c SOURCE.txt...), which ends in QUILLORA_RESOURCES. */
#ifndef QUILLORA_MODULE_H
#define QUILLORA_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Marks what a library exports: its entry points and these tables. */
#ifndef QUILLORA_EXPORT
#define QUILLORA_EXPORT __attribute__((visibility("default")))
#endif

/* One resource: its type and name are texts (compared ignoring case) or numbers made
 * with QUILLORA_RESOURCE_ID. */
typedef struct QuilloraResource {
    const char* type;
    const char* name;
    const void* data;
    uint32_t size;
} QuilloraResource;

typedef struct QuilloraResourceTable {
    const QuilloraResource* entries;
    size_t count;
} QuilloraResourceTable;

/* One entry point by number. */
typedef struct QuilloraOrdinal {
    uint16_t ordinal;
    void* address;
} QuilloraOrdinal;

typedef struct QuilloraOrdinalTable {
    const QuilloraOrdinal* entries;
    size_t count;
} QuilloraOrdinalTable;

#define QUILLORA_RESOURCE_ID(n) ((const char*)(uintptr_t)(uint16_t)(n))

/* The names under which the player finds the tables in a loaded library. */
#define QUILLORA_RESOURCE_TABLE_SYMBOL "quillora_module_resources"
#define QUILLORA_ORDINAL_TABLE_SYMBOL "quillora_module_ordinals"

#define QUILLORA_RESOURCES(array) \
    QUILLORA_EXPORT const QuilloraResourceTable quillora_module_resources = {array, sizeof(array) / sizeof((array)[0])};
#define QUILLORA_ORDINALS(array) \
    QUILLORA_EXPORT const QuilloraOrdinalTable quillora_module_ordinals = {array, sizeof(array) / sizeof((array)[0])};

#ifdef __cplusplus
}
#endif

#endif

// The program's resources as compiled from resources/ by the resource compiler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win::resdata {

struct Resource {
    int type;               // numeric type, or -1 when named
    const char* type_name;  // upper-case name of a named type, else null
    int id;                 // numeric id, or -1 when named
    const char* name;       // upper-case name of a named resource, else null
    const uint8_t* data;
    uint32_t size;
};

struct String {
    uint32_t id;
    const char* text;  // Windows-1252
};

extern const Resource resources[];
extern const size_t resource_count;
extern const String strings[];  // sorted by id
extern const size_t string_count;

} // namespace win::resdata

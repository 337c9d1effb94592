// The program's own small printf: positional arguments for translated texts, kilobyte
// output, a fixed buffer. Arguments are type-checked: each becomes an AprintfArg, an
// integer or a text; other pointer types do not compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// A text that names a host file: its Windows-1252 spelling, which the program's windows
// show, and the host's own (UTF-8), which what goes to the host (stderr) shows.
struct HostText {
    std::string ansi, utf8;
};

struct AprintfArg {
    enum class Kind : uint8_t { integer, text };
    Kind kind = Kind::integer;
    bool wide = false;  // a 64-bit integer, printed in full
    int64_t number = 0;
    const char* text = nullptr;
    const char* host = nullptr;  // a host file's name: the host's spelling of `text`

    template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
    AprintfArg(T value)  // NOLINT: implicit by design
        : number(static_cast<int64_t>(value)) {
        wide = sizeof(T) > 4;
    }
    AprintfArg(const char* value) : kind(Kind::text), text(value) {}
    AprintfArg(char* value) : kind(Kind::text), text(value) {}
    AprintfArg(const std::string& value) : kind(Kind::text), text(value.c_str()) {}
    AprintfArg(std::nullptr_t) : kind(Kind::text) {}
    AprintfArg(const HostText& value) : kind(Kind::text), text(value.ansi.c_str()), host(value.utf8.c_str()) {}
};

// Formats into `buffer`: at most size - 1 characters and always a terminating zero (a
// size below 1 writes nothing). Answers the characters written.
//   %[#][0][width][l|L]conversion, or after a leading "%$" %n$[0][width]conversion
//   %  percent        c C  character (low byte)     d D  signed decimal
//   u U unsigned      x X  upper-case hex, # adds 0x
//   s S P  text (a null text prints as empty text)
//   k K (n + 1023) / 1024, # appends K
//   p  two arguments: second:first as 8 hex digits each
// Numbers are padded on the left to the width with blanks or, with 0, zeros; a minus
// sign comes before the padding. A missing argument prints as 0 or empty text; an
// integer for a text conversion prints as empty text and a text for a number as 0.
int aprintf_v(char* buffer, int size, const char* format, const AprintfArg* args, int count);

template <class... A> int aprintf(char* buffer, int size, const char* format, const A&... args) {
    const AprintfArg list[] = {AprintfArg(args)..., AprintfArg(0)};
    return aprintf_v(buffer, size, format, list, static_cast<int>(sizeof...(A)));
}

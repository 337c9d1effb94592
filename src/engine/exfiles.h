// The file functions of the expression language: reading, writing and appending text
// files, listing folders, creating folders, deleting and renaming files and telling a
// file's type. Every function but FileType leaves its outcome in IOStatus, whose text
// IOMessage gives.
#pragma once

#include <cstdint>

// Registers the file functions and the IOMessage variable, at program start.
void exfiles_register();

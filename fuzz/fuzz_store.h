// The record store that the fuzz targets over stored data stand on: file specifications,
// the file layer and the record manager with an 8 MB budget.
#pragma once

#include "base/fs.h"
#include "base/fsp.h"
#include "store/rm.h"

inline void fuzz_init_record_store() {
    fsp_manager_create();
    fs_init();
    rm_init();
    rm_set_budget(8 << 20);
}

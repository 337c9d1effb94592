// The user records file: one record file per piece (magic "WSTU", slot 23) that holds
// everything the engine keeps of a run, and the record operations of the execution
// modules, each of which reports a failure once per run as a system problem.
#pragma once

#include "base/fsp.h"
#include "base/mg.h"
#include "store/rm.h"

#include <cstdint>

constexpr int EXREC_SLOT = RM_USER_RECORDS_SLOT;
// Below this many free bytes on its disk the file is not opened.
constexpr int32_t EXREC_MIN_FREE = 10240;

// Opens or creates the user records file; with no spec the records live in memory for
// this run only. A file that is not a user records file of this format (damaged, of
// another kind, too old or too new) is kept as a backup and a fresh file begins in its
// place; any other failure leaves the file as it is and answers its code.
int exrec_open(Fsp records);
// True when the last exrec_open found an unusable file and began a fresh one.
bool exrec_began_fresh();
// Renames the file to its backup name (the same name with the extension "bak"),
// replacing an older backup: 0 or a code (2 when there is no file to keep).
int exrec_keep_backup(Fsp records);
// A copy of the spec of the open file (null when none, or when the records live in
// memory); the caller frees it.
Fsp exrec_spec();
bool exrec_is_open();
int exrec_commit();
void exrec_close();
bool exrec_is_disk_file();
// The spec's extension becomes "rec" with the records file type.
int exrec_set_file_type(Fsp spec);

// Record operations. A nonzero record-store error is reported (template 55, once per
// run) before they answer.
uint16_t exrec_new_record();
MemHandle exrec_load(uint16_t number);
void exrec_release(uint16_t number);
int32_t exrec_write(uint16_t number, MemHandle block, int32_t size);
uint32_t exrec_get_item(uint16_t number, uint16_t tag, void* buffer, uint32_t size);
int32_t exrec_put_item(uint16_t number, uint16_t tag, const void* data, uint32_t size);
// The tag at which the callback stopped the walk (0 when it visited every item); the
// record is written back when the callback changed an item.
uint16_t exrec_walk_items(uint16_t number, MgEnumProc callback, void* data);
// Shows the system problem for a nonzero record-store error.
void exrec_report();
// The record-store error of the last failed operation since the last call (0 none).
int32_t exrec_take_failure();

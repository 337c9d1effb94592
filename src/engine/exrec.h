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

// How many backups of one records file are kept: name.bak is the newest, then
// name.1.bak up to name.4.bak; the oldest gives way when a new one is made.
constexpr int EXREC_BACKUP_COUNT = 5;

// Opens or creates the user records file; with no spec the records live in memory for
// this run only. A file that holds bytes but no user records file of this format
// (damaged, cut short, of another kind, too old or too new) is kept as the newest backup,
// untouched, and a fresh file begins in its place; any other failure leaves the file as
// it is and answers its code. A folder in the file's place is left alone and answers 5,
// as does a file that another running player holds (EX_ERR_IN_USE).
[[nodiscard]] int exrec_open(Fsp records);
// True when the last exrec_open found an unusable file and began a fresh one.
[[nodiscard]] bool exrec_began_fresh();
// Why the last exrec_open refused: another running player holds the file, or a folder
// stands in its place.
[[nodiscard]] bool exrec_refused_in_use();
// Asks the other running players whether one holds the file: 0, EX_ERR_IN_USE (and
// exrec_refused_in_use is true) or the code of a name that cannot be asked about.
[[nodiscard]] int exrec_check_in_use(Fsp records);
[[nodiscard]] bool exrec_refused_folder();
// The code with which the last exrec_open could not open or make the records file (the
// file's own fault or its folder's, not the piece's), 0 when it did not fail there.
[[nodiscard]] int32_t exrec_open_fault();
// The codes of a file that is not a readable records file of this format (5000-5014).
[[nodiscard]] bool exrec_is_damage(int32_t code);
// Sets the file aside: a file this program made in this session and never committed,
// or an empty one, holds nothing and is deleted; any other is renamed to the newest
// backup name, the earlier backups moving one place on. 0 or a code (2 when there is no
// file).
[[nodiscard]] int exrec_keep_backup(Fsp records);
// The full path of the backup that the last set-aside made, once: true and the path in
// `out` the first time after it was made, false afterwards and when none was made.
[[nodiscard]] bool exrec_take_backup_path(char* out, int size);
[[nodiscard]] bool exrec_is_open();
[[nodiscard]] int exrec_commit();
void exrec_close();
[[nodiscard]] bool exrec_is_disk_file();
// The spec's extension becomes "rec" with the records file type.
[[nodiscard]] int exrec_set_file_type(Fsp spec);

// Record operations. A nonzero record-store error is reported (template 55, once per
// run) before they answer.
uint16_t exrec_new_record();
uint16_t exrec_new_written_record(MemHandle block, int32_t size, int32_t* write_error);
MemHandle exrec_load(uint16_t number);
void exrec_release(uint16_t number);
[[nodiscard]] int32_t exrec_write(uint16_t number, MemHandle block, int32_t size);
uint32_t exrec_get_item(uint16_t number, uint16_t tag, void* buffer, uint32_t size);
[[nodiscard]] int32_t exrec_put_item(uint16_t number, uint16_t tag, const void* data, uint32_t size);
// The tag at which the callback stopped the walk (0 when it visited every item); the
// record is written back when the callback changed an item.
uint16_t exrec_walk_items(uint16_t number, MgEnumProc callback, void* data);
// Shows the system problem for a nonzero record-store error.
void exrec_report();
// The record-store error of the last failed operation since the last call (0 none).
int32_t exrec_take_failure();

// The system functions that leave the piece for another piece or program: JumpFile,
// JumpFileReturn, ResumeFile, ResumeFileName, JumpOut, JumpOutReturn and JumpPrintReturn.
// Each posts its work as a deferred kernel action and ends the calculation.
#pragma once

// Registers the rows with the system-function table (at program start).
void exjump_register();

// The program's log: one text file in the user's temporary folder, appended to by every run, each run
// marked by a banner and numbered from 0. Code anywhere builds a LogStatement in place; when the
// statement ends, its text goes to the process-wide Logger, which formats and writes it under the one
// log lock, so lines from the main thread and the worker stay whole.
//
// The header callers include. The pieces: LogStatement (the statement and the LOG_ macros), LogFormat
// (the levels and the line format), LogFile (the Logger: the file, its plainness checks and its trim).
#pragma once

#include "logger/LogFile.h"
#include "logger/LogStatement.h"

// The finished page's text: the page's own text, then one paragraph for each thing the run has to
// tell about what it left and kept, and where its log is; a paragraph appears only when it has
// something to say. Every place is shown as data (ShownText.h), as text only: the page starts no
// program (an "open folder" would start Explorer with this elevated run's rights, for whoever sits at
// the keyboard).
#pragma once

#include "ui/RunSummary.h"

#include <string>

// The text with every "{name}" token replaced by the value.
std::wstring replaceToken(std::wstring text, const std::wstring& token, const std::wstring& value);

// A size in bytes as the system shows sizes ("1.50 GB"); the plain number of bytes if the system
// cannot format it.
std::wstring formatByteSize(unsigned long long bytes);

// The whole text of the finished page in the current language. logPath: the log file's full path,
// empty when no log file is open.
std::wstring finishedPageText(const RunSummary& summary, const std::wstring& logPath);

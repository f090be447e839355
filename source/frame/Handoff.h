// Hands the run off to a temporary copy of the program, so that the install folder, which holds this
// executable, can be deleted.
#pragma once

struct CommandLineOptions;

// True when the copy was started and this process should end.
bool performHandoff(const CommandLineOptions& options);

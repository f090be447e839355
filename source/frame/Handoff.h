// Hands the run off to a temporary copy of the program, so that the install folder, which holds this
// executable, can be deleted. The copy lies in the program's temporary folder, which programs of the
// user can write, and is started elevated: it is written through a handle of this process and held
// open without write and delete sharing until it has started, so what starts is exactly what was
// written. A temporary folder that is a link is refused; every failure leaves the run in place.
#pragma once

#include <string>

struct CommandLineOptions;

struct WaitedCopy;

// True when the copy was started and this process should end. False, after one Error line, when any
// step failed; the caller then runs the uninstall itself. With a WaitedCopy (under Wait) the copy is
// also handed the launcher's handles (LauncherLink.h) and the caller gets the copy to wait for.
bool performHandoff(const CommandLineOptions& options, WaitedCopy* waited = nullptr);

// A seam for tests: called with the copy's path while the copy is written but not yet started, once
// while another program could still open it for writing (Bridging) and once when it is held for the
// start (Held). Null in the program.
enum class HandoffStage { Bridging, Held };
using HandoffHook = void (*)(HandoffStage stage, const std::wstring& copyPath);
void setHandoffHookForTesting(HandoffHook hook);

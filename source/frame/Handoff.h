// Hands the run off to a temporary copy of the program, so that the install folder, which holds this
// executable, can be deleted. The copy is started elevated without another consent prompt, so two
// things must hold:
// - What is copied is the running image, which the administrator consented to. A running executable
//   can be renamed and a link above it re-pointed, so the program's path may name another file by now.
//   The file at that path is opened without write or delete sharing, mapped as an image, and proven to
//   be the running image's file by the system (NtAreMappedFilesTheSame on the two images) before it is
//   read through that handle. Otherwise nothing is handed off and the run ends.
// - What starts is what was copied. The program's temporary folder, which for LocalSystem lies where
//   every user may create folders, must be one only administrators can change (AdminOnlyPath.h): made
//   fresh, never adopted (makeFreshFolder, ProgramEnvironment.h), judged so, and held with every folder above
//   it until the copy has started. The copy is written through a handle of this process and held open
//   without write and delete sharing until it has started; its deletion at restart is stored through
//   that folder only. Any other failure leaves the run in place.
#pragma once

#include <string>

struct CommandLineOptions;

struct WaitedCopy;

enum class HandoffResult {
    HandedOff,  // the copy was started: this process should end
    InPlace,    // a step failed (one Error line): the caller runs the uninstall itself
    Refused,    // the program's own file is no longer the running image (one Error line): the run ends
};

// With a WaitedCopy (under Wait) the copy is also handed the launcher's handles (LauncherLink.h) and the
// caller gets the copy to wait for.
HandoffResult performHandoff(const CommandLineOptions& options, WaitedCopy* waited = nullptr);

// A seam for tests: called with the program's own path before that file is opened (Starting), with each
// name tried for the copy's folder before it is made (FolderNamed), then with the copy's path while the copy is written but not yet started, once while another program could still
// open it for writing (Bridging) and once when it is held for the start (Held). Null in the program.
enum class HandoffStage { Starting, FolderNamed, Bridging, Held };
using HandoffHook = void (*)(HandoffStage stage, const std::wstring& copyPath);
void setHandoffHookForTesting(HandoffHook hook);

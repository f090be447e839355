// Whether a copy of the program is the publisher's own signed build of the running image, for a
// hand-off whose program file others could have changed (Handoff.h).
//
// The threat: a user who may write the program's file can change its bytes after the administrator
// started it, so what is read for the copy may be that user's code. The defence: the copy, held
// unwritable, must carry an intact Authenticode signature whose signer certificate has the SHA-256
// pinned when the program was built (TAVREL_PUBLISHER_CERT_SHA256), and its PE header's time stamp and
// image size must equal those of the image running now (read from the module in memory), so that an
// older signed build cannot be swapped in. Without a pin this never holds.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The pinned certificate's SHA-256 as 64 hexadecimal digits; empty when the build has none.
const std::string& publisherPin();

// Whether the open file (read access, held unwritable by the caller) at path, whose content is bytes,
// is signed intact by the pinned publisher and is a build of the running image.
bool isPublishersBuildOfRunningImage(HANDLE file, const std::wstring& path, const std::string& bytes);

// Whether a copy's bytes are the same build as another image's: both 32-bit PE images whose headers
// give the same time stamp and image size (the headers lie at the start, laid out in a file or mapped).
// Either one too short for its headers, or no such image: false.
bool isSameBuild(const BYTE* copy, std::size_t copySize, const BYTE* other, std::size_t otherSize);

// A seam for tests: replaces the pin the build was made with.
void setPublisherPinForTesting(const std::string& sha256Hex);

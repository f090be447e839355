// Keeps the worker from running far ahead of the thread that shows its progress. Every progress item
// is a posted call, and a removal reports tens of thousands of them faster than a window can take
// them: without a bound, the dialog's queue would grow by thousands of calls, and the user's clicks
// and repaints would wait behind all of them. Owned by the engine; used on the worker only.
#pragma once

#include "base/UniqueHandle.h"

#include <windows.h>

#include <memory>

class ProgressPacer {
public:
    ProgressPacer();

    // After an item was posted to the receiving thread. Every few items it posts a marker of its own
    // and waits (for a bounded time, so a stuck receiver cannot hold the removal) until the receiver
    // has run the marker before that one: no more than two strides of items are ever queued.
    void itemPosted(DWORD receiverThread);

private:
    std::shared_ptr<UniqueKernelHandle> caughtUp_;  // set by the marker, on the receiving thread
    int sinceMarker_ = 0;
    bool markerOut_ = false;
};

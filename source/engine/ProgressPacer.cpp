#include "engine/ProgressPacer.h"

#include "events/DelayedCall.h"

namespace {

constexpr int kItemsPerMarker = 16;
// A receiver that has not caught up by then is busy elsewhere; the worker goes on rather than wait.
constexpr DWORD kCatchUpWaitMs = 1000;

// Run by the receiving thread once it has worked through every item posted before it.
class CaughtUpMarker : public IDelayedCall {
public:
    explicit CaughtUpMarker(std::shared_ptr<UniqueKernelHandle> event) : event_(std::move(event)) {}
    void execute() override { ::SetEvent(event_->get()); }

private:
    std::shared_ptr<UniqueKernelHandle> event_;  // shared: the marker may outlive the pacer
};

}  // namespace

ProgressPacer::ProgressPacer()
    : caughtUp_(std::make_shared<UniqueKernelHandle>(::CreateEventW(nullptr, TRUE, FALSE, nullptr)))
{
}

void ProgressPacer::itemPosted(DWORD receiverThread)
{
    if (++sinceMarker_ < kItemsPerMarker || !caughtUp_->valid())
        return;
    sinceMarker_ = 0;
    if (markerOut_)
        ::WaitForSingleObject(caughtUp_->get(), kCatchUpWaitMs);
    ::ResetEvent(caughtUp_->get());
    markerOut_ = postDelayedCall(receiverThread, std::make_unique<CaughtUpMarker>(caughtUp_));
}

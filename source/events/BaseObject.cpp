/*
 * Records the constructing thread per object, but answers thread queries from the topmost
 * ancestor, so moving a root moves its descendants.
 */
#include "events/BaseObject.h"

BaseObject::BaseObject(BaseObject* parent) : parent_(parent), threadId_(::GetCurrentThreadId())
{
}

DWORD BaseObject::threadId() const
{
    const BaseObject* topmost = this;
    // Follows parents to the root; a child's own recorded id is never read.
    while (topmost->parent_)
        topmost = topmost->parent_;
    return topmost->threadId_.load();
}

void BaseObject::setThreadId(DWORD threadId)
{
    threadId_.store(threadId);
}

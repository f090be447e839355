// The base of every object that can receive signals: it knows the thread its code must run on.
// An object's thread is the one recorded by its topmost ancestor, so moving a controller to its worker
// thread (setThreadId on the controller) moves its states and transitions with it at once.
#pragma once

#include <windows.h>

#include <atomic>

class BaseObject {
public:
    // The parent is not owned; it must outlive this object. Records the constructing thread.
    explicit BaseObject(BaseObject* parent = nullptr);
    virtual ~BaseObject() = default;
    BaseObject(const BaseObject&) = delete;
    BaseObject& operator=(const BaseObject&) = delete;

    // The effective thread: the recorded thread of the topmost ancestor (this object when it has no
    // parent). The recorded ids of objects that have a parent are never consulted.
    DWORD threadId() const;

    // Overwrites the recorded thread. Meant for a topmost object only, before any other thread can
    // emit to it. Atomic, because the new owner thread may already read it while it is being moved.
    void setThreadId(DWORD threadId);

    BaseObject* parent() const { return parent_; }

private:
    BaseObject* parent_;
    std::atomic<DWORD> threadId_;
};

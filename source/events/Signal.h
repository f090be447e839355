// A signal: an ordered list of connections that emit calls in turn. Each connection names a receiver
// whose thread decides where its delegate runs: directly, nested in emit, when the receiver belongs to
// the emitting thread (or there is no receiver); otherwise as a DelayedCall posted to the receiver's
// thread, holding copies of the arguments. So a receiver's code only ever runs on its own thread.
// Signals are plain members of the object that declares them. Connections are made while the owners
// are built, before other threads run, and never removed; receivers and bound objects are not owned
// and must outlive the signal's last emission.
#pragma once

#include "events/BaseObject.h"
#include "events/DelayedCall.h"
#include "events/Delegate.h"

#include <windows.h>

#include <cstddef>
#include <memory>
#include <vector>

template <typename... Args>
class Signal {
public:
    struct Connection {
        BaseObject* receiver;  // null: always called directly
        Delegate<Args...> delegate;
    };

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // A member function of the object, run on the receiver's thread. Slots take the signal's argument
    // types by value, so they always work on copies.
    template <typename Object, typename Class>
    void connect(BaseObject* receiver, Object* object, void (Class::*method)(Args...))
    {
        connections_.push_back(Connection{receiver, Delegate<Args...>(static_cast<Class*>(object), method)});
    }

    // A free function, run on the receiver's thread.
    void connect(BaseObject* receiver, void (*function)(Args...))
    {
        connections_.push_back(Connection{receiver, Delegate<Args...>(function)});
    }

    // Chains this signal to another: the target is emitted on the receiver's thread, the thread of the
    // object that owns the target.
    void connect(BaseObject* receiver, Signal* target)
    {
        static_assert(sizeof...(Args) == 0, "only signals without arguments can be chained");
        connections_.push_back(Connection{receiver, Delegate<Args...>(target, &Signal::emit)});
    }

    void emit(const Args&... args) const
    {
        const DWORD currentThread = ::GetCurrentThreadId();
        // By index: a direct slot may, against the rules, connect to this very signal.
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            const Connection connection = connections_[i];
            const DWORD receiverThread = connection.receiver ? connection.receiver->threadId() : currentThread;
            if (receiverThread != currentThread)
                postDelayedCall(receiverThread, std::make_unique<DelayedCall<Args...>>(connection.delegate, args...));
            else
                connection.delegate(args...);
        }
    }

private:
    std::vector<Connection> connections_;
};

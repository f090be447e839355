// The callable of a signal's connection: nothing, a free function, or an object with one of its
// member functions, all taking the signal's arguments by value. Small and trivially copyable, so a
// connection or a delayed call holds it by value and emission allocates nothing for it.
#pragma once

#include <cstring>

namespace delegate_detail {

// Only declared: a member pointer to an incomplete class has the largest representation the compiler
// uses (MSVC's unknown-inheritance form), so any member pointer fits in this many bytes.
class AnyClass;
constexpr std::size_t kMemberPointerSize = sizeof(void (AnyClass::*)());

}  // namespace delegate_detail

template <typename... Args>
class Delegate {
public:
    using Function = void (*)(Args...);

    // Does nothing when invoked.
    Delegate() = default;

    explicit Delegate(Function function) : function_(function) {}

    // The object is not owned and must outlive every invocation.
    template <typename Class>
    Delegate(Class* object, void (Class::*method)(Args...))
    {
        bind<Class>(object, method);
    }
    template <typename Class>
    Delegate(Class* object, void (Class::*method)(Args...) const)
    {
        bind<Class>(object, method);
    }

    // A bound object wins over a free function; with neither, nothing happens. The member function
    // receives its own copies of the arguments.
    void operator()(const Args&... args) const
    {
        if (object_ && invokeMember_)
            invokeMember_(object_, method_, args...);
        else if (function_)
            function_(args...);
    }

private:
    using MemberInvoker = void (*)(void* object, const unsigned char* method, const Args&... args);

    template <typename Class, typename Method>
    void bind(Class* object, Method method)
    {
        static_assert(sizeof(Method) <= sizeof(method_), "member pointer larger than the delegate's storage");
        object_ = object;
        std::memcpy(method_, &method, sizeof(Method));
        invokeMember_ = &invoke<Class, Method>;
    }

    template <typename Class, typename Method>
    static void invoke(void* object, const unsigned char* storage, const Args&... args)
    {
        Method method;
        std::memcpy(&method, storage, sizeof(Method));
        (static_cast<Class*>(object)->*method)(args...);
    }

    Function function_ = nullptr;
    void* object_ = nullptr;
    MemberInvoker invokeMember_ = nullptr;
    alignas(void*) unsigned char method_[delegate_detail::kMemberPointerSize] = {};
};

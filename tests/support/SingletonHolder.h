// Another program holding the uninstaller's single-instance name (singleton_holder.exe, which names it
// literally, as another program would): a mutex, a mutex abandoned by its owner thread, or an event of
// that name, until the object lets it go.
#pragma once

#include "TestSupport.h"

#include <windows.h>

#include <memory>
#include <string>

namespace testing_support {

class SingletonHolder {
public:
    explicit SingletonHolder(const wchar_t* mode)
    {
        static unsigned serial = 0;
        const std::wstring prefix =
            L"TavrelSingletonHolder." + std::to_wstring(::GetCurrentProcessId()) + L"." + std::to_wstring(++serial);
        ready_ = ::CreateEventW(nullptr, TRUE, FALSE, (prefix + L".ready").c_str());
        release_ = ::CreateEventW(nullptr, TRUE, FALSE, (prefix + L".release").c_str());
        process_ = std::make_unique<ChildProcess>(binFolder() + L"\\singleton_holder.exe",
                                                  std::vector<std::wstring>{mode, prefix + L".ready", prefix + L".release"});
        const HANDLE handles[] = {ready_, process_->handle()};
        held_ = process_->started() && ::WaitForMultipleObjects(2, handles, FALSE, 60000) == WAIT_OBJECT_0;
    }
    ~SingletonHolder()
    {
        release();
        ::CloseHandle(ready_);
        ::CloseHandle(release_);
    }
    SingletonHolder(const SingletonHolder&) = delete;
    SingletonHolder& operator=(const SingletonHolder&) = delete;

    bool held() const { return held_; }
    // Lets go of the name and waits until the holder has ended.
    bool release()
    {
        ::SetEvent(release_);
        return process_->wait(60000);
    }

private:
    HANDLE ready_ = nullptr;
    HANDLE release_ = nullptr;
    std::unique_ptr<ChildProcess> process_;
    bool held_ = false;
};

}  // namespace testing_support

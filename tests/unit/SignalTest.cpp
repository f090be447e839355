// Signals between real threads with real message queues: where and when each connection runs.
#include "events/BaseObject.h"
#include "MessageThread.h"
#include "events/Signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

using testing_support::Gate;
using testing_support::MessageThread;

namespace {

using ProgressSignal = Signal<std::wstring, std::wstring, int>;

struct Progress {
    std::wstring action;
    std::wstring item;
    int percent;
    DWORD thread;
};

// A receiver that records every call with the thread it ran on.
class Recorder : public BaseObject {
public:
    void onSignal() { threads.push_back(::GetCurrentThreadId()); }
    void onProgress(std::wstring action, std::wstring item, int percent)
    {
        progress.push_back({action, item, percent, ::GetCurrentThreadId()});
    }

    std::vector<DWORD> threads;
    std::vector<Progress> progress;
};

// Each slot appends its mark to one shared list, to show the order of calls across receivers.
std::vector<int> g_marks;
void markOne() { g_marks.push_back(1); }
void markTwo() { g_marks.push_back(2); }

TEST(Signal, ConnectionOnEmittingThreadOrWithoutReceiverRunsBeforeEmitReturns)
{
    Recorder receiver;
    Signal<> signal;
    signal.emit();  // no connections: nothing to run
    EXPECT_TRUE(receiver.threads.empty());

    signal.connect(&receiver, &receiver, &Recorder::onSignal);
    signal.connect(nullptr, &receiver, &Recorder::onSignal);
    signal.emit();
    EXPECT_EQ((std::vector<DWORD>{::GetCurrentThreadId(), ::GetCurrentThreadId()}), receiver.threads);
}

// A worker with its own loop, which a test can hold while it emits: calls posted meanwhile stay queued,
// so what ran at emission is told apart from what ran later. Reading the receivers while the worker is
// held races with nothing.
class SignalAcrossThreads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(worker.ready()); }

    bool hold() { return gate.close(worker); }
    // Lets the worker go and waits until it has run everything posted so far.
    bool releaseAndDrain()
    {
        gate.open();
        return worker.run([] {});
    }

    MessageThread worker;
    Gate gate;
};

TEST_F(SignalAcrossThreads, ConnectionToOtherThreadIsPostedAndRunsThereAfterEmitReturns)
{
    Recorder receiver;
    receiver.setThreadId(worker.id());
    Signal<> signal;
    signal.connect(&receiver, &receiver, &Recorder::onSignal);

    ASSERT_TRUE(hold());
    signal.emit();
    EXPECT_TRUE(receiver.threads.empty());
    ASSERT_TRUE(releaseAndDrain());
    EXPECT_EQ(std::vector<DWORD>{worker.id()}, receiver.threads);
}

TEST_F(SignalAcrossThreads, PostedConnectionDoesNotDelayTheDirectOneAfterIt)
{
    Recorder remote;
    remote.setThreadId(worker.id());
    Recorder local;
    Signal<> signal;
    signal.connect(&remote, &remote, &Recorder::onSignal);
    signal.connect(&local, &local, &Recorder::onSignal);

    ASSERT_TRUE(hold());
    signal.emit();
    EXPECT_EQ(std::vector<DWORD>{::GetCurrentThreadId()}, local.threads);
    EXPECT_TRUE(remote.threads.empty());
    ASSERT_TRUE(releaseAndDrain());
    EXPECT_EQ(std::vector<DWORD>{worker.id()}, remote.threads);
}

TEST_F(SignalAcrossThreads, PostedCallsRunInEmissionOrderAcrossSignalsAndReceivers)
{
    Recorder first;
    Recorder second;
    first.setThreadId(worker.id());
    second.setThreadId(worker.id());
    Signal<> one;
    Signal<> two;
    one.connect(&first, &markOne);
    two.connect(&second, &markTwo);

    g_marks.clear();
    const std::vector<int> order = {1, 2, 2, 1, 2, 1, 1, 1, 2};
    ASSERT_TRUE(hold());
    for (int mark : order)
        (mark == 1 ? one : two).emit();
    EXPECT_TRUE(g_marks.empty());
    ASSERT_TRUE(releaseAndDrain());
    EXPECT_EQ(order, g_marks);
}

TEST_F(SignalAcrossThreads, PostedCallHoldsCopiesOfTheStringsGivenToEmit)
{
    Recorder receiver;
    receiver.setThreadId(worker.id());
    ProgressSignal progress;
    progress.connect(&receiver, &receiver, &Recorder::onProgress);

    ASSERT_TRUE(hold());
    {
        std::wstring action = L"Delete";
        auto item = std::make_unique<std::wstring>(L"C:\\Games\\Tavrel\\client.exe");
        progress.emit(action, *item, 42);
        action.assign(L"Changed after emit");
        item->assign(L"Overwritten");
        item.reset();  // the caller's string is gone before the call runs
    }
    ASSERT_TRUE(releaseAndDrain());
    ASSERT_EQ(1u, receiver.progress.size());
    EXPECT_EQ(L"Delete", receiver.progress[0].action);
    EXPECT_EQ(L"C:\\Games\\Tavrel\\client.exe", receiver.progress[0].item);
    EXPECT_EQ(42, receiver.progress[0].percent);
    EXPECT_EQ(worker.id(), receiver.progress[0].thread);
}

// The user interface's confirmation is chained to the engine's start signal: the engine's signal must
// be emitted, and its slots run, on the engine's thread.
TEST_F(SignalAcrossThreads, ChainedSignalIsEmittedOnTheReceiversThread)
{
    struct Engine : Recorder {
        Signal<> startRequested;
    } engine;
    engine.startRequested.connect(&engine, &engine, &Recorder::onSignal);
    engine.setThreadId(worker.id());
    Signal<> uninstallConfirmed;  // the user interface's, on this thread
    uninstallConfirmed.connect(&engine, &engine.startRequested);

    ASSERT_TRUE(hold());
    uninstallConfirmed.emit();
    EXPECT_TRUE(engine.threads.empty());
    ASSERT_TRUE(releaseAndDrain());
    EXPECT_EQ(std::vector<DWORD>{worker.id()}, engine.threads);
}

TEST(Signal, FreeFunctionSlotWithoutReceiverRunsOnTheEmittingThread)
{
    Signal<> signal;
    signal.connect(nullptr, &markOne);
    signal.connect(nullptr, &markTwo);
    g_marks.clear();
    signal.emit();
    EXPECT_EQ((std::vector<int>{1, 2}), g_marks);
}

// The engine's progress flood towards the main thread, as in a removal of very many small files:
// from a worker to a thread that runs its calls only through the hook, every call arrives once and in
// order. On Windows such a flood fills the receiver's posted-message queue; no call may be lost to it.
TEST(Signal, FloodOfProgressFromWorkerToHookThreadArrivesCompleteAndInOrder)
{
    constexpr int kEmissions = 100000;
    MessageThread main(MessageThread::Runner::Hook);
    MessageThread worker;
    ASSERT_TRUE(main.ready());
    ASSERT_TRUE(worker.ready());

    struct Ui : BaseObject {
        void onProgress(std::wstring action, std::wstring item, int percent)
        {
            if (percent != received || action != L"Delete" || item != L"C:\\Games\\Tavrel\\f" + std::to_wstring(percent))
                ++wrong;
            ++received;
        }
        void onFinished() { ::SetEvent(finished.get()); }
        int received = 0;
        int wrong = 0;
        UniqueKernelHandle finished = testing_support::makeEvent();
    } ui;
    ui.setThreadId(main.id());
    ProgressSignal stepProgress;
    Signal<> uninstallFinished;
    stepProgress.connect(&ui, &ui, &Ui::onProgress);
    uninstallFinished.connect(&ui, &ui, &Ui::onFinished);

    const auto begin = std::chrono::steady_clock::now();
    const bool emitted = worker.run(
        [&] {
            for (int i = 0; i < kEmissions; ++i)
                stepProgress.emit(L"Delete", L"C:\\Games\\Tavrel\\f" + std::to_wstring(i), i);
            uninstallFinished.emit();
        },
        90000);
    ASSERT_TRUE(emitted);
    ASSERT_TRUE(testing_support::waitFor(ui.finished, 90000));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    std::cout << kEmissions << " cross-thread progress calls delivered in " << elapsed.count() << " ms\n";
    EXPECT_EQ(kEmissions, ui.received);
    EXPECT_EQ(0, ui.wrong);
}

}  // namespace

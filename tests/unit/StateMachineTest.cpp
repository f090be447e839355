// The state machine on its own thread and across threads: states, entry actions, transitions that act
// only from their source state, nested moves from entry actions.
#include "MessageThread.h"
#include "events/UninstallStateMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using testing_support::Gate;
using testing_support::MessageThread;

namespace {

struct Entry {
    int state;
    DWORD thread;
    bool operator==(const Entry& other) const { return state == other.state && thread == other.thread; }
};

// A controller-like machine: states 1 to 5, every entry recorded with the thread it ran on.
//   go: 1 -> 2    next: 2 -> 3    cancel: 1 -> 5 and 3 -> 5    (4 is reached only directly)
class TestMachine : public UninstallStateMachine {
public:
    TestMachine()
    {
        for (int id = 1; id <= 5; ++id) {
            UninstallState& s = state(id);
            s.entered.connect(this, this, &TestMachine::recordEntry);
            if (id == 1)
                setInitialState(s);
        }
        state(1).addTransition(go, state(2));
        state(1).addTransition(cancel, state(5));
        state(2).addTransition(next, state(3));
        state(3).addTransition(cancel, state(5));
    }

    int currentId() const { return currentState() ? currentState()->id() : 0; }
    std::vector<int> enteredStates() const
    {
        std::vector<int> ids;
        for (const Entry& entry : entries)
            ids.push_back(entry.state);
        return ids;
    }

    Signal<> go;
    Signal<> next;
    Signal<> cancel;
    std::vector<Entry> entries;

private:
    // Reads the current state: it is already set when entry actions run.
    void recordEntry() { entries.push_back({currentState()->id(), ::GetCurrentThreadId()}); }
};

TEST(UninstallStateMachine, StateMakesEachIdOnceAndReturnsItAgain)
{
    UninstallStateMachine machine;
    UninstallState& first = machine.state(2000);
    UninstallState& sparse = machine.state(2005);
    EXPECT_EQ(&first, &machine.state(2000));
    EXPECT_EQ(&sparse, &machine.state(2005));
    EXPECT_NE(&first, &sparse);
    EXPECT_EQ(2000, first.id());
    EXPECT_EQ(2005, sparse.id());
    EXPECT_EQ(&machine, &first.machine());
    EXPECT_EQ(nullptr, machine.initialState());
    EXPECT_EQ(nullptr, machine.currentState());
}

TEST(UninstallStateMachine, NothingMovesBeforeStartNorWithoutAnInitialState)
{
    TestMachine machine;
    machine.go.emit();
    machine.cancel.emit();
    EXPECT_EQ(0, machine.currentId());
    EXPECT_TRUE(machine.entries.empty());

    UninstallStateMachine empty;
    empty.state(7);
    empty.start();
    EXPECT_EQ(nullptr, empty.currentState());
}

TEST(UninstallStateMachine, StartEntersTheInitialStateAndRunsItsEntryActionsInOrder)
{
    TestMachine machine;
    std::vector<int> order;
    struct Extra : BaseObject {
        std::vector<int>* order;
        void first() { order->push_back(1); }
        void second() { order->push_back(2); }
    } extra;
    extra.order = &order;
    machine.state(1).entered.connect(&extra, &extra, &Extra::first);
    machine.state(1).entered.connect(&extra, &extra, &Extra::second);

    machine.start();
    EXPECT_EQ(1, machine.currentId());
    EXPECT_EQ((std::vector<Entry>{{1, ::GetCurrentThreadId()}}), machine.entries);
    EXPECT_EQ((std::vector<int>{1, 2}), order);
}

// As the user interface's first page confirms itself in Silent mode: start returns in the last state.
TEST(UninstallStateMachine, EntryActionsThatLeaveTheirStateMoveOnNestedBeforeStartReturns)
{
    TestMachine machine;
    machine.state(1).entered.connect(&machine, &machine.go);
    struct Chain : BaseObject {
        TestMachine* machine;
        void onSecond() { machine->next.emit(); }
    } chain;
    chain.machine = &machine;
    machine.state(2).entered.connect(&chain, &chain, &Chain::onSecond);

    machine.start();
    EXPECT_EQ(3, machine.currentId());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), machine.enteredStates());
}

struct TransitionCase {
    int from;
    int expected;
};

class CancelFromState : public ::testing::TestWithParam<TransitionCase> {};

// cancel leads out of states 1 and 3 only; in any other state it is absorbed.
TEST_P(CancelFromState, MovesOnlyFromASourceStateOfTheSignal)
{
    const TransitionCase& c = GetParam();
    TestMachine machine;
    machine.start();
    machine.state(c.from).enter();
    machine.entries.clear();

    machine.cancel.emit();
    EXPECT_EQ(c.expected, machine.currentId()) << "from " << c.from;
    EXPECT_EQ(c.expected == c.from ? std::vector<int>{} : std::vector<int>{c.expected}, machine.enteredStates());
}

INSTANTIATE_TEST_SUITE_P(States, CancelFromState,
                         ::testing::Values(TransitionCase{1, 5}, TransitionCase{3, 5}, TransitionCase{2, 2},
                                           TransitionCase{4, 4}, TransitionCase{5, 5}),
                         [](const ::testing::TestParamInfo<TransitionCase>& info) {
                             return "From" + std::to_string(info.param.from);
                         });

TEST(UninstallStateMachine, SignalEmittedAgainAfterLeavingTheSourceStateDoesNothing)
{
    TestMachine machine;
    machine.start();
    machine.go.emit();
    machine.go.emit();
    EXPECT_EQ(2, machine.currentId());
    EXPECT_EQ((std::vector<int>{1, 2}), machine.enteredStates());
}

// The engine is built on the main thread and then moved to its worker: its states and transitions,
// though built on the main thread, must act on the worker, and a signal from the main thread is judged
// against the state current when the worker takes it, not when it was emitted.
TEST(UninstallStateMachine, MachineMovedToAWorkerActsThereWhenItTakesEachCall)
{
    MessageThread worker;
    ASSERT_TRUE(worker.ready());
    TestMachine machine;
    struct Ui : BaseObject {
        Signal<> uninstallConfirmed;
    } ui;
    ui.uninstallConfirmed.connect(&machine, &machine.go);
    machine.setThreadId(worker.id());
    EXPECT_EQ(worker.id(), machine.state(2).threadId());
    ASSERT_TRUE(worker.run([&] { machine.start(); }));

    Gate gate;
    ASSERT_TRUE(gate.close(worker));
    machine.next.emit();                 // taken in state 1: absorbed
    ui.uninstallConfirmed.emit();        // 1 -> 2
    ui.uninstallConfirmed.emit();        // taken in state 2: absorbed
    machine.next.emit();                 // 2 -> 3
    EXPECT_EQ((std::vector<int>{1}), machine.enteredStates());  // nothing ran on this thread
    gate.open();

    int current = 0;
    ASSERT_TRUE(worker.run([&] { current = machine.currentId(); }));
    EXPECT_EQ(3, current);
    const DWORD w = worker.id();
    EXPECT_EQ((std::vector<Entry>{{1, w}, {2, w}, {3, w}}), machine.entries);
}

}  // namespace

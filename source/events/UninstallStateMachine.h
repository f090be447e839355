// The state machine both controllers derive from. A machine owns numbered states, a state owns the
// transitions leaving it. Entering a state emits its entered signal, to which the controller connects
// the state's entry action. A transition is triggered by a signal and acts only while its source state
// is current; everything else it is told is absorbed. The machine has no queue of its own: signals
// from the machine's thread act at once and nested, signals from other threads arrive as delayed
// calls and are judged when the machine's thread runs them. States and transitions have the machine
// as topmost ancestor, so they belong to its thread, wherever they were built.
#pragma once

#include "events/BaseObject.h"
#include "events/Signal.h"

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

class UninstallStateMachine;

class UninstallState : public BaseObject {
public:
    class Transition : public BaseObject {
    public:
        Transition(UninstallState& source, UninstallState& target);

        // The slot of the triggering signal: enters the target if the source state is current.
        void trigger();

        UninstallState& target() const { return target_; }

    private:
        UninstallState& target_;
    };

    UninstallState(UninstallStateMachine& machine, int id);
    ~UninstallState() override;

    // Emitted each time the state is entered, after it has become current.
    Signal<> entered;

    int id() const { return id_; }
    UninstallStateMachine& machine() const;

    // A transition to the target (a state of the same machine), triggered by the signal. The signal
    // must outlive the machine's use; it is usually a member of the controller that owns the machine.
    void addTransition(Signal<>& signal, UninstallState& target);

    // Makes this state current, then runs its entry actions. On the machine's thread only.
    void enter();

private:
    int id_;
    std::vector<std::unique_ptr<Transition>> transitions_;
};

class UninstallStateMachine : public BaseObject {
public:
    UninstallStateMachine() = default;
    ~UninstallStateMachine() override;

    // The state with this id, created first if the machine has none.
    UninstallState& state(int id);

    void setInitialState(UninstallState& state);

    // Enters the initial state, if one was set. On the machine's thread only: the entry actions run
    // here, and any transitions they trigger on this thread run nested before start returns.
    void start();

    // Null until start.
    UninstallState* currentState() const { return current_; }
    UninstallState* initialState() const { return initial_; }

private:
    friend class UninstallState;  // enter() makes its state current

    std::map<int, std::unique_ptr<UninstallState>> states_;
    UninstallState* initial_ = nullptr;
    UninstallState* current_ = nullptr;
};

// A controller's machine as two tables: its states in the order they are made (the first is the
// initial state), each with its entry action or none, and its transitions in the order they are added,
// each triggered by one of the controller's signals.
template <typename Controller>
struct StateTable {
    struct State {
        int id;
        void (Controller::*entryAction)();
    };
    struct Transition {
        int from;
        Signal<> Controller::*signal;
        int to;
    };
};

// Builds the controller's machine from its tables; the controller receives its own entry actions.
template <typename Controller, std::size_t StateCount, std::size_t TransitionCount>
void buildStateMachine(Controller& controller, const typename StateTable<Controller>::State (&states)[StateCount],
                       const typename StateTable<Controller>::Transition (&transitions)[TransitionCount])
{
    for (const auto& entry : states) {
        UninstallState& state = controller.state(entry.id);
        if (entry.entryAction)
            state.entered.connect(&controller, &controller, entry.entryAction);
    }
    controller.setInitialState(controller.state(states[0].id));
    for (const auto& transition : transitions)
        controller.state(transition.from).addTransition(controller.*(transition.signal), controller.state(transition.to));
}

/*
 * Keeps a machine of numbered states, each made on first request and owned by the machine, and
 * transitions owned by their source state and connected as slots to signals. A transition enters
 * its target only while its source is current, and entering a state makes it current and then
 * emits its entered signal.
 */
#include "events/UninstallStateMachine.h"

UninstallState::Transition::Transition(UninstallState& source, UninstallState& target)
    : BaseObject(&source), target_(target)
{
}

void UninstallState::Transition::trigger()
{
    UninstallState& source = *static_cast<UninstallState*>(parent());
    // A signal that arrives while another state is current is absorbed here.
    if (source.machine().currentState() == &source)
        target_.enter();
}

UninstallState::UninstallState(UninstallStateMachine& machine, int id) : BaseObject(&machine), id_(id)
{
}

// Out of line, where Transition is complete, so that the unique_ptrs can delete it.
UninstallState::~UninstallState() = default;

UninstallStateMachine& UninstallState::machine() const
{
    return *static_cast<UninstallStateMachine*>(parent());
}

void UninstallState::addTransition(Signal<>& signal, UninstallState& target)
{
    auto transition = std::make_unique<Transition>(*this, target);
    signal.connect(transition.get(), transition.get(), &Transition::trigger);
    transitions_.push_back(std::move(transition));
}

void UninstallState::enter()
{
    // Current is set before the entry actions run, so a transition they trigger nested sees this
    // state as its source.
    machine().current_ = this;
    entered.emit();
}

UninstallStateMachine::~UninstallStateMachine() = default;

UninstallState& UninstallStateMachine::state(int id)
{
    // operator[] inserts an empty slot for a new id, so every call with the same id returns the
    // same state.
    std::unique_ptr<UninstallState>& slot = states_[id];
    if (!slot)
        slot = std::make_unique<UninstallState>(*this, id);
    return *slot;
}

void UninstallStateMachine::setInitialState(UninstallState& state)
{
    initial_ = &state;
}

void UninstallStateMachine::start()
{
    current_ = initial_;
    if (initial_)
        initial_->enter();
}

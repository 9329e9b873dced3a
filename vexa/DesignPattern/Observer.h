// The observer side of the library's event dispatch: a Listener<E> is told of every event of
// type E that its source dispatches to it. Sources own their listeners through
// std::unique_ptr<Listener<E>>, so the destructor is virtual. Header only: the class is a
// template without data.
#ifndef VEXA_DESIGNPATTERN_OBSERVER_H
#define VEXA_DESIGNPATTERN_OBSERVER_H

namespace vexa {

template <class E>
class Listener {
public:
    Listener() = default;
    Listener(const Listener&) = default;
    Listener(Listener&&) = default;
    Listener& operator=(const Listener&) = default;
    Listener& operator=(Listener&&) = default;
    virtual ~Listener() = default;

    /// Called by the source once per event; the event lives only for the call.
    virtual void update(const E& e) = 0;
};

}  // namespace vexa

#endif  // VEXA_DESIGNPATTERN_OBSERVER_H

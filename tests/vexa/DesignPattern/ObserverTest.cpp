// Tests of the listener interface: events reach the implementation through the base, and a
// source that owns its listeners through the base destroys them whole.
#include "vexa/DesignPattern/Observer.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexa {
namespace {

struct Ping {
    std::string text;
};

class Recorder : public Listener<Ping> {
public:
    Recorder(std::vector<std::string>& l, int& d) : log(l), destroyed(d) {}
    ~Recorder() override { ++destroyed; }
    void update(const Ping& p) override { log.push_back(p.text); }

private:
    std::vector<std::string>& log;
    int& destroyed;
};

TEST(ListenerTest, EventsReachImplementationThroughBaseInOrder) {
    std::vector<std::string> log;
    int destroyed = 0;
    std::unique_ptr<Listener<Ping>> l = std::make_unique<Recorder>(log, destroyed);
    l->update(Ping{"a"});
    l->update(Ping{"b"});
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST(ListenerTest, OwnerThroughBaseDestroysImplementation) {
    std::vector<std::string> log;
    int destroyed = 0;
    { std::unique_ptr<Listener<Ping>> l = std::make_unique<Recorder>(log, destroyed); }
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace vexa

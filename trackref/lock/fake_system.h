// For the lock's in-process tests: an in-memory system of the lock's one name and the
// connections to it, as Linux keeps them. Nothing happens in it but what a step of a requester or
// a holder does; what the rows look at is recorded. As the kernel does, it keeps the name bound
// while any handle of the listening socket lasts (a holder's, or one passed and not yet read),
// queues connections for the holder to take, and tells a connection the process that last
// listened on the name, as it was when it connected.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "trackref/lock/requester.h"

namespace one_instance {

class FakeSystem {
  public:
    FakeSystem() = default;
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    /// A process of the system: `name` in the record; `processId` as the kernel gives it to
    /// another process, 0 where that one does not see it; its user.
    int addProcess(const std::string& name, long processId, long userId);

    /// The primitives of `process` as a requester. They outlive none of the system.
    std::unique_ptr<RequesterSystem> requester(int process);

    /// Binds the name as `process` would in a loop that tries it again and again, and keeps it:
    /// true when the name was free.
    bool bindWherever(int process);

    /// The process that last listened on the name, or -1 while it is free.
    int nameHolder() const;

    /// What happened, in order: "R binds the name", "H offers the lock to R", "R takes the name
    /// passed", "H lets go of the name", "the name is free".
    const std::vector<std::string>& record() const { return record_; }

    struct Listener;
    struct Link;

  private:
    friend class FakeRequester;
    friend class FakeHolder;

    struct Process {
        std::string name;
        long processId = 0;
        long userId = 0;
    };

    std::shared_ptr<Listener> listen(int process);
    /// What `watcher` sees of `seen`.
    Peer peer(int watcher, int seen) const;
    void note(const std::string& what) { record_.push_back(what); }

    std::vector<Process> processes_;
    // Before the names bound here, which note their end in it.
    std::vector<std::string> record_;
    std::weak_ptr<Listener> name_;
    std::vector<std::shared_ptr<Listener>> bound_;
};

}  // namespace one_instance

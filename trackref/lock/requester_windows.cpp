#include <windows.h>

#include <string>
#include <utility>

#include "trackref/lock/holder_record_windows.h"
#include "trackref/lock/holder_windows.h"
#include "trackref/lock/name_windows.h"
#include "trackref/lock/requester.h"

namespace one_instance {
namespace {

/// How long each look waits for the mutex.
constexpr DWORD kLook = 100;

bool tookMutex(DWORD waited) {
    // An abandoned mutex is one whose holder ended without letting go: it is ours now.
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

bool sameHolder(const HolderRecord& one, const HolderRecord& other) {
    return one.processId == other.processId && one.stamped == other.stamped &&
           one.stamp == other.stamp;
}

/// Sets the hand-over event of the holder that started at `holder`.
void requestHandOverFrom(const StartStamp& holder) {
    const HANDLE event =
        CreateEventW(nullptr, FALSE, FALSE, holderObjectName(kHandOverEventPrefix, holder).c_str());
    if (event != nullptr) {
        SetEvent(event);
        CloseHandle(event);
    }
}

/// Sets the session's stop event, as an installer does; false when it cannot.
bool requestStopOfHolder() {
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, kStopEventName);
    if (event == nullptr) {
        return false;
    }
    const bool set = SetEvent(event) != FALSE;
    CloseHandle(event);
    return set;
}

/// Clears the session's stop event: a request that no holder took is nobody's any more.
void withdrawStopRequests() {
    if (const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, kStopEventName)) {
        ResetEvent(event);
        CloseHandle(event);
    }
}

/// A newer trackref of the session: it reads the holder's record, sets the holder's own
/// hand-over event and keeps the holder's waiting mark open while it waits. A holder of an
/// earlier version, which publishes no stamp, is asked through the session's stop event, which
/// the installer sets too and which makes a holder end. The mutex comes to it when the holder
/// lets go.
class WindowsRequester final : public RequesterSystem {
  public:
    WindowsRequester()
        : mutex_(CreateMutexW(nullptr, FALSE, kInstanceMutexName)),
          error_(mutex_ == nullptr ? GetLastError() : 0) {}
    ~WindowsRequester() override {
        withdraw();
        if (mutex_ != nullptr) {
            if (acquired_) {
                ReleaseMutex(mutex_);
            }
            CloseHandle(mutex_);
        }
    }

    Take take() override {
        Take take;
        if (mutex_ == nullptr) {
            take.result = Take::Result::failed;
            take.error = "error " + std::to_string(error_);
            return take;
        }
        if (acquired_ || tookMutex(WaitForSingleObject(mutex_, 0))) {
            acquired_ = false;
            // What waiters asked of the last holder through the session's event is not for
            // this one.
            withdrawStopRequests();
            take.result = Take::Result::taken;
            take.holding = holderSystemOnMutex(std::exchange(mutex_, nullptr));
        }
        return take;
    }

    std::optional<Peer> reach() override {
        HolderRecord record;
        if (!readHolderRecord(record)) {
            return std::nullopt;
        }
        asked_ = record;
        greetingDue_ = record.stamped;
        Peer peer;
        peer.processId = static_cast<long>(record.processId);
        peer.thisUser = true;
        return peer;
    }

    void ask(const Message& request) override {
        // The event carries no stamp for the holder to judge: only a holder that started before
        // this one is asked, and one that started after it ends this one at its greeting.
        if (asked_.stamped && !startedBefore(asked_.stamp, request.stamp)) {
            return;
        }
        if (asked_.stamped) {
            waitingMark_ = CreateEventW(nullptr, TRUE, FALSE,
                                        holderObjectName(kWaitingMarkPrefix, asked_.stamp).c_str());
        }
        asking_ = true;
        askTheHolder();
    }

    Heard hear() override {
        Heard heard;
        // Looked at again each time: the holder may change hands meanwhile, and a request that
        // the last holder took is not the next one's.
        HolderRecord current;
        readHolderRecord(current);
        if (!sameHolder(current, asked_)) {
            heard.what = Heard::What::gone;
        } else if (greetingDue_) {
            // The record is the holder's greeting.
            greetingDue_ = false;
            heard.what = Heard::What::message;
            heard.message = Message{MessageKind::greeting, asked_.stamp};
        }
        return heard;
    }

    // The holder offers nothing here: the mutex comes when it lets go.
    Take takeOffer(const Message&) override { return Take{}; }
    void declineOffer() override {}

    void withdraw() override {
        if (waitingMark_ != nullptr) {
            CloseHandle(waitingMark_);
            waitingMark_ = nullptr;
        }
        if (askedTheSession_) {
            withdrawStopRequests();
            askedTheSession_ = false;
        }
        asking_ = false;
    }

    void waitForChange() override {
        // The events carry nothing: a request is set again at each look, so that none is lost
        // to a holder that was not listening yet.
        if (asking_) {
            askTheHolder();
        }
        if (mutex_ != nullptr && !acquired_) {
            acquired_ = tookMutex(WaitForSingleObject(mutex_, kLook));
        }
    }

  private:
    void askTheHolder() {
        if (asked_.stamped) {
            requestHandOverFrom(asked_.stamp);
        } else {
            askedTheSession_ = requestStopOfHolder() || askedTheSession_;
        }
    }

    HANDLE mutex_;
    DWORD error_;
    /// Taken while this one waited for a change: the next take finds it.
    bool acquired_ = false;
    HolderRecord asked_;
    /// It asks the holder reached, and waits for it.
    bool asking_ = false;
    bool greetingDue_ = false;
    HANDLE waitingMark_ = nullptr;
    bool askedTheSession_ = false;
};

}  // namespace

std::unique_ptr<RequesterSystem> requesterSystem() {
    return std::make_unique<WindowsRequester>();
}

}  // namespace one_instance

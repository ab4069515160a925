#include "trackref/lock/holder_windows.h"

#include <cstdint>

#include "trackref/lock/holder_record_windows.h"
#include "trackref/lock/name_windows.h"

namespace one_instance {
namespace {

/// The one connection on Windows: the session's newer trackrefs, whose request comes through
/// this holder's event.
constexpr ConnectionId kSession = 0;

/// A newer trackref asks only a holder whose stamp it read as older than its own, and its
/// request carries none: it counts as newer than any.
constexpr StartStamp kSessionRequester{UINT64_MAX, UINT64_MAX};

class WindowsHolder final : public HolderSystem {
  public:
    explicit WindowsHolder(HANDLE mutex) : mutex_(mutex) {
        // Made before the record shows the holder, so that a request set as soon as a newer
        // trackref reads the record is not lost.
        handOverEvent_ = CreateEventW(nullptr, FALSE, FALSE,
                                      holderObjectName(kHandOverEventPrefix, startStamp()).c_str());
        publishHolderRecord();
    }
    ~WindowsHolder() override {
        letGo();
        if (handOverEvent_ != nullptr) {
            CloseHandle(handOverEvent_);
        }
    }

    std::optional<Arrival> accept() override {
        if (!requested_ || session_ != Session::none || mutex_ == nullptr) {
            return std::nullopt;
        }
        requested_ = false;
        session_ = Session::asking;
        Arrival arrival;
        arrival.id = kSession;
        arrival.peer.thisUser = true;
        return arrival;
    }

    Heard hear(ConnectionId) override {
        Heard heard;
        switch (session_) {
            case Session::none:
                heard.what = Heard::What::gone;
                break;
            case Session::asking:
                heard.what = Heard::What::message;
                heard.message = Message{MessageKind::stopRequest, kSessionRequester};
                session_ = Session::asked;
                break;
            case Session::asked:
                break;
            case Session::offered:
                // A newer trackref that still waits keeps its mark open: that is its answer.
                if (newerWaits()) {
                    heard.what = Heard::What::message;
                    heard.message = Message{MessageKind::lockTaken, kSessionRequester};
                    session_ = Session::asked;
                } else {
                    heard.what = Heard::What::gone;
                }
                break;
        }
        return heard;
    }

    bool tell(ConnectionId, const Message&) override { return true; }

    bool offer(ConnectionId, const Message&) override {
        session_ = Session::offered;
        return true;
    }

    Heard closeOffer(ConnectionId connection) override { return hear(connection); }

    void drop(ConnectionId) override { session_ = Session::none; }

    void letGo() override {
        if (mutex_ != nullptr) {
            withdrawHolderRecord();
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
            mutex_ = nullptr;
        }
    }

    void waitForChange(std::chrono::milliseconds period) override {
        const auto milliseconds = static_cast<DWORD>(period.count());
        if (handOverEvent_ == nullptr || requested_) {
            Sleep(milliseconds);
        } else if (WaitForSingleObject(handOverEvent_, milliseconds) == WAIT_OBJECT_0) {
            requested_ = true;
        }
    }

  private:
    enum class Session { none, asking, asked, offered };

    /// Whether a newer trackref still waits for this one: its waiting mark exists while one
    /// keeps it open.
    bool newerWaits() const {
        const HANDLE mark = OpenEventW(SYNCHRONIZE, FALSE,
                                       holderObjectName(kWaitingMarkPrefix, startStamp()).c_str());
        if (mark == nullptr) {
            return false;
        }
        CloseHandle(mark);
        return true;
    }

    HANDLE mutex_;
    HANDLE handOverEvent_ = nullptr;
    bool requested_ = false;
    Session session_ = Session::none;
};

}  // namespace

std::unique_ptr<HolderSystem> holderSystemOnMutex(HANDLE mutex) {
    return std::make_unique<WindowsHolder>(mutex);
}

}  // namespace one_instance

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "trackref/lock/holder_posix.h"
#include "trackref/lock/name_posix.h"
#include "trackref/lock/requester.h"
#include "trackref/lock/wire_posix.h"

namespace one_instance {
namespace {

/// How often a requester looks at the name and at what the holder says, at most: a signal ends
/// the wait at once, as this is the only thread yet.
constexpr std::chrono::milliseconds kLook{20};

class PosixRequester final : public RequesterSystem {
  public:
    ~PosixRequester() override { withdraw(); }

    Take take() override {
        Take take;
        const int name = bindLockName();
        if (name >= 0) {
            take.result = Take::Result::taken;
            take.holding = holderSystemOnName(name);
        } else if (errno != EADDRINUSE) {
            take.result = Take::Result::failed;
            take.where = lockName();
            take.error = std::strerror(errno);
        }
        return take;
    }

    std::optional<Peer> reach() override {
        connection_ = connectToLockName();
        Peer peer;
        if (connection_ >= 0 && !peerOf(connection_, peer)) {
            withdraw();
        }
        if (connection_ < 0) {
            return std::nullopt;
        }
        reader_ = MessageReader{};
        return peer;
    }

    void ask(const Message& request) override { sendMessage(connection_, request); }

    Heard hear() override {
        discardOffered();
        int passed = -1;
        Heard heard = readMessage(connection_, reader_, &passed);
        if (passed >= 0 && heard.message.kind == MessageKind::lockOffered &&
            listensOnLockName(passed)) {
            offered_ = passed;
            heard.withTheName = true;
        } else if (passed >= 0) {
            close(passed);
        }
        return heard;
    }

    Take takeOffer(const Message& answer) override {
        Take take;
        // Once the answer is out the name is this one's: the holder closes its own copy when it
        // reads the answer. An answer it no longer takes fails here.
        if (!sendMessage(connection_, answer)) {
            discardOffered();
            return take;
        }
        if (offered_ >= 0) {
            listenOnPassedName(offered_);
            take.result = Take::Result::taken;
            take.holding = holderSystemOnName(offered_);
            offered_ = -1;
        }
        return take;
    }

    void declineOffer() override { discardOffered(); }

    void withdraw() override {
        discardOffered();
        discardPassed(reader_);
        if (connection_ >= 0) {
            close(connection_);
            connection_ = -1;
        }
    }

    void waitForChange() override {
        pollfd waiting{connection_, POLLIN, 0};
        poll(&waiting, 1, static_cast<int>(kLook.count()));
    }

  private:
    void discardOffered() {
        if (offered_ >= 0) {
            close(offered_);
            offered_ = -1;
        }
    }

    int connection_ = -1;
    MessageReader reader_;
    /// The name that came with the offer heard last.
    int offered_ = -1;
};

}  // namespace

std::unique_ptr<RequesterSystem> requesterSystem() {
    return std::make_unique<PosixRequester>();
}

}  // namespace one_instance

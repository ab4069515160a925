#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "trackref/app/instance_channel_posix.h"
#include "trackref/app/instance_lock.h"
#include "trackref/app/stop_request_posix.h"
#include "trackref/app/stop_signals_posix.h"

namespace {

constexpr std::chrono::milliseconds kLockPoll{20};

using Clock = std::chrono::steady_clock;

/// The holder this trackref asks, through one connection.
struct AskedHolder {
    int connection = -1;
    /// When this one began to connect: its time with the holder counts from then, so that one
    /// stopped between connecting and asking has none afresh when it goes on.
    Clock::time_point connecting;
    ChannelPeer peer;
    ChannelMessageReader reader;
};

/// Each holder gets its time once, when first reached: reached again, the same process gets
/// none. A holder is known by its process id where this process sees one, else by the stamp it
/// greets with; one that is neither gets none either, and the time already running holds.
struct HolderTime {
    pid_t processId = 0;
    bool greeted = false;
    StartStamp stamp;
    Clock::time_point deadline = Clock::now() + kHandOverWait;
};

void reached(HolderTime& time, pid_t holder, Clock::time_point since) {
    if (holder != 0 && holder != time.processId) {
        time.processId = holder;
        time.greeted = false;
        time.deadline = since + kHandOverWait;
    } else if (holder == 0) {
        time.processId = 0;
    }
}

void greetedBy(HolderTime& time, const StartStamp& holder, Clock::time_point since) {
    const bool sameStamp =
        time.greeted && !startedBefore(holder, time.stamp) && !startedBefore(time.stamp, holder);
    if (time.processId == 0 && !sameStamp) {
        time.deadline = since + kHandOverWait;
    }
    time.greeted = true;
    time.stamp = holder;
}

void printProcess(std::ostream& out, pid_t processId) {
    if (processId > 0) {
        out << " (process " << processId << ")";
    }
}

void withdraw(AskedHolder& holder) {
    if (holder.connection >= 0) {
        close(holder.connection);
        holder.connection = -1;
    }
}

enum class Attempt { taken, held, failed };

/// Binds the lock's name, and on success listens there for stop requests.
Attempt tryToTakeLock(std::ostream& out) {
    const int channel = bindInstanceLock(kPendingStopConnections);
    if (channel >= 0) {
        listenForStopRequests(channel);
        return Attempt::taken;
    }
    if (errno == EADDRINUSE) {
        return Attempt::held;
    }
    out << "Cannot take trackref's lock " << instanceLockName() << ": " << std::strerror(errno)
        << "." << std::endl;
    return Attempt::failed;
}

InstanceLock outcomeOf(Attempt attempt) {
    return attempt == Attempt::taken ? InstanceLock::taken : InstanceLock::notTaken;
}

/// Connects to the holder, where this one is not connected to it, and asks it to stop. False,
/// with the line on `out`, when the name is held by another user's process.
bool askHolder(std::ostream& out, AskedHolder& holder, HolderTime& time) {
    if (holder.connection >= 0) {
        return true;
    }
    // Nothing may listen there for a moment (a holder letting go), or its queue be full: the
    // next look tries again.
    holder.connecting = Clock::now();
    holder.connection = connectToInstanceLock();
    if (holder.connection >= 0 && !peerOf(holder.connection, holder.peer)) {
        withdraw(holder);
    }
    if (holder.connection < 0) {
        return true;
    }
    if (!peerIsThisUser(holder.peer)) {
        out << "Cannot take trackref's lock: its name " << instanceLockName()
            << " is held by a process of user " << holder.peer.userId
            << ", not of this one; this one does not start." << std::endl;
        withdraw(holder);
        return false;
    }
    holder.reader = ChannelMessageReader{};
    reached(time, holder.peer.processId, holder.connecting);
    // A fresh connection has room for a message: it goes before any answer, so that the holder
    // finds it as soon as it looks.
    sendChannelMessage(holder.connection,
                       ChannelMessage{ChannelMessageKind::stopRequest, startStamp()});
    return true;
}

enum class Heard {
    nothing,
    /// The holder let go of the name for this one.
    lockIsFree,
    /// A newer one runs or takes over; the line is on `out`.
    newerRuns,
};

/// Reads what the holder has said. A holder that went, or says what no trackref says, is let
/// go of: the next look reaches whoever holds the name then. The lock offered is taken only
/// before `waitEnds` and this holder's time are over: one that is about to give up must not
/// have the holder let go for it.
Heard hearHolder(std::ostream& out, AskedHolder& holder, HolderTime& time,
                 Clock::time_point waitEnds) {
    if (holder.connection < 0) {
        return Heard::nothing;
    }
    ChannelMessage message;
    ChannelRead read = ChannelRead::waiting;
    while ((read = readChannelMessage(holder.connection, holder.reader, message)) ==
           ChannelRead::message) {
        if (message.kind == ChannelMessageKind::greeting &&
            !startedBefore(message.stamp, startStamp())) {
            out << "A newer trackref";
            printProcess(out, holder.peer.processId);
            out << " runs; this one does not start." << std::endl;
            withdraw(holder);
            return Heard::newerRuns;
        }
        if (message.kind == ChannelMessageKind::greeting) {
            greetedBy(time, message.stamp, holder.connecting);
        } else if (message.kind == ChannelMessageKind::newerTakesOver) {
            out << "A newer trackref takes over; this one does not start." << std::endl;
            withdraw(holder);
            return Heard::newerRuns;
        } else if (message.kind == ChannelMessageKind::lockIsYours) {
            withdraw(holder);
            return Heard::lockIsFree;
        } else if (message.kind == ChannelMessageKind::lockOffered) {
            if (Clock::now() < std::min(time.deadline, waitEnds)) {
                sendChannelMessage(holder.connection,
                                   ChannelMessage{ChannelMessageKind::lockTaken, startStamp()});
            }
        } else {
            read = ChannelRead::malformed;
            break;
        }
    }
    if (read != ChannelRead::waiting) {
        withdraw(holder);
    }
    return Heard::nothing;
}

/// The wait's end, when the holder asked is still there after its time or the whole wait is
/// over.
InstanceLock giveUp(std::ostream& out, AskedHolder& holder, const HolderTime& time,
                    bool waitIsOver) {
    // Withdrawn first, then one more try: a holder looks whether its requester still waits only
    // after it has let go of the name, so one of the two always runs.
    withdraw(holder);
    const Attempt last = tryToTakeLock(out);
    if (last != Attempt::held) {
        return outcomeOf(last);
    }
    if (waitIsOver) {
        out << "trackref's lock did not come to this one within " << kHandOverLimit.count()
            << " s; this one does not start." << std::endl;
    } else {
        out << "Another trackref";
        printProcess(out, time.processId);
        out << " did not stop within " << kHandOverWait.count() << " s; this one does not start."
            << std::endl;
    }
    return InstanceLock::notTaken;
}

}  // namespace

InstanceLock takeInstanceLock(std::ostream& out) {
    // Whatever answers on the name: a process that takes each request and drops it at once
    // would otherwise look like a new holder each time, and keep this one waiting without end.
    const auto waitEnds = Clock::now() + kHandOverLimit;
    AskedHolder holder;
    HolderTime time;
    for (;;) {
        if (stopFlagRaised()) {
            withdraw(holder);
            return InstanceLock::stopRequested;
        }
        const Attempt attempt = tryToTakeLock(out);
        if (attempt != Attempt::held) {
            withdraw(holder);
            return outcomeOf(attempt);
        }
        if (!askHolder(out, holder, time)) {
            return InstanceLock::notTaken;
        }
        const Heard heard = hearHolder(out, holder, time, waitEnds);
        if (heard == Heard::newerRuns) {
            return InstanceLock::newerRuns;
        }
        if (heard == Heard::lockIsFree) {
            continue;
        }
        const auto now = Clock::now();
        if (now >= std::min(time.deadline, waitEnds)) {
            return giveUp(out, holder, time, now >= waitEnds);
        }
        // A signal ends the wait at once: this is the only thread yet.
        pollfd waiting{holder.connection, POLLIN, 0};
        poll(&waiting, 1, static_cast<int>(kLockPoll.count()));
    }
}

void leaveInstanceLock() {
    closeStopChannel();
}

#pragma once

#include <QSocketNotifier>
#include <csignal>
#include <memory>

// SIGINT and SIGTERM, turned into a readable socket for the event loop (the self-pipe trick: a
// signal handler may only make async-signal-safe calls: it writes a byte, and shuts down the
// watched socket). The handlers are in place while it lives.
class StopSignals final {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Activated when a signal has arrived; null when the signals cannot be watched.
    QSocketNotifier* notifier() const { return m_notifier.get(); }
    // Takes the bytes the signals wrote, so that the notifier quiets down.
    void drain();
    // A signal has arrived since the handlers were put in place; a long step asks between
    // records and ends there.
    static bool arrived();
    // A descriptor that becomes readable when a signal arrives and stays so, for a wait that
    // must end at once (a connection attempt, a name lookup) to watch beside its own; -1 for none.
    static int descriptor();
    // A socket the signal shuts down, so that a statement waiting for its server ends at once
    // and the program can stop; -1 for none.
    static void watchSocket(int socket);

private:
    struct sigaction m_oldInt { };
    struct sigaction m_oldTerm { };
    std::unique_ptr<QSocketNotifier> m_notifier;
};

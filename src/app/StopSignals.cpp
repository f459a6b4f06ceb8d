#include "app/StopSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalSocket[2] = { -1, -1 };
// Never read: once a signal has written into it, its read end stays readable.
int g_stopPipe[2] = { -1, -1 };
volatile sig_atomic_t g_watchedSocket = -1;
volatile sig_atomic_t g_arrived = 0;

extern "C" void onStopSignal(int)
{
    g_arrived = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalSocket[1], &byte, 1);
    [[maybe_unused]] const ssize_t marked = ::write(g_stopPipe[1], &byte, 1);
    if (g_watchedSocket >= 0)
        ::shutdown(g_watchedSocket, SHUT_RDWR);
}

} // namespace

StopSignals::StopSignals()
{
    g_arrived = 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalSocket) != 0)
        return;
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(g_signalSocket[0]);
        ::close(g_signalSocket[1]);
        g_signalSocket[0] = g_signalSocket[1] = -1;
        return;
    }
    struct sigaction action { };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &m_oldInt);
    ::sigaction(SIGTERM, &action, &m_oldTerm);
    m_notifier = std::make_unique<QSocketNotifier>(g_signalSocket[0], QSocketNotifier::Read);
}

StopSignals::~StopSignals()
{
    if (!m_notifier)
        return;
    m_notifier.reset();
    ::sigaction(SIGINT, &m_oldInt, nullptr);
    ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    ::close(g_signalSocket[0]);
    ::close(g_signalSocket[1]);
    g_signalSocket[0] = g_signalSocket[1] = -1;
    ::close(g_stopPipe[0]);
    ::close(g_stopPipe[1]);
    g_stopPipe[0] = g_stopPipe[1] = -1;
}

bool StopSignals::arrived()
{
    return g_arrived != 0;
}

int StopSignals::descriptor()
{
    return g_stopPipe[0];
}

void StopSignals::watchSocket(int socket)
{
    g_watchedSocket = socket;
}

void StopSignals::drain()
{
    char bytes[16];
    while (::read(g_signalSocket[0], bytes, sizeof bytes) > 0) { }
}

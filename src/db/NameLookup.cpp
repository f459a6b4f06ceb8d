#include "db/NameLookup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <vector>

namespace {

// How often a lookup in progress looks at the stop descriptor.
constexpr std::chrono::milliseconds kStopLookInterval(10);

// One asynchronous lookup: the resolver's own thread writes into it until it ends.
struct Request {
    std::string name;
    addrinfo hints {};
    gaicb control {};
};

// Lookups given up while the resolver still works on them. They must outlive that work, which
// ends by itself; they are reachable to the end of the program, never freed under the resolver.
std::vector<std::unique_ptr<Request>>& abandoned()
{
    static auto* requests = new std::vector<std::unique_ptr<Request>>;
    return *requests;
}

void release(Request& request)
{
    if (request.control.ar_result)
        ::freeaddrinfo(request.control.ar_result);
    request.control.ar_result = nullptr;
}

void reapAbandoned()
{
    auto& requests = abandoned();
    for (auto it = requests.begin(); it != requests.end();) {
        if (::gai_error(&(*it)->control) == EAI_INPROGRESS) {
            ++it;
            continue;
        }
        release(**it);
        it = requests.erase(it);
    }
}

bool isNumeric(const std::string& host)
{
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1
        || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

bool stopArrived(int stopDescriptor)
{
    if (stopDescriptor < 0)
        return false;
    pollfd watch { stopDescriptor, POLLIN, 0 };
    return ::poll(&watch, 1, 0) > 0;
}

} // namespace

NameLookup lookUpName(const std::string& host, unsigned seconds, int stopDescriptor)
{
    using Outcome = NameLookup::Outcome;
    reapAbandoned();
    if (stopArrived(stopDescriptor))
        return { Outcome::Stopped, {} };
    if (host.empty() || host == "localhost" || isNumeric(host))
        return { Outcome::Found, {} };

    auto request = std::make_unique<Request>();
    request->name = host;
    request->hints.ai_family = AF_UNSPEC;
    request->hints.ai_socktype = SOCK_STREAM;
    request->hints.ai_protocol = IPPROTO_TCP;
    request->control.ar_name = request->name.c_str();
    request->control.ar_request = &request->hints;
    gaicb* list[] = { &request->control };
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0)
        return { Outcome::NotFound, "the name could not be looked up" };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    Outcome outcome = Outcome::Found;
    while (::gai_error(&request->control) == EAI_INPROGRESS) {
        if (stopArrived(stopDescriptor)) {
            outcome = Outcome::Stopped;
            break;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            outcome = Outcome::TimedOut;
            break;
        }
        const auto slice = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::min<std::chrono::steady_clock::duration>(left, kStopLookInterval));
        const timespec wait { 0, static_cast<long>(slice.count()) };
        const gaicb* const waiting[] = { &request->control };
        ::gai_suspend(waiting, 1, &wait);
    }
    if (outcome != Outcome::Found) {
        if (::gai_cancel(&request->control) == EAI_NOTCANCELED)
            abandoned().push_back(std::move(request));
        else
            release(*request);
        return { outcome, {} };
    }
    const int error = ::gai_error(&request->control);
    release(*request);
    if (error != 0)
        return { Outcome::NotFound, ::gai_strerror(error) };
    return { Outcome::Found, {} };
}

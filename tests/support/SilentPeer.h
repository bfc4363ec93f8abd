// A local TCP peer (127.0.0.1, a free port) that lets its client wait: it accepts, sends the bytes
// it was given and then nothing until released, or it never accepts at all (its backlog is kept
// full, so a connection attempt gets no reply). It also tells when its client is waiting for it, so
// that a test stops or times out a call that is known to wait, not one that may not have begun.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarnel::test {

class SilentPeer {
public:
    enum class Kind { SendsThenStops, NeverAccepts };

    explicit SilentPeer(Kind kind, std::string bytes = {})
        : kind_(kind)
        , bytes_(std::move(bytes)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, kind == Kind::NeverAccepts ? 0 : 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        if (kind == Kind::NeverAccepts) {
            // The one connection a backlog of 0 holds; the kernel drops the next attempts.
            filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), length) != 0)
                return;
            port_ = ntohs(address.sin_port);
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~SilentPeer() {
        Release();
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        if (filler_ >= 0)
            ::close(filler_);
        ::close(listener_);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    // 0 when the peer could not be set up.
    int Port() const { return port_; }
    std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    // Closes the connection, so that a client that ignored its time-out or stop still ends.
    void Release() { released_ = true; }

    // Whether a client waits for this peer: it was accepted (SendsThenStops), or its connection
    // attempt is unanswered (NeverAccepts: the kernel's table shows it sending its first packet).
    bool ClientWaiting() const {
        if (kind_ == Kind::SendsThenStops)
            return accepted_;
        bool connecting = false;
        ForEachConnection([&](const Connection& c) { connecting |= !c.ours && c.state == kSynSent; });
        return connecting;
    }
    // Whether the accepted client has read every byte given: all were sent, and neither end of the
    // connection holds any of them (the kernel's queues of both sockets are empty). Its next read
    // then waits for the peer.
    bool ClientReadEverything() const {
        if (!sentAll_)
            return false;
        bool ourEnd = false, clientEnd = false, queued = false;
        ForEachConnection([&](const Connection& c) {
            if (c.state != kEstablished)
                return;
            (c.ours ? ourEnd : clientEnd) = true;
            queued |= c.ours ? c.sendQueue != 0 : c.receiveQueue != 0;
        });
        return ourEnd && clientEnd && !queued;
    }

private:
    static constexpr unsigned kEstablished = 1; // TCP states as /proc/net/tcp numbers them
    static constexpr unsigned kSynSent = 2;

    // One line of /proc/net/tcp about a connection on this peer's port.
    struct Connection {
        bool ours = false; // this peer's end (local port), else the client's (remote port)
        unsigned state = 0;
        unsigned long sendQueue = 0;    // bytes sent and not yet acknowledged by the other end
        unsigned long receiveQueue = 0; // bytes received and not yet read
    };

    // An address and port as the table writes them: 127.0.0.1 in the host's byte order.
    bool IsPeer(unsigned address, unsigned port) const {
        return address == htonl(INADDR_LOOPBACK) && port == static_cast<unsigned>(port_);
    }

    template <typename Visit>
    void ForEachConnection(Visit visit) const {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line); // the header
        while (std::getline(table, line)) {
            unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0;
            Connection c;
            if (std::sscanf(line.c_str(), " %*u: %x:%x %x:%x %x %lx:%lx", &localAddress, &localPort,
                            &remoteAddress, &remotePort, &c.state, &c.sendQueue, &c.receiveQueue) != 7)
                continue;
            c.ours = IsPeer(localAddress, localPort);
            if (c.ours || IsPeer(remoteAddress, remotePort))
                visit(c);
        }
    }

    void Serve() {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0)
            return;
        accepted_ = true;
        size_t sent = 0;
        while (sent < bytes_.size()) {
            const ssize_t n = ::send(connection, bytes_.data() + sent, bytes_.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        sentAll_ = sent == bytes_.size();
        while (!released_)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(connection);
    }

    const Kind kind_;
    std::string bytes_;
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
    std::atomic<bool> released_{false};
    std::atomic<bool> accepted_{false};
    std::atomic<bool> sentAll_{false};
    std::thread thread_;
};

// How long a call waiting for a silent peer may take to end after a stop, or after a time-out of
// 1 s, before the test calls it stuck: far more than a loaded machine needs, and still well under
// the default time-out of 30 s, so a stop or a short time-out that was ignored fails the test.
inline constexpr std::chrono::seconds kEndBound{20};

// Seconds since `start`.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace tarnel::test

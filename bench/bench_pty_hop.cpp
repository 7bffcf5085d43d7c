// What one round trip through the kernel's pseudo-terminal costs on this
// machine, next to a local socket's: the floor under every board served on a
// pseudo-terminal (velbrook-board, ser2net's serial side). A byte goes in at
// the controlling side, a thread echoes it from the terminal side, and the
// time until it is back is taken; 2,000 times, 0.5 ms apart.
//
//   build/bench/bench_pty_hop

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Pair
{
    int near = -1;
    int far = -1;
};

Pair openPty()
{
    Pair pair;
    pair.near = posix_openpt(O_RDWR | O_NOCTTY);
    if (pair.near < 0 || grantpt(pair.near) != 0 || unlockpt(pair.near) != 0)
        return {};
    const char *name = ptsname(pair.near);
    pair.far = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
    termios settings {};
    if (pair.far < 0 || tcgetattr(pair.far, &settings) != 0)
        return {};
    cfmakeraw(&settings);
    tcsetattr(pair.far, TCSANOW, &settings);
    return pair;
}

Pair openSocket()
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return {};
    return {fds[0], fds[1]};
}

// Round trips in microseconds, sorted.
std::vector<double> measure(const Pair &pair)
{
    std::thread echo([far = pair.far] {
        char buffer[64];
        for (;;) {
            pollfd wait {far, POLLIN, 0};
            poll(&wait, 1, -1);
            const ssize_t count = ::read(far, buffer, sizeof buffer);
            if (count <= 0 || buffer[0] == 'q')
                return;
            [[maybe_unused]] const ssize_t written = ::write(far, buffer, size_t(count));
        }
    });
    std::vector<double> trips;
    char buffer[64];
    for (int i = 0; i < 2000; ++i) {
        const Clock::time_point start = Clock::now();
        [[maybe_unused]] ssize_t written = ::write(pair.near, "x", 1);
        pollfd wait {pair.near, POLLIN, 0};
        poll(&wait, 1, 1000);
        [[maybe_unused]] const ssize_t count = ::read(pair.near, buffer, sizeof buffer);
        trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    [[maybe_unused]] ssize_t written = ::write(pair.near, "q", 1);
    echo.join();
    std::sort(trips.begin(), trips.end());
    return trips;
}

void report(const char *what, const Pair &pair)
{
    if (pair.near < 0 || pair.far < 0) {
        std::printf("%-24s cannot be opened here\n", what);
        return;
    }
    const std::vector<double> trips = measure(pair);
    const auto at = [&trips](double share) { return trips[size_t(share * (trips.size() - 1))]; };
    std::printf("%-24s round trip %6.1f us median, %6.1f us at 10 %%, %6.1f us at 90 %%\n", what,
                at(0.5), at(0.1), at(0.9));
    ::close(pair.near);
    ::close(pair.far);
}

} // namespace

int main()
{
    report("pseudo-terminal", openPty());
    report("local socket", openSocket());
    return 0;
}

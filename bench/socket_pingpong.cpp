// The floor under a bridge call: one small message there and back between two
// processes over a Unix stream socket, as the bridge's channel does it.
// Prints the median round trip over batches.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    int batches = argc > 1 ? std::atoi(argv[1]) : 15;
    int perBatch = argc > 2 ? std::atoi(argv[2]) : 20000;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 1;
    char message[64] = "{\"t\":\"call\",\"id\":1,\"name\":\"windowTitle\",\"args\":[]}";
    pid_t child = fork();
    if (child == 0) {
        close(pair[0]);
        char buffer[64];
        while (read(pair[1], buffer, sizeof buffer) == sizeof buffer)
            if (write(pair[1], buffer, sizeof buffer) != sizeof buffer) break;
        _exit(0);
    }
    close(pair[1]);
    std::vector<double> perCall;
    for (int b = 0; b < batches; ++b) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < perBatch; ++i) {
            if (write(pair[0], message, sizeof message) != sizeof message) return 1;
            if (read(pair[0], message, sizeof message) != sizeof message) return 1;
        }
        std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        perCall.push_back(elapsed.count() / perBatch);
    }
    close(pair[0]);
    waitpid(child, nullptr, 0);
    std::sort(perCall.begin(), perCall.end());
    std::printf("socket round trip: median %.2f us (min %.2f, max %.2f) over %d batches of %d\n",
                perCall[perCall.size() / 2], perCall.front(), perCall.back(), batches, perBatch);
    return 0;
}

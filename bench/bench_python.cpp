// Starts bench_python.py (the velbrook package's bench) with the Python the
// package is built for, the built package first on its path and the built
// velbrook-cli, bench_exchange and bench_session named, so that it runs from the build
// folder as the other benches do.
//
//   build/bench/bench_python [rounds]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char *argv[])
{
    std::string path = VELBROOK_PYTHON_PATH;
    if (const char *old = std::getenv("PYTHONPATH"); old && *old)
        path += std::string(":") + old;
    setenv("PYTHONPATH", path.c_str(), 1);
    setenv("VELBROOK_CLI", VELBROOK_CLI, 1);
    setenv("VELBROOK_BENCH_EXCHANGE", VELBROOK_BENCH_EXCHANGE, 1);
    setenv("VELBROOK_BENCH_SESSION", VELBROOK_BENCH_SESSION, 1);
    // -P: the source tree's python/ folder never shadows the built package.
    std::vector<char *> arguments {const_cast<char *>(VELBROOK_PYTHON), const_cast<char *>("-P"),
                                   const_cast<char *>(VELBROOK_BENCH_SCRIPT)};
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    execv(VELBROOK_PYTHON, arguments.data());
    std::perror(VELBROOK_PYTHON);
    return 1;
}

/*
 * Starts the host: creates the platform shell, reads development settings through std::getenv and
 * runs it, turning any std::exception into exit code 1 with a stderr message.
 */
#include "host_app.hpp"
#include "platform/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    try {
        auto shell = sivra::platform::create_shell(argc, argv);
        const auto environment = sivra::read_host_environment([](const char* name) { return std::getenv(name); });
        return sivra::run_host(*shell, environment);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error while running Sivra: %s\n", error.what());
        return 1;
    }
}

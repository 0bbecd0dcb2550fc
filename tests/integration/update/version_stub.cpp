// Stands in for a newer release of the program in the update tests. As built
// with HALVANE_STUB_STARTS, it says which version it is and with which
// arguments it was started, reports that it has started as every release
// does (update/handover.hpp), then waits until its input closes. Built with
// HALVANE_STUB_FAILS it ends at once with an error; otherwise it never shows
// a window and sleeps.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
#if defined(HALVANE_STUB_FAILS)
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "error while loading shared libraries: libhalvane-missing.so\n");
    return 127;
#elif defined(HALVANE_STUB_STARTS)
    std::printf("Halvane %s\n", HALVANE_STUB_VERSION);
    for (int i = 1; i < argc; ++i) std::printf("argument: %s\n", argv[i]);
    std::printf("end\n");
    std::fflush(stdout);
    // The test's data folder: XDG_DATA_HOME/<app id>.
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string record = std::string(data ? data : ".") + "/" + HALVANE_STUB_APP_ID + "/update-started";
    const std::string temporary = record + ".tmp";
    if (FILE* out = std::fopen(temporary.c_str(), "w")) {
        std::fprintf(out, "{\"pid\":%d,\"version\":\"%s\"}", static_cast<int>(getpid()), HALVANE_STUB_VERSION);
        std::fclose(out);
        std::rename(temporary.c_str(), record.c_str());
    }
    while (std::getchar() != EOF) {}
    return 0;
#else
    (void)argc;
    (void)argv;
    for (;;) pause();
#endif
}

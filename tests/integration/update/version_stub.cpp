// Stands in for a newer release of the program in the update tests: says
// which version it is and with which arguments it was started, then waits
// until its input closes.
#include <cstdio>

int main(int argc, char** argv) {
    std::printf("Halvane %s\n", HALVANE_STUB_VERSION);
    for (int i = 1; i < argc; ++i) std::printf("argument: %s\n", argv[i]);
    std::printf("end\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {}
    return 0;
}

// The program: the shell's event loop with this program's start-up. The only
// place that needs the GTK shell itself; everything it calls is plain.
#include "app/startup.hpp"

int main(int argc, char** argv) { return halvane::app::run_program(std::vector<std::string>(argv, argv + argc)); }

// The program: the shell's event loop with this program's start-up. The only
// place that needs the GTK shell itself; everything it calls is plain.
#include "app/startup.hpp"

int main() {
    using namespace halvane;
    return app::report(shell::run_application(app::application_options(), app::start, app::on_second_instance));
}

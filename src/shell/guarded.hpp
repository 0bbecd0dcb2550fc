// The barrier at every place where C code (GTK, GLib, WebKit) calls into
// C++: an exception stops here, leaves one line "[shell] …" on standard
// error and the safe answer is given instead. An exception never crosses a
// C frame, where it would end the program.
#pragma once

#include <cstdio>
#include <exception>
#include <utility>

namespace halvane::shell {

inline void report_escaped(const char* what, const char* text) noexcept {
    std::fprintf(stderr, "[shell] %s failed: %s\n", what, text);
}

template <class Fallback, class Callback>
Fallback guarded(const char* what, Fallback fallback, Callback&& callback) noexcept {
    try {
        return std::forward<Callback>(callback)();
    } catch (const std::exception& failure) {
        report_escaped(what, failure.what());
    } catch (...) {
        report_escaped(what, "an unknown exception");
    }
    return fallback;
}

template <class Callback>
void guarded(const char* what, Callback&& callback) noexcept {
    try {
        std::forward<Callback>(callback)();
    } catch (const std::exception& failure) {
        report_escaped(what, failure.what());
    } catch (...) {
        report_escaped(what, "an unknown exception");
    }
}

}  // namespace halvane::shell

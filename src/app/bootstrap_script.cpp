/*
 * Builds the page script by putting four values into a fixed template. Each value is first escaped
 * for the place it lands in, either a script string literal or a regular-expression literal, and
 * fill then copies the template once from left to right, swapping markers for values. The overload
 * without parameters supplies the compiled-in settings to the one that does the work.
 */
#include "app/bootstrap_script.hpp"

#include <array>
#include <cstdio>
#include <span>
#include <utility>

#include "config.hpp"

namespace halvane::app {

namespace {

// The @NAME@ markers are replaced in one pass, so a value that happens to
// contain a marker is never filled a second time.
constexpr std::string_view script_template = R"js((function () {
  "use strict";

  window.__HALVANE_URL__ = @BASE_URL@;
  window.__HALVANE_DESKTOP__ = true;
  window.__HALVANE_PLATFORM__ = @PLATFORM@;

  // At document start the root element may not exist yet; adding a class
  // twice is harmless, so this may run more than once.
  function mark() {
    try {
      document.documentElement.classList.add("hv-desktop", "hv-" + @PLATFORM@);
      return true;
    } catch (error) {
      return false;
    }
  }

  if (!mark()) {
    try {
      var observer = new MutationObserver(function () {
        if (mark()) {
          observer.disconnect();
        }
      });
      observer.observe(document, { childList: true });
    } catch (error) {
      // The DOMContentLoaded listener below still marks the document.
    }
    document.addEventListener("DOMContentLoaded", mark);
  }

  try {
    if (/(^|\.)@DOMAIN_PATTERN@$/.test(location.hostname)) {
      document.cookie = @COOKIE@;
    }
  } catch (error) {
    // A page may refuse cookies; the desktop marker is then simply missing.
  }

  // Capture phase: this runs before the page's own click handlers, so a link
  // to an outside site never replaces the web app in this window.
  document.addEventListener("click", function (event) {
    var target = event.target;
    var link = target && typeof target.closest === "function" ? target.closest("a[href]") : null;
    if (!link || event.defaultPrevented) {
      return;
    }
    // SVG links carry their address in an object rather than a string.
    var href = typeof link.href === "string" ? link.href : link.getAttribute("href");
    var address;
    try {
      address = new URL(href, location.href);
    } catch (error) {
      return;
    }
    if (!/^https?:$/.test(address.protocol)) {
      return;
    }
    if (/(^|\.)@DOMAIN_PATTERN@$/.test(address.hostname) || address.hostname === location.hostname) {
      return;
    }
    event.preventDefault();
    window.open(address.href, "_blank");
  }, true);
})();
)js";

// Consumes the text from the front. Each round copies up to the next "@", then either swaps a
// marker for its value or copies the "@" alone. Values go to the output and not back into the
// text, which is what keeps them from being scanned.
std::string fill(std::string_view text, std::span<const std::pair<std::string_view, std::string>> values) {
    std::string out;
    out.reserve(text.size() + 256);
    while (!text.empty()) {
        const auto start = text.find('@');
        // When no "@" is left, start is npos and substr takes the whole remainder, so the append
        // must come before the break.
        out.append(text.substr(0, start));
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        bool filled = false;
        // The order of the markers does not matter, because each ends in "@" and none is the
        // beginning of another.
        for (const auto& [marker, value] : values) {
            if (text.starts_with(marker)) {
                out.append(value);
                text.remove_prefix(marker.size());
                filled = true;
                break;
            }
        }
        // An "@" that starts no marker is ordinary text: for "x@y", "x" is copied, then "@", and
        // the scan resumes at "y". Removing that one character is also what guarantees the loop
        // moves forward.
        if (!filled) {
            out.push_back('@');
            text.remove_prefix(1);
        }
    }
    return out;
}

}  // namespace

std::string js_string_literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// With "a.b" the result is "a\.b". After the template's "(^|\.)" and before its "$", that matches
// "a.b" and "x.a.b" but not "xa.b" or "a-b".
std::string js_regex_text(std::string_view text) {
    constexpr std::string_view pattern_chars = "\\^$.|?*+()[]{}/";
    std::string out;
    for (char c : text) {
        // Plain char may be signed; without the conversion, bytes from 0x80 up could compare as
        // negative and be escaped as control characters. As it is, UTF-8 text passes through
        // unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (pattern_chars.find(c) != std::string_view::npos) {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20 || byte == 0x7f) {
            // Four characters such as \x1f plus the terminating zero that snprintf writes; only
            // the four are appended.
            std::array<char, 5> escape{};
            std::snprintf(escape.data(), escape.size(), "\\x%02x", byte);
            out.append(escape.data(), 4);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string bootstrap_script(std::string_view base_url, std::string_view platform_name,
                             std::string_view service_domain) {
    // The string literals bring their own quotes, so the template writes these markers bare. The
    // domain is escaped as a pattern instead, since it stands between the slashes of a regular
    // expression.
    const std::array<std::pair<std::string_view, std::string>, 4> values{{
        {"@BASE_URL@", js_string_literal(base_url)},
        {"@PLATFORM@", js_string_literal(platform_name)},
        {"@DOMAIN_PATTERN@", js_regex_text(service_domain)},
        {"@COOKIE@", js_string_literal(desktop_cookie)},
    }};
    return fill(script_template, values);
}

std::string bootstrap_script() {
    return bootstrap_script(config::base_url, config::platform_name, config::service_domain);
}

}  // namespace halvane::app

// Web pages and folders handed to the desktop's opener, started with an
// argument list (never a shell), not waited for and reaped in the background.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenlory {

namespace net {
// Starts `xdg-open address`; the error text of starting it, if any.
std::optional<std::string> open_url(std::string_view address);
}  // namespace net

enum class WebPage { Home, Support, Privacy };

namespace web {
// The page's address under the maker's site.
std::string address(WebPage page);
// Opens the page; "The page {} could not be opened: {}" when the opener
// cannot be started.
std::optional<std::string> open(WebPage page);
}  // namespace web

}  // namespace quenlory

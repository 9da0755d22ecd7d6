// Sets spdlog's default logger from the environment.
#include "app/logging.h"

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <string_view>

namespace quenlory {

void install_logger() {
  const char* style = std::getenv("QUENLORY_LOG_STYLE");
  std::string_view s = style ? style : "auto";
  auto mode = s == "always"  ? spdlog::color_mode::always
              : s == "never" ? spdlog::color_mode::never
                             : spdlog::color_mode::automatic;
  auto sink = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(mode);
  auto logger = std::make_shared<spdlog::logger>("quenlory_solvane", sink);
  logger->set_pattern("[%Y-%m-%dT%H:%M:%S.%eZ %^%l%$ %n] %v", spdlog::pattern_time_type::utc);
  const char* filter = std::getenv("QUENLORY_LOG");
  auto level = filter && *filter ? spdlog::level::from_str(filter) : spdlog::level::err;
  // from_str gives "off" for words it does not know; keep errors then.
  if (filter && level == spdlog::level::off && std::string_view(filter) != "off")
    level = spdlog::level::err;
  logger->set_level(level);
  spdlog::set_default_logger(logger);
}

}  // namespace quenlory

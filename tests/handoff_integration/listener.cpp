#include "listener.hpp"

#include <unistd.h>

#include "files.hpp"

namespace handoff_integration {

std::string listener_record_text(std::string_view id, unsigned long pid) {
  // Plain formatting: the ids in use need no escaping.
  return R"({"quib_id":")" + std::string(id) +
         R"(","started":"2026-04-19T00:00:00Z","mode":"listen","pid":)" + std::to_string(pid) +
         R"(,"session_id":"test","state":"listener"})";
}

std::filesystem::path seed_listener(const std::filesystem::path& home, std::string_view id) {
  const std::filesystem::path listener = home / ".qmt" / "quibery" / id;
  std::filesystem::create_directories(listener / "inbox");
  write_file(listener / "ready", "");
  // This very process is the "live" listener: it runs as long as the case does.
  write_file(listener / "info.json", listener_record_text(id, static_cast<unsigned long>(::getpid())));
  return listener;
}

}  // namespace handoff_integration

// A helper for the runner's tests: its main thread exits while another
// thread lives on for SECONDS, so the process shows as a zombie with a live
// thread ("Zl").
//
//   main_thread_exits SECONDS
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

void* sleep_on(void* seconds) {
  ::sleep(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(seconds)));
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto seconds = static_cast<std::uintptr_t>(std::strtoul(argv[1], nullptr, 10));
  pthread_t thread;
  if (pthread_create(&thread, nullptr, sleep_on, reinterpret_cast<void*>(seconds)) != 0) return 3;
  pthread_exit(nullptr);
}

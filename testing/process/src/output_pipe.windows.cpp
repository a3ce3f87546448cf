#include "output_pipe.windows.hpp"

#include <atomic>
#include <string>

#include "windows_error.windows.hpp"

namespace process::detail {
namespace {

// Anonymous pipes cannot be read overlapped, so each stream is a named pipe
// with a name no other pipe has.
std::wstring unique_pipe_name() {
  static std::atomic<unsigned long long> counter{0};
  return L"\\\\.\\pipe\\process-run-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(::GetTickCount64());
}

}  // namespace

OutputPipe::OutputPipe(std::size_t cap) : cap_(cap) {
  const std::wstring name = unique_pipe_name();
  read_end_ = OwnedHandle(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr));
  if (!read_end_) runner_fault("cannot create a pipe for a child's output");
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  write_end_ = OwnedHandle(
      ::CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!write_end_) runner_fault("cannot open a pipe for a child's output");
  event_ = OwnedHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event_) runner_fault("cannot create an event for a child's output");
  overlapped_.hEvent = event_.get();
}

OutputPipe::~OutputPipe() {
  if (pending_) {
    ::CancelIoEx(read_end_.get(), &overlapped_);
    DWORD ignored = 0;
    ::GetOverlappedResult(read_end_.get(), &overlapped_, &ignored, TRUE);  // the read must let go of buffer_
  }
}

void OutputPipe::start() {
  open_ = true;
  keep_reading();
}

void OutputPipe::keep_reading() {
  // A read that finishes at once signals the event all the same; its bytes
  // are taken in read_finished(), like those of any other.
  ::ResetEvent(event_.get());
  if (::ReadFile(read_end_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr, &overlapped_) ||
      ::GetLastError() == ERROR_IO_PENDING) {
    pending_ = true;
    return;
  }
  end();  // ERROR_BROKEN_PIPE: every writer has closed its end
}

void OutputPipe::read_finished() {
  if (!pending_) return;
  DWORD count = 0;
  const BOOL ok = ::GetOverlappedResult(read_end_.get(), &overlapped_, &count, FALSE);
  if (!ok && ::GetLastError() == ERROR_IO_INCOMPLETE) return;
  pending_ = false;
  keep(count);
  if (capped_) return;  // the run ends here; the rest is not read
  if (!ok) {
    end();
    return;
  }
  keep_reading();
}

void OutputPipe::abandon() {
  while (open_ && pending_ && ::WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0) read_finished();
  if (pending_) {
    ::CancelIoEx(read_end_.get(), &overlapped_);
    DWORD count = 0;
    if (::GetOverlappedResult(read_end_.get(), &overlapped_, &count, TRUE)) keep(count);
    pending_ = false;
  }
  end();
}

void OutputPipe::keep(std::size_t count) {
  const std::size_t room = cap_ - bytes_.size();
  if (count > room) {
    capped_ = true;
    count = room;
  }
  bytes_.append(buffer_.data(), count);
  if (capped_) end();
}

void OutputPipe::end() {
  open_ = false;
  ::ResetEvent(event_.get());
}

}  // namespace process::detail

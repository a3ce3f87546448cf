#include "quib_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>

#include "handoff/command_line.hpp"
#include "handoff/wide_text.hpp"

namespace quib_windows_test {
namespace {

std::wstring wide(const std::string& text) {
  const std::u16string utf16 = handoff::utf16_from_utf8(text);
  return std::wstring(utf16.begin(), utf16.end());
}

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

std::wstring block_of(const std::map<std::wstring, std::wstring>& environment) {
  std::vector<std::wstring> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + L"=" + value);
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  return block + L'\0';
}

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> all{text_of(program)};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return wide(handoff::windows_command_line(all));
}

void read_all(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD count = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) into.append(buffer, count);
}

}  // namespace

std::string text_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::map<std::wstring, std::wstring> environment_for(const std::filesystem::path& home,
                                                     const std::map<std::wstring, std::wstring>& added) {
  std::map<std::wstring, std::wstring> environment;
  const std::unique_ptr<wchar_t, decltype(&::FreeEnvironmentStringsW)> block(::GetEnvironmentStringsW(),
                                                                             &::FreeEnvironmentStringsW);
  for (const wchar_t* entry = block.get(); *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    const auto equals = text.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    const std::wstring name = text.substr(0, equals);
    static const std::vector<std::wstring> dropped = {L"HOME",
                                                      L"USERPROFILE",
                                                      L"QMT_HOME",
                                                      L"QMT_TRAMPOLINE_GUARD",
                                                      L"QUIB_HANDOFF_CHILD",
                                                      L"QUIB_UNDER_WRAPPER",
                                                      L"QUIB_SESSION_ID",
                                                      L"QUIB_MODEL_FAULT"};
    if (std::find(dropped.begin(), dropped.end(), upper(name)) != dropped.end()) continue;
    environment[name] = text.substr(equals + 1);
  }
  environment[L"HOME"] = home.wstring();
  environment[L"USERPROFILE"] = home.wstring();
  for (const auto& [name, value] : added) environment[name] = value;
  return environment;
}

Finished run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::map<std::wstring, std::wstring>& environment, std::chrono::milliseconds limit) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  ::CreatePipe(&out_read, &out_write, &inheritable, 0);
  ::CreatePipe(&err_read, &err_write, &inheritable, 0);
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  const HANDLE input =
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  std::wstring line = command_line(program, arguments);
  std::wstring block = block_of(environment);
  PROCESS_INFORMATION started{};
  const BOOL ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                   block.data(), nullptr, &startup, &started);
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  ::CloseHandle(input);
  Finished result;
  if (!ok) {
    ADD_FAILURE() << "cannot start " << text_of(program) << ": error " << ::GetLastError();
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    return result;
  }
  std::thread out_reader(read_all, out_read, std::ref(result.out));
  std::thread err_reader(read_all, err_read, std::ref(result.err));
  if (::WaitForSingleObject(started.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    ADD_FAILURE() << text_of(program) << " did not end within " << limit.count() << " ms; killed";
    ::TerminateProcess(started.hProcess, 1);
    ::WaitForSingleObject(started.hProcess, INFINITE);
  }
  DWORD code = 0;
  ::GetExitCodeProcess(started.hProcess, &code);
  result.exit_code = code;
  out_reader.join();
  err_reader.join();
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return result;
}

HANDLE start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::map<std::wstring, std::wstring>& environment) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = nothing;
  startup.hStdError = nothing;
  std::wstring line = command_line(program, arguments);
  std::wstring block = block_of(environment);
  PROCESS_INFORMATION started{};
  const BOOL ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                   block.data(), nullptr, &startup, &started);
  ::CloseHandle(nothing);
  if (!ok) {
    ADD_FAILURE() << "cannot start " << text_of(program) << ": error " << ::GetLastError();
    return nullptr;
  }
  ::CloseHandle(started.hThread);
  return started.hProcess;
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

void write_manifest(const std::filesystem::path& home, const std::filesystem::path& install_dir) {
  std::string doubled;
  for (const char c : text_of(install_dir)) {
    doubled += c;
    if (c == '\\') doubled += '\\';
  }
  write_file(home / ".claude" / "plugins" / "installed_plugins.json",
             R"({"plugins":{"qmt@dorvix":[{"installPath":")" + doubled + R"("}]}})");
}

}  // namespace quib_windows_test

/*
 * Decides from owners and access lists whether an account outside a small set could have changed
 * what a path leads to. check_trusted walks the path from its root and has check_one judge each
 * reparse point with its directory, then lets the system resolve the whole path and judges the
 * final file with its directory. The first refusal ends the walk and its reason goes back to the
 * caller. One TrustedAccounts, built per call, serves every step.
 */
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "handoff/child_in_job.hpp"
#include "handoff/final_path.hpp"
#include "handoff/unique_handle.hpp"
#include "handoff/wide_text.hpp"
#include "printable.hpp"
#include "trusted_target.hpp"

namespace quib {
namespace {

enum class Kind { file, link, directory };

// Rights that let a holder change a file, or put another in a directory.
constexpr ACCESS_MASK file_write_rights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;
// FILE_DELETE_CHILD counts because its holder can delete a file in the directory without having
// any right on the file itself, and then put another in its place.
constexpr ACCESS_MASK directory_write_rights =
    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The current user, and what stands for root: SYSTEM, the administrators
// and the owner of whatever is made.
class TrustedAccounts {
 public:
  TrustedAccounts() {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      const handoff::UniqueHandle owned(token);
      // The first query has no buffer and only reports the size needed; the second fills it.
      DWORD size = 0;
      ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      user_.resize(size);
      // Left empty on failure, the user matches nothing, so only the well-known accounts are
      // accepted.
      if (!::GetTokenInformation(token, TokenUser, user_.data(), size, &size)) user_.clear();
    }
    for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid}) {
      std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
      DWORD size = static_cast<DWORD>(sid.size());
      if (::CreateWellKnownSid(type, nullptr, sid.data(), &size)) well_known_.push_back(std::move(sid));
    }
  }

  bool contains(PSID sid) const {
    if (!user_.empty() && ::EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid)) return true;
    for (const auto& known : well_known_) {
      if (::EqualSid(sid, const_cast<unsigned char*>(known.data()))) return true;
    }
    return false;
  }

 private:
  // Holds a TOKEN_USER followed by the SID it points to, so the pointer is good only while this
  // buffer stays where it is.
  std::vector<unsigned char> user_;
  std::vector<std::vector<unsigned char>> well_known_;
};

std::string sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  const std::wstring_view view(text);
  std::string shown = handoff::utf8_from_utf16(std::u16string(view.begin(), view.end()));
  ::LocalFree(text);
  return shown;
}

// Whether an account other than the trusted ones is allowed `rights`.
bool others_may(PACL dacl, ACCESS_MASK rights, const TrustedAccounts& trusted) {
  // No list at all lets everyone do everything.
  if (dacl == nullptr) return true;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    if (!::GetAce(dacl, index, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // An inherit-only entry is meant for children and grants nothing on this object. Deny entries
    // are passed over too, so a right allowed to another account counts even where a deny entry
    // would cancel it.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    // One shared bit is enough: an entry that grants only FILE_APPEND_DATA still counts as write
    // access to a file.
    if ((allowed->Mask & rights) == 0) continue;
    // SidStart is just the first word of the SID, which runs on past the end of the structure.
    if (!trusted.contains(const_cast<DWORD*>(&allowed->SidStart))) return true;
  }
  return false;
}

// Opens `path` to read who owns it and who may write to it; a link (or
// junction) is opened as itself when `as_link`.
handoff::UniqueHandle open_to_examine(const std::filesystem::path& path, bool as_link) {
  // Windows opens a directory only with backup semantics, and both files and directories are
  // examined here.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (as_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return handoff::UniqueHandle(::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, flags, nullptr));
}

Reason cannot_examine(const std::filesystem::path& path, DWORD error) {
  return Reason{printable(path) + " cannot be examined: " + handoff::windows_error_text(error)};
}

Done check_one(const std::filesystem::path& path, Kind kind, const TrustedAccounts& trusted) {
  const handoff::UniqueHandle handle = open_to_examine(path, kind == Kind::link);
  if (!handle.valid()) return cannot_examine(path, ::GetLastError());
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error =
      ::GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return cannot_examine(path, error);
  // `owner` and `dacl` point into the descriptor, so it is freed only on return and they are never
  // freed themselves.
  const std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
  if (owner == nullptr || !trusted.contains(owner)) {
    return Reason{(kind == Kind::link ? "the link " : "") + printable(path) + " belongs to another user (" +
                  (owner == nullptr ? "no owner" : sid_text(owner)) + ")"};
  }
  if (kind == Kind::file && others_may(dacl, file_write_rights, trusted)) {
    return Reason{printable(path) + " is writable by other users"};
  }
  if (kind == Kind::directory && others_may(dacl, directory_write_rights, trusted)) {
    return Reason{"its directory " + printable(path) + " is writable by other users"};
  }
  return {};
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
  // A bare name such as "quib.exe" has no parent part and lies in the current directory.
  return path.has_parent_path() ? path.parent_path() : ".";
}

}  // namespace

// Each link or junction on the way is judged as itself, with the directory
// it is in; then the file the path leads to, with its directory. Links met
// inside a link's own destination are resolved by the system and judged
// only through where they end.
Done check_trusted(const std::filesystem::path& target) {
  const TrustedAccounts trusted;
  std::error_code error;
  // This completes the path without following links, so the walk below still meets each of them.
  const std::filesystem::path whole = std::filesystem::absolute(target, error);
  if (error) return Reason{printable(target) + " cannot be resolved: " + error.message()};
  std::filesystem::path walked = whole.root_path();
  for (const std::filesystem::path& part : whole.relative_path()) {
    if (part.empty()) continue;
    walked /= part;
    const DWORD attributes = ::GetFileAttributesW(walked.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return cannot_examine(walked, ::GetLastError());
    // Plain components need no judgement of their own here; the last one is judged after the walk.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) continue;
    if (Done link = check_one(walked, Kind::link, trusted); !link) return link;
    if (Done directory = check_one(directory_of(walked), Kind::directory, trusted); !directory) return directory;
  }
  // Opened without the link flag, so the system follows every link and the handle stands for the
  // file at the end.
  const handoff::UniqueHandle handle = open_to_examine(whole, false);
  if (!handle.valid()) return cannot_examine(whole, ::GetLastError());
  const std::optional<std::filesystem::path> resolved = handoff::final_path_of(handle.get());
  if (!resolved)
    return Reason{printable(target) + " cannot be resolved: " + handoff::windows_error_text(::GetLastError())};
  // The resolved path is judged, not the name asked for, so the directory checked next is the one
  // that really holds the file.
  if (Done file = check_one(*resolved, Kind::file, trusted); !file) return file;
  return check_one(directory_of(*resolved), Kind::directory, trusted);
}

}  // namespace quib

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "handoff/child_in_job.hpp"
#include "handoff/unique_handle.hpp"
#include "handoff/wide_text.hpp"
#include "printable.hpp"
#include "trusted_target.hpp"

namespace quib {
namespace {

enum class Kind { file, directory };

// Rights that let a holder change a file, or put another in a directory.
constexpr ACCESS_MASK file_write_rights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;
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
      DWORD size = 0;
      ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      user_.resize(size);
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
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & rights) == 0) continue;
    if (!trusted.contains(const_cast<DWORD*>(&allowed->SidStart))) return true;
  }
  return false;
}

Done check_one(const std::filesystem::path& path, Kind kind, const TrustedAccounts& trusted) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error =
      ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS)
    return Reason{printable(path) + " cannot be examined: " + handoff::windows_error_text(error)};
  const std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
  if (owner == nullptr || !trusted.contains(owner)) {
    return Reason{printable(path) + " belongs to another user (" + (owner == nullptr ? "no owner" : sid_text(owner)) +
                  ")"};
  }
  if (kind == Kind::file && others_may(dacl, file_write_rights, trusted)) {
    return Reason{printable(path) + " is writable by other users"};
  }
  if (kind == Kind::directory && others_may(dacl, directory_write_rights, trusted)) {
    return Reason{"its directory " + printable(path) + " is writable by other users"};
  }
  return {};
}

}  // namespace

Done check_trusted(const std::filesystem::path& target) {
  const TrustedAccounts trusted;
  if (Done file = check_one(target, Kind::file, trusted); !file) return file;
  const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
  return check_one(directory, Kind::directory, trusted);
}

}  // namespace quib

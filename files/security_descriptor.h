// Windows security descriptors as bytes: read and written here by the
// layout the kernel stores them in (self-relative), so that the rules the
// library applies to them are plain code, the same on every build, and the
// Windows build needs no system DLL beyond the kernel's own for them.
//
// Two rules live here. The lock file's access list follows the parameter
// file's writers (WritersOnly): a user who may only read the file must not
// be able to open the lock and hold every writer up. And no entry the
// library copies grants execute rights (WithoutExecute): the files are
// never run, and Wine turns an execute right into a Unix execute bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Rights of a file access mask, as the system defines them.
namespace file_rights {
constexpr uint32_t kReadData = 0x0001;
constexpr uint32_t kWriteData = 0x0002;
constexpr uint32_t kExecute = 0x0020;
constexpr uint32_t kGenericRead = 0x120089;     // FILE_GENERIC_READ
constexpr uint32_t kGenericWrite = 0x120116;    // FILE_GENERIC_WRITE
constexpr uint32_t kGenericExecute = 0x1200A0;  // FILE_GENERIC_EXECUTE
constexpr uint32_t kAllAccess = 0x1F01FF;       // FILE_ALL_ACCESS
// What a writer of the file gets on the lock file: read and write.
constexpr uint32_t kReadWrite = kGenericRead | kGenericWrite;
// What the owner, the system and Administrators get: every right but
// execute.
constexpr uint32_t kFull = kAllAccess & ~kExecute;
}  // namespace file_rights

// Generic rights (GENERIC_READ, _WRITE, _EXECUTE, _ALL) mapped to the file
// rights they stand for; the other bits as they are.
uint32_t MapGenericFileRights(uint32_t mask);

// One access control entry: its type (0 allow, 1 deny; others are kept
// as bytes in `raw` and never granted anything by the rules here), its
// inheritance flags, its mask and its SID.
struct AccessEntry {
  static constexpr uint8_t kAllow = 0;
  static constexpr uint8_t kDeny = 1;
  static constexpr uint8_t kInheritOnly = 0x08;  // for the folder's children, not the file
  static constexpr uint8_t kInherited = 0x10;
  uint8_t type = kAllow;
  uint8_t flags = 0;
  uint32_t mask = 0;
  std::string sid;
  std::string raw;  // the whole entry, for a type without a mask and a SID here
};

// A descriptor's owner, group and DACL. `daclPresent` false, or true with
// `nullDacl`: no access list at all, everyone may do anything.
struct SecurityParts {
  std::string owner;
  std::string group;
  bool daclPresent = false;
  bool nullDacl = false;
  uint16_t control = 0;  // the descriptor's other flags (inheritance of the list)
  std::vector<AccessEntry> dacl;

  bool EveryoneMayDoAnything() const { return !daclPresent || nullDacl; }
};

// False where `descriptor` is not a well-formed self-relative descriptor.
bool ReadSecurity(const std::string& descriptor, SecurityParts& parts);
std::string SelfRelative(const SecurityParts& parts);
// The access list alone, as the kernel stores an ACL.
std::string AccessListBytes(const std::vector<AccessEntry>& entries);

// The lock file's security for a parameter file of `file`'s: walking the
// file's entries in order, each allow entry that grants FILE_WRITE_DATA
// gives its SID read and write, each deny entry of it is kept as a deny of
// both; entries for the folder's children alone are left out, inherited
// ones become explicit. The file's owner, SYSTEM and Administrators come
// first with every right but execute. A file without an access list gives
// a lock file without one. Readers who may not write get nothing.
SecurityParts WritersOnly(const SecurityParts& file);

// Whether a lock file with the access list of `now` opens to nobody that
// `writers` (from WritersOnly) leaves out: every SID that an allow entry of
// it names has one in `writers` too. For a lock file this process may not
// bring in line, which it may still use then.
bool OpensOnlyTo(const SecurityParts& now, const SecurityParts& writers);

// The same descriptor with execute rights taken from every allow entry.
SecurityParts WithoutExecute(SecurityParts parts);

// Well-known SIDs, as the kernel stores them.
std::string SystemSid();          // S-1-5-18
std::string AdministratorsSid();  // S-1-5-32-544
std::string EveryoneSid();        // S-1-1-0

}  // namespace platform

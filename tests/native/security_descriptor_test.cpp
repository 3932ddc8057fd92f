// The Windows lock file's access list, built from the parameter file's
// descriptor as bytes: the same table natively and, built for Windows,
// under Wine, where the system's own table is asked too.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "../../files/security_descriptor.h"

#ifdef _WIN32
#include <windows.h>

#include "../../platform/os.h"
#endif

namespace {

using platform::AccessEntry;
using platform::SecurityParts;
namespace rights = platform::file_rights;

// S-1-5-21-1-2-3-`rid`: a user or group of a domain.
std::string DomainSid(uint32_t rid) {
  std::string sid("\1\5\0\0\0\0\0\5\x15\0\0\0", 12);
  for (uint32_t part : {1u, 2u, 3u, rid}) {
    for (int shift = 0; shift < 32; shift += 8) sid += static_cast<char>((part >> shift) & 0xFF);
  }
  return sid;
}

const std::string kOwner = DomainSid(1001);
const std::string kWriters = DomainSid(2000);
const std::string kBarred = DomainSid(1002);
const std::string kEveryone = platform::EveryoneSid();

constexpr uint32_t kModify = 0x1301BF;          // read, write, execute, delete
constexpr uint32_t kReadAndExecute = 0x1200A9;
constexpr uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u;
constexpr uint32_t kGenericExecute = 0x20000000u, kGenericAll = 0x10000000u;
constexpr uint8_t kObjectInherit = 0x01;

AccessEntry Allow(const std::string& sid, uint32_t mask, uint8_t flags = 0) {
  return {AccessEntry::kAllow, flags, mask, sid, {}};
}
AccessEntry Deny(const std::string& sid, uint32_t mask, uint8_t flags = 0) {
  return {AccessEntry::kDeny, flags, mask, sid, {}};
}

// "S-1-5-21-1-2-3-1001" for a SID's bytes.
std::string SidText(const std::string& sid) {
  if (sid.size() < 8) return "?";
  std::string text = "S-1-" + std::to_string(static_cast<uint8_t>(sid[7]));
  for (size_t at = 8; at + 4 <= sid.size(); at += 4) {
    uint32_t part = 0;
    for (int i = 3; i >= 0; --i) part = part << 8 | static_cast<uint8_t>(sid[at + i]);
    text += "-" + std::to_string(part);
  }
  return text;
}

std::string Describe(const std::vector<AccessEntry>& entries) {
  std::string text;
  for (const AccessEntry& entry : entries) {
    char line[64];
    std::snprintf(line, sizeof line, "%s flags %02x mask %08x ",
                  entry.type == AccessEntry::kAllow ? "allow" : "deny", entry.flags, entry.mask);
    text += line + SidText(entry.sid) + "; ";
  }
  return text;
}

// The lock file's parts for a file with `dacl` (none: no access list), as
// the table gets them: from the file's bytes to the lock file's and back.
SecurityParts LockFor(const std::vector<AccessEntry>* dacl) {
  SecurityParts file;
  file.owner = kOwner;
  file.group = kWriters;
  file.daclPresent = dacl != nullptr;
  if (dacl) file.dacl = *dacl;
  SecurityParts read, lock;
  EXPECT_TRUE(platform::ReadSecurity(platform::SelfRelative(file), read));
  EXPECT_TRUE(platform::ReadSecurity(platform::SelfRelative(platform::WritersOnly(read)), lock));
  return lock;
}

TEST(LockFileAccess, WritersOnlyFromTheFilesEntries) {
  const std::vector<AccessEntry> everyAdministrator = {
      Allow(kOwner, rights::kFull), Allow(platform::SystemSid(), rights::kFull),
      Allow(platform::AdministratorsSid(), rights::kFull)};
  const struct {
    const char* what;
    std::vector<AccessEntry> file;
    std::vector<AccessEntry> beyondTheOwners;  // after the owner, SYSTEM and Administrators
  } cases[] = {
      {"owner only", {Allow(kOwner, rights::kAllAccess)}, {}},
      {"owner and group writers",
       {Allow(kOwner, rights::kAllAccess), Allow(kWriters, kModify)},
       {Allow(kWriters, rights::kReadWrite)}},
      {"Everyone reads", {Allow(kOwner, rights::kAllAccess), Allow(kEveryone, kReadAndExecute)}, {}},
      {"Everyone writes", {Allow(kEveryone, kModify)}, {Allow(kEveryone, rights::kReadWrite)}},
      {"a deny entry, in its place",
       {Deny(kBarred, rights::kWriteData), Allow(kEveryone, kGenericRead | kGenericWrite),
        Deny(kWriters, rights::kReadData)},
       {Deny(kBarred, rights::kReadWrite), Allow(kEveryone, rights::kReadWrite)}},
      {"generic rights",
       {Allow(kWriters, kGenericWrite), Allow(kBarred, kGenericAll),
        Allow(kEveryone, kGenericRead | kGenericExecute)},
       {Allow(kWriters, rights::kReadWrite), Allow(kBarred, rights::kReadWrite)}},
      {"inherited entries become explicit; those for children alone are left out",
       {Allow(kWriters, rights::kWriteData, AccessEntry::kInherited),
        Allow(kEveryone, kGenericAll, AccessEntry::kInheritOnly | kObjectInherit)},
       {Allow(kWriters, rights::kReadWrite)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SecurityParts lock = LockFor(&c.file);
    std::vector<AccessEntry> wanted = everyAdministrator;
    wanted.insert(wanted.end(), c.beyondTheOwners.begin(), c.beyondTheOwners.end());
    EXPECT_FALSE(lock.EveryoneMayDoAnything());
    EXPECT_EQ(Describe(lock.dacl), Describe(wanted));
    EXPECT_EQ(lock.owner, kOwner);
  }
  // No access list: everyone may write the file, and the lock file alike.
  EXPECT_TRUE(LockFor(nullptr).EveryoneMayDoAnything());
  SecurityParts nullList;
  nullList.owner = kOwner;
  nullList.daclPresent = nullList.nullDacl = true;
  SecurityParts read;
  ASSERT_TRUE(platform::ReadSecurity(platform::SelfRelative(nullList), read));
  EXPECT_TRUE(platform::WritersOnly(read).nullDacl);
}

// A lock file this process may not bring in line is used where it opens to
// no one the writers' list leaves out.
TEST(LockFileAccess, OneThatCannotBeChangedIsUsedWhereItOpensOnlyToWriters) {
  const std::vector<AccessEntry> groupWriters = {Allow(kOwner, rights::kAllAccess),
                                                 Allow(kWriters, kModify)};
  const SecurityParts writers = LockFor(&groupWriters);
  SecurityParts now = writers;
  const struct {
    const char* what;
    std::vector<AccessEntry> dacl;
    bool nullDacl;
    bool opensOnlyToWriters;
  } cases[] = {
      {"as the writers'", writers.dacl, false, true},
      {"fewer, other rights, and a deny of anyone",
       {Allow(kWriters, rights::kGenericRead), Deny(kEveryone, rights::kWriteData)}, false, true},
      {"Everyone reads", {Allow(kWriters, rights::kReadWrite), Allow(kEveryone, kReadAndExecute)},
       false, false},
      {"a reader", {Allow(kBarred, rights::kReadData)}, false, false},
      {"no list", {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    now.dacl = c.dacl;
    now.nullDacl = c.nullDacl;
    EXPECT_EQ(platform::OpensOnlyTo(now, writers), c.opensOnlyToWriters);
  }
  EXPECT_TRUE(platform::OpensOnlyTo(now, LockFor(nullptr))) << "where everyone writes the file";
}

// A descriptor as Windows lays it out (as Wine shows a 0644 file of the
// process's user): owner and group, then SYSTEM and the owner with full
// access, Everyone with read and execute.
TEST(LockFileAccess, ReadsTheKernelsLayout) {
  std::string sd("\1\0\4\x80\x14\0\0\0\x30\0\0\0\0\0\0\0\x4c\0\0\0", 20);
  const std::string user("\1\5\0\0\0\0\0\5\x15\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xe8\3\0\0", 28);
  const std::string users("\1\5\0\0\0\0\0\5\x15\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\1\2\0\0", 28);
  sd += user + users;
  sd += std::string("\2\0\x54\0\3\0\0\0", 8);
  sd += std::string("\0\0\x14\0\xff\1\x1f\0", 8) + platform::SystemSid();
  sd += std::string("\0\0\x24\0\xff\1\x1f\0", 8) + user;
  sd += std::string("\0\0\x14\0\xa9\0\x12\0", 8) + kEveryone;
  SecurityParts parts;
  ASSERT_TRUE(platform::ReadSecurity(sd, parts));
  EXPECT_EQ(parts.owner, user);
  EXPECT_EQ(parts.group, users);
  EXPECT_EQ(Describe(parts.dacl),
            Describe({Allow(platform::SystemSid(), rights::kAllAccess),
                      Allow(user, rights::kAllAccess), Allow(kEveryone, kReadAndExecute)}));
  EXPECT_EQ(platform::SelfRelative(parts), sd) << "written back byte for byte";
  // What the library copies from it grants no execute right.
  EXPECT_EQ(Describe(platform::WithoutExecute(parts).dacl),
            Describe({Allow(platform::SystemSid(), rights::kFull), Allow(user, rights::kFull),
                      Allow(kEveryone, rights::kGenericRead)}));
  // Cut anywhere, it is refused rather than read past its end.
  for (size_t size = 0; size < sd.size(); ++size) {
    SecurityParts cut;
    EXPECT_FALSE(platform::ReadSecurity(sd.substr(0, size), cut)) << size;
  }
}

#ifdef _WIN32
// Through the system's own table: beside a file that Wine made with its
// default mode (others may read it), the lock file grants nothing to
// Everyone, and the table says its access is the writers' from then on.
TEST(LockFileAccess, TheSystemsTableGivesTheLockFileToTheWriters) {
  const platform::OsServices& os = platform::SystemOs();
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  std::wstring folderPath = std::wstring(temp) + L"qb-writers-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(folderPath.c_str(), nullptr));
  platform::FolderHandle folder = platform::kNoFolder;
  ASSERT_FALSE(os.openFolder(reinterpret_cast<const char16_t*>(folderPath.c_str()), &folder).Failed());
  platform::FileHandle file = platform::kNoFile, lock = platform::kNoFile;
  ASSERT_FALSE(os.createExclusive(folder, u"f.xml", platform::NewFileAccess::Default, &file).Failed());
  os.close(file);
  ASSERT_FALSE(
      os.createExclusive(folder, u"f.xml.lock", platform::NewFileAccess::Private, &lock).Failed());
  platform::FileFacts fileFacts, lockFacts;
  ASSERT_FALSE(os.fileFacts(folder, u"f.xml", &fileFacts).Failed());
  SecurityParts fileParts;
  ASSERT_TRUE(platform::ReadSecurity(fileFacts.keepings.substr(4), fileParts));
  bool everyoneReadsTheFile = false;
  for (const AccessEntry& entry : fileParts.dacl) everyoneReadsTheFile |= entry.sid == kEveryone;
  EXPECT_TRUE(everyoneReadsTheFile) << Describe(fileParts.dacl);
  EXPECT_EQ(fileFacts.owner, os.userId()) << "a file of this process's user";

  EXPECT_FALSE(os.shareWithWriters(lock, folder, u"f.xml.lock", u"f.xml").Failed());
  ASSERT_FALSE(os.openFileFacts(lock, &lockFacts).Failed());
  SecurityParts lockParts;
  ASSERT_TRUE(platform::ReadSecurity(lockFacts.keepings.substr(4), lockParts));
  EXPECT_FALSE(lockParts.EveryoneMayDoAnything());
  for (const AccessEntry& entry : lockParts.dacl) EXPECT_NE(entry.sid, kEveryone);
  EXPECT_FALSE(os.shareWithWriters(lock, folder, u"f.xml.lock", u"f.xml").Failed())
      << "and again, once it is in line";
  os.close(lock);
  os.remove(folder, u"f.xml.lock");
  os.remove(folder, u"f.xml");
  os.closeFolder(folder);
  RemoveDirectoryW(folderPath.c_str());
}
#endif

}  // namespace

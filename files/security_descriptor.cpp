// Self-relative security descriptors and their access lists, byte by byte:
// a 20-byte header (revision, control, and the offsets of owner, group,
// SACL and DACL), SIDs of 8 bytes and 4 per sub-authority, and ACLs of an
// 8-byte header followed by entries that each give their own size.
#include "security_descriptor.h"


namespace platform {
namespace {

constexpr uint16_t kDaclPresent = 0x0004;
constexpr uint16_t kDaclProtected = 0x1000;
constexpr uint16_t kSelfRelative = 0x8000;
// Of the control flags, those that say what a descriptor holds, which
// SelfRelative sets itself.
constexpr uint16_t kLayoutFlags = kSelfRelative | kDaclPresent | 0x0010 /* SACL present */ |
                                  0x0001 | 0x0002 | 0x0008 /* owner, group, DACL defaulted */;
constexpr size_t kHeaderSize = 20;
constexpr size_t kAclHeaderSize = 8;
constexpr uint8_t kAclRevision = 2;
constexpr uint8_t kObjectAclRevision = 4;  // where an entry names an object type

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kGenericExecute = 0x20000000u;
constexpr uint32_t kGenericAll = 0x10000000u;

uint16_t Get16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t Get32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(Get16(bytes, at)) | static_cast<uint32_t>(Get16(bytes, at + 2)) << 16;
}

void Put16(std::string& bytes, uint16_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>(value >> 8);
}

void Put32(std::string& bytes, uint32_t value) {
  Put16(bytes, static_cast<uint16_t>(value & 0xFFFF));
  Put16(bytes, static_cast<uint16_t>(value >> 16));
}

// The SID at `at`, no further than `end`; false where it does not fit.
bool ReadSid(const std::string& bytes, size_t at, size_t end, std::string& sid) {
  if (at + 8 > end || bytes[at] != 1) return false;
  const size_t size = 8 + 4 * static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1]));
  if (at + size > end) return false;
  sid = bytes.substr(at, size);
  return true;
}

bool ReadAccessList(const std::string& bytes, size_t at, std::vector<AccessEntry>& entries) {
  if (at + kAclHeaderSize > bytes.size()) return false;
  const size_t end = at + Get16(bytes, at + 2);
  const unsigned count = Get16(bytes, at + 4);
  if (end > bytes.size() || end < at + kAclHeaderSize) return false;
  size_t next = at + kAclHeaderSize;
  for (unsigned i = 0; i < count; ++i) {
    if (next + 4 > end) return false;
    const size_t size = Get16(bytes, next + 2);
    if (size < 4 || next + size > end) return false;
    AccessEntry entry;
    entry.type = static_cast<uint8_t>(bytes[next]);
    entry.flags = static_cast<uint8_t>(bytes[next + 1]);
    const bool plain = entry.type == AccessEntry::kAllow || entry.type == AccessEntry::kDeny;
    if (plain && size >= 16 && ReadSid(bytes, next + 8, next + size, entry.sid)) {
      entry.mask = Get32(bytes, next + 4);
    } else {
      entry.raw = bytes.substr(next, size);
    }
    entries.push_back(std::move(entry));
    next += size;
  }
  return true;
}

}  // namespace

uint32_t MapGenericFileRights(uint32_t mask) {
  uint32_t mapped = mask & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll);
  if (mask & kGenericRead) mapped |= file_rights::kGenericRead;
  if (mask & kGenericWrite) mapped |= file_rights::kGenericWrite;
  if (mask & kGenericExecute) mapped |= file_rights::kGenericExecute;
  if (mask & kGenericAll) mapped |= file_rights::kAllAccess;
  return mapped;
}

bool ReadSecurity(const std::string& descriptor, SecurityParts& parts) {
  parts = SecurityParts{};
  if (descriptor.size() < kHeaderSize || descriptor[0] != 1) return false;
  const uint16_t control = Get16(descriptor, 2);
  if (!(control & kSelfRelative)) return false;
  const size_t owner = Get32(descriptor, 4), group = Get32(descriptor, 8);
  const size_t dacl = Get32(descriptor, 16);
  if (owner && !ReadSid(descriptor, owner, descriptor.size(), parts.owner)) return false;
  if (group && !ReadSid(descriptor, group, descriptor.size(), parts.group)) return false;
  parts.control = control & ~kLayoutFlags;
  parts.daclPresent = (control & kDaclPresent) != 0;
  parts.nullDacl = parts.daclPresent && dacl == 0;
  return !parts.daclPresent || parts.nullDacl || ReadAccessList(descriptor, dacl, parts.dacl);
}

std::string AccessListBytes(const std::vector<AccessEntry>& entries) {
  std::string body;
  uint8_t revision = kAclRevision;
  for (const AccessEntry& entry : entries) {
    if (!entry.raw.empty()) {
      body += entry.raw;
      // Types 5 to 8 name an object type, which the later revision knows.
      if (entry.type >= 5 && entry.type <= 8) revision = kObjectAclRevision;
      continue;
    }
    body += static_cast<char>(entry.type);
    body += static_cast<char>(entry.flags);
    Put16(body, static_cast<uint16_t>(8 + entry.sid.size()));
    Put32(body, entry.mask);
    body += entry.sid;
  }
  std::string list;
  list += static_cast<char>(revision);
  list += '\0';
  Put16(list, static_cast<uint16_t>(kAclHeaderSize + body.size()));
  Put16(list, static_cast<uint16_t>(entries.size()));
  Put16(list, 0);
  return list + body;
}

std::string SelfRelative(const SecurityParts& parts) {
  const std::string list =
      parts.daclPresent && !parts.nullDacl ? AccessListBytes(parts.dacl) : std::string();
  const size_t owner = parts.owner.empty() ? 0 : kHeaderSize;
  const size_t group = parts.group.empty() ? 0 : kHeaderSize + parts.owner.size();
  const size_t dacl = list.empty() ? 0 : kHeaderSize + parts.owner.size() + parts.group.size();
  std::string descriptor;
  descriptor += '\1';
  descriptor += '\0';
  Put16(descriptor, static_cast<uint16_t>(parts.control | kSelfRelative |
                                          (parts.daclPresent ? kDaclPresent : 0)));
  Put32(descriptor, static_cast<uint32_t>(owner));
  Put32(descriptor, static_cast<uint32_t>(group));
  Put32(descriptor, 0);  // no SACL: the library never asks for one
  Put32(descriptor, static_cast<uint32_t>(dacl));
  return descriptor + parts.owner + parts.group + list;
}

SecurityParts WritersOnly(const SecurityParts& file) {
  SecurityParts lock;
  lock.owner = file.owner;
  lock.group = file.group;
  lock.daclPresent = true;
  // Its own list, never the folder's: a tool that hands the folder's
  // entries down to its files must not widen it.
  lock.control = kDaclProtected;
  if (file.EveryoneMayDoAnything()) {
    lock.nullDacl = true;
    return lock;
  }
  for (const std::string& sid : {file.owner, SystemSid(), AdministratorsSid()}) {
    bool given = sid.empty();
    for (const AccessEntry& entry : lock.dacl) given = given || entry.sid == sid;
    if (!given) lock.dacl.push_back({AccessEntry::kAllow, 0, file_rights::kFull, sid, {}});
  }
  const size_t owners = lock.dacl.size();
  for (const AccessEntry& entry : file.dacl) {
    if (!entry.raw.empty() || (entry.flags & AccessEntry::kInheritOnly) ||
        !(MapGenericFileRights(entry.mask) & file_rights::kWriteData)) {
      continue;
    }
    // An owner's allow entry adds nothing to the full access given first.
    bool owner = false;
    for (size_t i = 0; i < owners; ++i) owner = owner || lock.dacl[i].sid == entry.sid;
    if (owner && entry.type == AccessEntry::kAllow) continue;
    lock.dacl.push_back({entry.type, 0, file_rights::kReadWrite, entry.sid, {}});
  }
  return lock;
}

bool OpensOnlyTo(const SecurityParts& now, const SecurityParts& writers) {
  if (writers.EveryoneMayDoAnything()) return true;
  if (now.EveryoneMayDoAnything()) return false;
  for (const AccessEntry& entry : now.dacl) {
    if (entry.flags & AccessEntry::kInheritOnly) continue;  // for the folder's children
    if (!entry.raw.empty()) return false;  // a kind not read here may grant anything
    if (entry.type == AccessEntry::kDeny) continue;  // a deny only narrows
    bool named = false;
    for (const AccessEntry& writer : writers.dacl) {
      named = named || (writer.type == AccessEntry::kAllow && writer.sid == entry.sid);
    }
    if (!named) return false;
  }
  return true;
}

SecurityParts WithoutExecute(SecurityParts parts) {
  constexpr uint32_t kAnyExecute = file_rights::kExecute | kGenericExecute | kGenericAll;
  for (AccessEntry& entry : parts.dacl) {
    if (entry.raw.empty() && entry.type == AccessEntry::kAllow && (entry.mask & kAnyExecute)) {
      entry.mask = MapGenericFileRights(entry.mask) & ~file_rights::kExecute;
    }
  }
  return parts;
}

std::string SystemSid() { return std::string("\1\1\0\0\0\0\0\5\x12\0\0\0", 12); }

std::string AdministratorsSid() {
  return std::string("\1\2\0\0\0\0\0\5\x20\0\0\0\x20\2\0\0", 16);
}

std::string EveryoneSid() { return std::string("\1\1\0\0\0\0\0\1\0\0\0\0", 12); }

}  // namespace platform

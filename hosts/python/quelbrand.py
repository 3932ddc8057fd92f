"""Quelbrand's exports for Python hosts, through ctypes: the five of 1.0.0
and the four getters that 1.1.0 added.

    import quelbrand
    library = quelbrand.load()             # beside this file, else by name
    library.SetAppStartTime(0, quelbrand.SystemTime.now())   # 0: stored
    library.find_node(0, "StartTime")      # True
    time = quelbrand.SystemTime()
    library.GetAppStartTime(0, time)       # 0: time holds what was stored

Traps this module keeps hosts out of:
- Windows: the exports are stdcall, so the library is a WinDLL; a CDLL
  would leave the stack unbalanced on 32-bit Python. 64-bit Python needs the
  x64 DLL, 32-bit Python the x86 one.
- POSIX: keys are UTF-16 (char16_t), not wchar_t: a c_wchar_p key is
  4-byte UTF-32 there and silently finds nothing. Keys are passed here as
  UTF-16 bytes on every platform.
- FindNode's result is one byte: it is read as c_ubyte. DLL 1.1.0 returns 0
  or 1 in the whole register, so ctypes' default int works there; 1.0.0
  leaves the bytes above undefined, and an int may see a missing key as
  found.
- A getter answers 1, and leaves the record as it was, when the key holds
  no time. A 1.0.0 library has no getters: load() then leaves them out, and
  hasattr(library, "GetAppStartTime") tells.
- The log, Lumo.log, goes beside the host executable: for a script that is
  the Python interpreter's folder.
"""
import ctypes
import datetime
import os
import sys

KEYS = ("StartTime", "InstallTime", "DeadlineTime", "LastBackupTime")
PRODUCTS = ("QX", "ZUL", "KOV", "YAN")
SETTERS = ("SetAppStartTime", "SetAppInstallTime", "SetDeadlineTime", "SetLastBackupTime")
GETTERS = ("GetAppStartTime", "GetAppInstallTime", "GetDeadlineTime", "GetLastBackupTime")

if sys.platform == "win32":
    LIBRARY_NAME = "Quelbrand.dll"
    _Library = ctypes.WinDLL
else:
    LIBRARY_NAME = "libquelbrand.so.1"
    _Library = ctypes.CDLL


class SystemTime(ctypes.Structure):
    """The Windows SYSTEMTIME record: eight 16-bit fields."""
    _fields_ = [(name, ctypes.c_uint16) for name in (
        "wYear", "wMonth", "wDayOfWeek", "wDay", "wHour", "wMinute", "wSecond",
        "wMilliseconds")]

    @classmethod
    def from_datetime(cls, when):
        return cls(when.year, when.month, when.isoweekday() % 7, when.day, when.hour,
                   when.minute, when.second, when.microsecond // 1000)

    @classmethod
    def now(cls):
        return cls.from_datetime(datetime.datetime.now())


def utf16_key(text):
    """A key as the library takes it: NUL-terminated UTF-16 in machine order."""
    return ctypes.c_char_p(text.encode("utf-16-le") + b"\0\0")


def load(path=None):
    """The library at `path`; by default the one beside this file if there is
    one, else the one the system finds by name."""
    if path is None:
        beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)
        path = beside if os.path.exists(beside) else LIBRARY_NAME
    library = _Library(path)
    for name in SETTERS:
        setter = getattr(library, name)
        setter.argtypes = (ctypes.c_int32, ctypes.POINTER(SystemTime))
        setter.restype = ctypes.c_int32
    for name in GETTERS:
        try:
            getter = getattr(library, name)
        except AttributeError:  # a 1.0.0 library
            continue
        getter.argtypes = (ctypes.c_int32, ctypes.POINTER(SystemTime))
        getter.restype = ctypes.c_int32
    library.FindNode.argtypes = (ctypes.c_int32, ctypes.c_char_p)
    library.FindNode.restype = ctypes.c_ubyte
    library.find_node = lambda row, key: library.FindNode(row, utf16_key(key)) == 1
    return library

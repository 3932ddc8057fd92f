"""A Python host using the shipped module alone: the calls every host makes,
each time read back, and the traps the module exists for (UTF-16 keys, one-byte FindNode)."""
import datetime
import sys

import quelbrand

failed = 0


def expect(what, got, wanted):
    global failed
    if got != wanted:
        failed += 1
        print(f"FAIL: {what}: got {got!r}, wanted {wanted!r}")


library = quelbrand.load(sys.argv[1] if len(sys.argv) > 1 else None)
# 5 December 2016, 08:02:09.500, a Monday.
time = quelbrand.SystemTime.from_datetime(datetime.datetime(2016, 12, 5, 8, 2, 9, 500000))
expect("day of week", time.wDayOfWeek, 1)
expect("found before any set", library.find_node(0, "StartTime"), False)
for row, name in enumerate(quelbrand.SETTERS):
    expect(name, getattr(library, name)(row, time), 0)
expect("row 4", library.SetAppStartTime(4, time), 1)
expect("found", library.find_node(0, "StartTime"), True)
expect("other case", library.find_node(0, "starttime"), False)
expect("other row", library.find_node(1, "StartTime"), False)
expect("backup found", library.find_node(3, "LastBackupTime"), True)
# Each getter reads back its setter's time: the six fields, the day of the
# week computed, no milliseconds. A missing key answers 1 and leaves the
# record as it was.
def shown(t):
    return (t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wDayOfWeek,
            t.wMilliseconds)


for row, name in enumerate(quelbrand.GETTERS):
    back = quelbrand.SystemTime()
    expect(name, getattr(library, name)(row, back), 0)
    expect(name + " read back", shown(back), (2016, 12, 5, 8, 2, 9, 1, 0))
untouched = quelbrand.SystemTime.from_datetime(datetime.datetime(1999, 9, 9, 9, 9, 9, 9000))
expect("missing key", library.GetAppStartTime(1, untouched), 1)
expect("missing key leaves the record", shown(untouched), (1999, 9, 9, 9, 9, 9, 4, 9))
# The raw export answers with exactly 1 or 0.
expect("raw result", library.FindNode(0, quelbrand.utf16_key("StartTime")), 1)
print("python host: all calls answered as declared" if failed == 0 else "python host: failures")
sys.exit(1 if failed else 0)

// A C# host built from the shipped declarations alone: the calls every host
// makes, each time read back, and the traps the declarations exist for (one-byte FindNode,
// UTF-16 keys, the library's name on Linux).
using System;
using Quelbrand;

static class CSharpHost
{
    static int failed;

    static void Expect(string what, object got, object wanted)
    {
        if (!got.Equals(wanted))
        {
            failed++;
            Console.WriteLine("FAIL: " + what + ": got " + got + ", wanted " + wanted);
        }
    }

    static string Shown(SystemTime t)
    {
        return t.Year + "-" + t.Month + "-" + t.Day + " " + t.Hour + ":" + t.Minute + ":" + t.Second +
               " day " + t.DayOfWeek + " ms " + t.Milliseconds;
    }

    static int Main()
    {
        // 5 December 2016, 08:02:09.500, a Monday.
        SystemTime time = SystemTime.From(new DateTime(2016, 12, 5, 8, 2, 9, 500));
        Expect("found before any set", NativeMethods.FindNode(0, Keys.StartTime), false);
        Expect("start", NativeMethods.SetAppStartTime(0, ref time), 0);
        Expect("install", NativeMethods.SetAppInstallTime(1, ref time), 0);
        Expect("deadline", NativeMethods.SetDeadlineTime(2, ref time), 0);
        Expect("backup", NativeMethods.SetLastBackupTime(3, ref time), 0);
        Expect("row 4", NativeMethods.SetAppStartTime(4, ref time), 1);
        Expect("found", NativeMethods.FindNode(0, Keys.StartTime), true);
        Expect("other case", NativeMethods.FindNode(0, "starttime"), false);
        Expect("other row", NativeMethods.FindNode(1, Keys.StartTime), false);
        Expect("backup found", NativeMethods.FindNode(3, Keys.LastBackupTime), true);
        // Each getter reads back its setter's time: the six fields, the day
        // of the week computed, no milliseconds. A missing key answers 1
        // and leaves the record as it was.
        SystemTime back = new SystemTime();
        Expect("start read", NativeMethods.GetAppStartTime(0, ref back), 0);
        Expect("start read back", Shown(back), "2016-12-5 8:2:9 day 1 ms 0");
        back = new SystemTime();
        Expect("install read", NativeMethods.GetAppInstallTime(1, ref back), 0);
        Expect("install read back", Shown(back), "2016-12-5 8:2:9 day 1 ms 0");
        back = new SystemTime();
        Expect("deadline read", NativeMethods.GetDeadlineTime(2, ref back), 0);
        Expect("deadline read back", Shown(back), "2016-12-5 8:2:9 day 1 ms 0");
        back = new SystemTime();
        Expect("backup read", NativeMethods.GetLastBackupTime(3, ref back), 0);
        Expect("backup read back", Shown(back), "2016-12-5 8:2:9 day 1 ms 0");
        SystemTime untouched = SystemTime.From(new DateTime(1999, 9, 9, 9, 9, 9, 9));
        Expect("missing key", NativeMethods.GetAppStartTime(1, ref untouched), 1);
        Expect("missing key leaves the record", Shown(untouched), "1999-9-9 9:9:9 day 4 ms 9");
        Console.WriteLine(failed == 0 ? "csharp host: all calls answered as declared" : "csharp host: failures");
        return failed == 0 ? 0 : 1;
    }
}

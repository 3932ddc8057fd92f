// Quelbrand's exports for C# hosts (.NET Framework, .NET, mono): the five
// of 1.0.0 and the four getters that 1.1.0 added.
//
// Traps this file keeps hosts out of:
// - FindNode's result is one byte: it is marshalled as a one-byte bool
//   (UnmanagedType.U1), not as the default 4-byte Win32 BOOL. DLL 1.1.0
//   returns 0 or 1 in the whole register, so a 4-byte read works there;
//   1.0.0 leaves the three bytes above undefined, and a BOOL read with them
//   may see a missing key as found.
// - Keys are UTF-16 on every platform (CharSet.Unicode): on Linux the
//   library takes char16_t, not the 4-byte wchar_t.
// - The library is named "quelbrand": Windows finds Quelbrand.dll (its file
//   names ignore case), mono and .NET on Linux find libquelbrand.so. The
//   name "Quelbrand" would make them look for libQuelbrand.so.
// - A 32-bit process needs the x86 DLL, a 64-bit one the x64 DLL; an
//   "Any CPU" program on 64-bit Windows runs as 64-bit.
// - StdCall is the Windows convention. libquelbrand.so uses the C one,
//   which is the same on x86-64; a 32-bit Linux host would need Cdecl.
using System;
using System.Runtime.InteropServices;

namespace Quelbrand
{
    /// <summary>The Windows SYSTEMTIME record: eight 16-bit fields.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct SystemTime
    {
        public ushort Year;
        public ushort Month;
        public ushort DayOfWeek;  // not stored
        public ushort Day;
        public ushort Hour;
        public ushort Minute;
        public ushort Second;
        public ushort Milliseconds;  // not stored

        /// <summary>The fields of a local time.</summary>
        public static SystemTime From(DateTime local)
        {
            return new SystemTime
            {
                Year = (ushort)local.Year, Month = (ushort)local.Month,
                DayOfWeek = (ushort)local.DayOfWeek, Day = (ushort)local.Day,
                Hour = (ushort)local.Hour, Minute = (ushort)local.Minute,
                Second = (ushort)local.Second, Milliseconds = (ushort)local.Millisecond,
            };
        }
    }

    /// <summary>The key names the setters store under.</summary>
    public static class Keys
    {
        public const string StartTime = "StartTime";
        public const string InstallTime = "InstallTime";
        public const string DeadlineTime = "DeadlineTime";
        public const string LastBackupTime = "LastBackupTime";
    }

    /// <summary>
    /// productIndex 0 to 3 selects the group QX, ZUL, KOV or YAN. A setter
    /// returns 0 when the time was stored and the file saved, 1 otherwise.
    /// </summary>
    public static class NativeMethods
    {
        public const string Library = "quelbrand";

        // ---- The width picker: begin ------------------------------------
        // An "Any CPU" program runs as 64-bit or 32-bit by the Windows under
        // it, and a process loads only a DLL of its own width. The NuGet
        // package puts both, under their one name, in x86\ and x64\ beside a
        // .NET Framework program; this loads the process's own by its full
        // path before the first call, and DllImport then binds to the module
        // of that name already loaded. Without that folder (a program built
        // for one width with its DLL beside it, .NET's runtimes\ folders,
        // Linux) it does nothing and DllImport searches as it always does.
        // The .NET Framework and .NET run a type's static constructor before
        // binding its first P/Invoke; mono binds first, so that under mono
        // on Windows the DLL of the process's width lies beside the program.
        static NativeMethods()
        {
            if (Environment.OSVersion.Platform != PlatformID.Win32NT) return;
            // The width is the pointer's: Environment.Is64BitProcess needs
            // .NET Framework 4, and the rest of this file does not.
            string own = System.IO.Path.Combine(System.IO.Path.Combine(
                AppDomain.CurrentDomain.BaseDirectory, IntPtr.Size == 8 ? "x64" : "x86"),
                "Quelbrand.dll");
            // One there that does not load is left to DllImport, whose own
            // search then says what failed.
            if (System.IO.File.Exists(own)) LoadLibraryW(own);
        }

        [DllImport("kernel32.dll", CharSet = CharSet.Unicode, ExactSpelling = true)]
        static extern IntPtr LoadLibraryW(string path);
        // ---- The width picker: end --------------------------------------

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SetAppStartTime(int productIndex, ref SystemTime time);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SetAppInstallTime(int productIndex, ref SystemTime time);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SetDeadlineTime(int productIndex, ref SystemTime time);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SetLastBackupTime(int productIndex, ref SystemTime time);

        // Each getter reads back the time its setter stored: 0 with time
        // filled (DayOfWeek computed for a real date, Milliseconds 0), 1 when
        // the key holds no time (time is then left as it was). 1.0.0 DLLs lack
        // them: a call there throws EntryPointNotFoundException.

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int GetAppStartTime(int productIndex, ref SystemTime time);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int GetAppInstallTime(int productIndex, ref SystemTime time);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int GetDeadlineTime(int productIndex, ref SystemTime time);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int GetLastBackupTime(int productIndex, ref SystemTime time);

        /// <summary>True when the group holds a key element named key (case matters).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Unicode,
                   ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool FindNode(int productIndex, string key);
    }
}

{ Quelbrand's exports for Delphi and Free Pascal hosts: the five of 1.0.0
  and the four getters that 1.1.0 added.

  Traps this unit keeps hosts out of:
  - The time record goes by reference (var). A "const" record parameter may
    be passed by value, and the library then reads a pointer that is not one.
  - FindNode's result is one byte: it is a ByteBool. DLL 1.1.0 returns 0
    or 1 in the whole register, so a LongBool or BOOL works there; 1.0.0
    leaves the three bytes above undefined, and such a read may see a
    missing key as found.
  - Keys are UTF-16 on every platform: PWideChar (WideChar is 16-bit in
    Delphi and Free Pascal alike).
  - A 32-bit program needs the x86 DLL, a 64-bit one the x64 DLL.
  - The calls are stdcall on Windows and the C convention elsewhere, as
    libquelbrand.so is built (the two differ on 32-bit x86 only).

  productIndex 0 to 3 selects the group QX, ZUL, KOV or YAN. A setter
  returns 0 when the time was stored and the file saved, 1 otherwise. A
  getter returns 0 with Time filled from what its setter stored (wDayOfWeek
  computed for a real date, wMilliseconds 0), 1 when the key holds no time,
  Time then left as it was. A program that declares the getters here does
  not start beside a 1.0.0 DLL, which lacks them; one that must run with
  either loads them with GetProcAddress. }
unit Quelbrand;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

{$IFDEF MSWINDOWS}
uses Windows;
{$ENDIF}

const
{$IFDEF MSWINDOWS}
  QuelbrandLibrary = 'Quelbrand.dll';
{$ELSE}
  QuelbrandLibrary = 'quelbrand';  { libquelbrand.so }
{$ENDIF}

  KeyStartTime = 'StartTime';
  KeyInstallTime = 'InstallTime';
  KeyDeadlineTime = 'DeadlineTime';
  KeyLastBackupTime = 'LastBackupTime';

type
{$IFDEF MSWINDOWS}
  TQuelbrandTime = TSystemTime;
{$ELSE}
  { The layout of the Windows SYSTEMTIME record. }
  TQuelbrandTime = packed record
    wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds: Word;
  end;
{$ENDIF}

function SetAppStartTime(ProductIndex: LongInt; var Time: TQuelbrandTime): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external QuelbrandLibrary name 'SetAppStartTime';
function SetAppInstallTime(ProductIndex: LongInt; var Time: TQuelbrandTime): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external QuelbrandLibrary name 'SetAppInstallTime';
function SetDeadlineTime(ProductIndex: LongInt; var Time: TQuelbrandTime): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external QuelbrandLibrary name 'SetDeadlineTime';
function SetLastBackupTime(ProductIndex: LongInt; var Time: TQuelbrandTime): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external QuelbrandLibrary name 'SetLastBackupTime';
function GetAppStartTime(ProductIndex: LongInt; var Time: TQuelbrandTime): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external QuelbrandLibrary name 'GetAppStartTime';
function GetAppInstallTime(ProductIndex: LongInt; var Time: TQuelbrandTime): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external QuelbrandLibrary name 'GetAppInstallTime';
function GetDeadlineTime(ProductIndex: LongInt; var Time: TQuelbrandTime): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external QuelbrandLibrary name 'GetDeadlineTime';
function GetLastBackupTime(ProductIndex: LongInt; var Time: TQuelbrandTime): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external QuelbrandLibrary name 'GetLastBackupTime';
function FindNode(ProductIndex: LongInt; Key: PWideChar): ByteBool;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external QuelbrandLibrary name 'FindNode';

implementation

end.

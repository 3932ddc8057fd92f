Attribute VB_Name = "Quelbrand"
' Quelbrand's exports for VB6 and VBA hosts: the five of 1.0.0 and the four
' getters that 1.1.0 added.
'
' Traps these lines keep hosts out of:
' - A String passed to a Declare'd function is converted to ANSI text. Keys
'   must be UTF-16: pass StrPtr(key), which is declared here as a pointer.
' - FindNode's result is one byte: it is declared As Byte (1 found, 0 not).
'   DLL 1.1.0 returns 0 or 1 in the whole register, so As Long works there;
'   1.0.0 leaves the bytes above undefined, and As Boolean or As Long may
'   see a missing key as found.
' - The time record goes ByRef.
' - VB6 and 32-bit Office need the x86 DLL; 64-bit Office needs the x64 DLL
'   (the PtrSafe lines below).
' - "Quelbrand.dll" is looked for beside the host program (VB6.EXE,
'   EXCEL.EXE), the current folder and PATH, not beside the project or
'   workbook: put the DLL there or give its full path in Lib "...".
'
' productIndex 0 to 3 selects the group QX, ZUL, KOV or YAN. A setter
' returns 0 when the time was stored and the file saved, 1 otherwise.
' A getter returns 0 with time filled from what its setter stored
' (wDayOfWeek computed for a real date, wMilliseconds 0), 1 when the key
' holds no time, time then left as it was. A 1.0.0 DLL lacks the getters:
' calling one there raises error 453 (entry point not found).
Option Explicit

' The Windows SYSTEMTIME record: eight 16-bit fields.
Public Type QuelbrandTime
    wYear As Integer
    wMonth As Integer
    wDayOfWeek As Integer
    wDay As Integer
    wHour As Integer
    wMinute As Integer
    wSecond As Integer
    wMilliseconds As Integer
End Type

#If VBA7 Then
Public Declare PtrSafe Function SetAppStartTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare PtrSafe Function SetAppInstallTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare PtrSafe Function SetDeadlineTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare PtrSafe Function SetLastBackupTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare PtrSafe Function GetAppStartTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare PtrSafe Function GetAppInstallTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare PtrSafe Function GetDeadlineTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare PtrSafe Function GetLastBackupTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare PtrSafe Function FindNode Lib "Quelbrand.dll" (ByVal productIndex As Long, ByVal key As LongPtr) As Byte
#Else
Public Declare Function SetAppStartTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare Function SetAppInstallTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare Function SetDeadlineTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare Function SetLastBackupTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare Function GetAppStartTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare Function GetAppInstallTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare Function GetDeadlineTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare Function GetLastBackupTime Lib "Quelbrand.dll" (ByVal productIndex As Long, ByRef time As QuelbrandTime) As Long
Public Declare Function FindNode Lib "Quelbrand.dll" (ByVal productIndex As Long, ByVal key As Long) As Byte
#End If

' The current local time as the setters take it.
Public Function QuelbrandNow() As QuelbrandTime
    Dim t As QuelbrandTime
    Dim n As Date
    n = Now
    t.wYear = Year(n): t.wMonth = Month(n): t.wDay = Day(n)
    t.wDayOfWeek = Weekday(n) - 1
    t.wHour = Hour(n): t.wMinute = Minute(n): t.wSecond = Second(n)
    QuelbrandNow = t
End Function

' Whether the group holds the key: FindNode with the key as UTF-16.
Public Function QuelbrandHasKey(ByVal productIndex As Long, ByVal key As String) As Boolean
    QuelbrandHasKey = (FindNode(productIndex, StrPtr(key)) <> 0)
End Function

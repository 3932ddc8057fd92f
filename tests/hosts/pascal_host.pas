{ A Free Pascal host built from the shipped unit alone: the calls every host
  makes, with the record by reference and FindNode as a ByteBool. }
program PascalHost;

{$MODE DELPHI}

uses Quelbrand;

var
  Failed: Integer = 0;
  Time: TQuelbrandTime;

procedure Expect(const What: string; Got, Wanted: LongInt);
begin
  if Got <> Wanted then
  begin
    Inc(Failed);
    WriteLn('FAIL: ', What, ': got ', Got, ', wanted ', Wanted);
  end;
end;

procedure ExpectFound(const What: string; Got: ByteBool; Wanted: Boolean);
begin
  if Boolean(Got) <> Wanted then
  begin
    Inc(Failed);
    WriteLn('FAIL: ', What, ': got ', Boolean(Got), ', wanted ', Wanted);
  end;
end;

begin
  { 5 December 2016, 08:02:09.500, a Monday. }
  Time.wYear := 2016; Time.wMonth := 12; Time.wDayOfWeek := 1; Time.wDay := 5;
  Time.wHour := 8; Time.wMinute := 2; Time.wSecond := 9; Time.wMilliseconds := 500;
  ExpectFound('found before any set', FindNode(0, PWideChar(WideString(KeyStartTime))), False);
  Expect('start', SetAppStartTime(0, Time), 0);
  Expect('install', SetAppInstallTime(1, Time), 0);
  Expect('deadline', SetDeadlineTime(2, Time), 0);
  Expect('backup', SetLastBackupTime(3, Time), 0);
  Expect('row 4', SetAppStartTime(4, Time), 1);
  ExpectFound('found', FindNode(0, PWideChar(WideString(KeyStartTime))), True);
  ExpectFound('other case', FindNode(0, PWideChar(WideString('starttime'))), False);
  ExpectFound('other row', FindNode(1, PWideChar(WideString(KeyStartTime))), False);
  ExpectFound('backup found', FindNode(3, PWideChar(WideString(KeyLastBackupTime))), True);
  if Failed = 0 then
    WriteLn('pascal host: all calls answered as declared')
  else
    WriteLn('pascal host: failures');
  if Failed <> 0 then Halt(1);
end.

{ A Free Pascal host built from the shipped unit alone: the calls every host
  makes, each time read back, with the record by reference and FindNode as
  a ByteBool. }
program PascalHost;

{$MODE DELPHI}

uses Quelbrand;

var
  Failed: Integer = 0;
  Time, Back: TQuelbrandTime;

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

procedure ExpectTime(const What: string; const Got: TQuelbrandTime;
  Year, Month, Day, Hour, Minute, Second, DayOfWeek, Milliseconds: Word);
begin
  Expect(What + ' year', Got.wYear, Year);
  Expect(What + ' month', Got.wMonth, Month);
  Expect(What + ' day', Got.wDay, Day);
  Expect(What + ' hour', Got.wHour, Hour);
  Expect(What + ' minute', Got.wMinute, Minute);
  Expect(What + ' second', Got.wSecond, Second);
  Expect(What + ' day of the week', Got.wDayOfWeek, DayOfWeek);
  Expect(What + ' milliseconds', Got.wMilliseconds, Milliseconds);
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
  { Each getter reads back its setter's time: the six fields, the day of
    the week computed, no milliseconds. A missing key answers 1 and leaves
    the record as it was. }
  FillChar(Back, SizeOf(Back), 0);
  Expect('start read', GetAppStartTime(0, Back), 0);
  ExpectTime('start read back', Back, 2016, 12, 5, 8, 2, 9, 1, 0);
  FillChar(Back, SizeOf(Back), 0);
  Expect('install read', GetAppInstallTime(1, Back), 0);
  ExpectTime('install read back', Back, 2016, 12, 5, 8, 2, 9, 1, 0);
  FillChar(Back, SizeOf(Back), 0);
  Expect('deadline read', GetDeadlineTime(2, Back), 0);
  ExpectTime('deadline read back', Back, 2016, 12, 5, 8, 2, 9, 1, 0);
  FillChar(Back, SizeOf(Back), 0);
  Expect('backup read', GetLastBackupTime(3, Back), 0);
  ExpectTime('backup read back', Back, 2016, 12, 5, 8, 2, 9, 1, 0);
  Back := Time;
  Expect('missing key', GetAppStartTime(1, Back), 1);
  ExpectTime('missing key leaves the record', Back, 2016, 12, 5, 8, 2, 9, 1, 500);
  if Failed = 0 then
    WriteLn('pascal host: all calls answered as declared')
  else
    WriteLn('pascal host: failures');
  if Failed <> 0 then Halt(1);
end.

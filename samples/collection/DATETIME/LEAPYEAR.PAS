{ Leap years of the Gregorian calendar, and the days of a month. }
program LeapYear;

function IsLeap(Y: Word): Boolean;
begin
  IsLeap := ((Y mod 4 = 0) and (Y mod 100 <> 0)) or (Y mod 400 = 0);
end;

function DaysInMonth(M, Y: Word): Word;
const
  Days: array[1..12] of Byte = (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31);
begin
  if (M = 2) and IsLeap(Y) then
    DaysInMonth := 29
  else
    DaysInMonth := Days[M];
end;

begin
  WriteLn('1900: ', IsLeap(1900), '  2000: ', IsLeap(2000), '  1996: ', IsLeap(1996));
  WriteLn('February 1996 has ', DaysInMonth(2, 1996), ' days');
end.

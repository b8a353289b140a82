{ Day numbers: the days between two dates are the difference of
  their day numbers. }
program JulianDemo;

function DayNumber(Y, M, D: LongInt): LongInt;
begin
  if M < 3 then
  begin
    Dec(Y);
    Inc(M, 12);
  end;
  DayNumber := 365 * Y + Y div 4 - Y div 100 + Y div 400 + (153 * (M - 3) + 2) div 5 + D;
end;

begin
  WriteLn('Days from 1 Jan 1995 to 1 Feb 1995: ',
    DayNumber(1995, 2, 1) - DayNumber(1995, 1, 1));
  WriteLn('Days in the year 2000: ',
    DayNumber(2001, 1, 1) - DayNumber(2000, 1, 1));
end.

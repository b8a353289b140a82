{ Report the version of the operating system. The major number
  is in the low byte of the result, the minor one in the high byte. }
program DosVersionDemo;
uses Dos;

var
  V: Word;
begin
  V := DosVersion;
  WriteLn('Running on DOS ', Lo(V), '.', Hi(V):2);
  if Lo(V) < 3 then
    WriteLn('Extended error information is not available.')
  else
    WriteLn('Extended error information can be asked for.');
end.

{ Throw away every key waiting in the keyboard buffer, so that a
  question is not answered by keys typed before it was asked. }
program FlushKeys;
uses Crt;

procedure FlushKeyboard;
var
  C: Char;
begin
  while KeyPressed do
    C := ReadKey;
end;

begin
  WriteLn('Type something in the next three seconds...');
  Delay(3000);
  FlushKeyboard;
  Write('Really delete everything (Y/N)? ');
  if UpCase(ReadKey) = 'Y' then
    WriteLn('yes')
  else
    WriteLn('no');
end.

{ List every variable of the environment, numbered. }
program EnvList;
uses Dos;

var
  I: Integer;
begin
  for I := 1 to EnvCount do
    WriteLn(I:3, '  ', EnvStr(I));
  WriteLn;
  WriteLn('PATH is ', GetEnv('PATH'));
end.

{ Read one key with its scan code: ordinary keys give a character,
  the function and cursor keys give 0 and then the scan code. }
program GetKeyDemo;
uses Crt;

function GetKey: Word;
var
  C: Char;
begin
  C := ReadKey;
  if C = #0 then
    GetKey := 256 + Ord(ReadKey)
  else
    GetKey := Ord(C);
end;

var
  K: Word;
begin
  WriteLn('Press keys, Esc ends.');
  repeat
    K := GetKey;
    if K > 255 then
      WriteLn('extended key, scan code ', K - 256)
    else
      WriteLn('character ', K);
  until K = 27;
end.

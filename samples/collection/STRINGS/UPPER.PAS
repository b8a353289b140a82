{ Upper case for a whole string, including the accented letters
  of code page 437 that have an upper-case form. }
program UpperDemo;

function UpChar(C: Char): Char;
begin
  case C of
    'a'..'z': UpChar := Chr(Ord(C) - 32);
    #129: UpChar := #154;   { u umlaut }
    #130: UpChar := #144;   { e acute }
    #132: UpChar := #142;   { a umlaut }
    #134: UpChar := #143;   { a ring }
    #135: UpChar := #128;   { c cedilla }
    #148: UpChar := #153;   { o umlaut }
    #164: UpChar := #165;   { n tilde }
  else
    UpChar := C;
  end;
end;

function UpperStr(S: string): string;
var
  I: Integer;
begin
  for I := 1 to Length(S) do
    S[I] := UpChar(S[I]);
  UpperStr := S;
end;

begin
  WriteLn(UpperStr('gr'#129'n und sch'#148'n'));
end.

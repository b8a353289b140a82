{ Replace every occurrence of one text by another. The search goes
  on behind each replacement, so a replacement that contains the
  searched text does not loop. }
program ReplaceDemo;

function ReplaceAll(S: string; const Old, New: string): string;
var
  P, From: Integer;
  Rest: string;
begin
  From := 1;
  repeat
    Rest := Copy(S, From, 255);
    P := Pos(Old, Rest);
    if (P > 0) and (Old <> '') then
    begin
      P := From + P - 1;
      Delete(S, P, Length(Old));
      Insert(New, S, P);
      From := P + Length(New);
    end;
  until (P = 0) or (Old = '');
  ReplaceAll := S;
end;

begin
  WriteLn(ReplaceAll('one cat, two cats', 'cat', 'dog'));
  WriteLn(ReplaceAll('aaa', 'a', 'aa'));
end.

{ Walk a directory tree and print every directory in it. }
program WalkDemo;
uses Dos;

procedure Walk(const Dir: string; Depth: Integer);
var
  S: SearchRec;
begin
  FindFirst(Dir + '\*.*', Directory, S);
  while DosError = 0 do
  begin
    if (S.Attr and Directory <> 0) and (S.Name[1] <> '.') then
    begin
      WriteLn('': Depth * 2, S.Name);
      Walk(Dir + '\' + S.Name, Depth + 1);
    end;
    FindNext(S);
  end;
end;

begin
  if ParamCount > 0 then
    Walk(ParamStr(1), 0)
  else
    Walk('C:', 0);
end.

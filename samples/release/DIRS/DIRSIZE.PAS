{ The bytes held by a directory and everything below it. }
program DirSize;
uses Dos;

function SizeOf_(const Dir: string): LongInt;
var
  S: SearchRec;
  Total: LongInt;
begin
  Total := 0;
  FindFirst(Dir + '\*.*', AnyFile, S);
  while DosError = 0 do
  begin
    if S.Attr and Directory = 0 then
      Inc(Total, S.Size)
    else if S.Name[1] <> '.' then
      Inc(Total, SizeOf_(Dir + '\' + S.Name));
    FindNext(S);
  end;
  SizeOf_ := Total;
end;

begin
  if ParamCount = 0 then
    WriteLn('usage: DIRSIZE directory')
  else
    WriteLn(SizeOf_(ParamStr(1)), ' bytes in ', ParamStr(1));
end.

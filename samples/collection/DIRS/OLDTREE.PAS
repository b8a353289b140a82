{ Count the directories of a drive with a fixed-size stack instead
  of recursion. Limited to 64 levels; WALK.PAS does it better. }
program OldTree;
uses Dos;

var
  Stack: array[1..64] of string[79];
  Top, Count: Integer;
  Dir: string[79];
  S: SearchRec;
begin
  Top := 1;
  Stack[1] := 'C:';
  Count := 0;
  while Top > 0 do
  begin
    Dir := Stack[Top];
    Dec(Top);
    FindFirst(Dir + '\*.*', Directory, S);
    while DosError = 0 do
    begin
      if (S.Attr and Directory <> 0) and (S.Name[1] <> '.') and (Top < 64) then
      begin
        Inc(Top);
        Stack[Top] := Dir + '\' + S.Name;
        Inc(Count);
      end;
      FindNext(S);
    end;
  end;
  WriteLn(Count, ' directories');
end.

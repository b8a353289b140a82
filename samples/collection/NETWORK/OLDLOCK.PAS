{ Lock a region of a shared file with DOS function 5Ch, retrying
  a few times. Needs SHARE; newer versions of the run-time library
  have this built in. }
program OldLock;
uses Dos;

function LockRegion(Handle: Word; Start, Len: LongInt): Boolean;
var
  R: Registers;
  Try: Integer;
begin
  for Try := 1 to 5 do
  begin
    R.AX := $5C00;
    R.BX := Handle;
    R.CX := Start shr 16; R.DX := Start and $FFFF;
    R.SI := Len shr 16;   R.DI := Len and $FFFF;
    MsDos(R);
    if R.Flags and FCarry = 0 then
    begin
      LockRegion := True;
      Exit;
    end;
  end;
  LockRegion := False;
end;

var
  F: file;
begin
  Assign(F, 'SHARED.DAT');
  Reset(F, 1);
  WriteLn('locked: ', LockRegion(FileRec(F).Handle, 0, 128));
  Close(F);
end.
